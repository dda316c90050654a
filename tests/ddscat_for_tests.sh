#!/usr/bin/env bash
# Builds DDSCAT once for the tests that run it, from the shared source beside the project; where
# that source is absent (a user's machine) it reports itself skipped and those tests skip too.
# With --double first, the precise build (double precision, ten printed digits).
set -euo pipefail
kind=()
if [ "${1:-}" = "--double" ]; then
  kind=(--double)
  shift
fi
tarball=$1
prefix=$2
if [ ! -e "$tarball" ]; then
  echo "skipped: no DDSCAT source at $tarball"
  exit 77
fi
bash "$(dirname "$0")/../scripts/ddscat-build" "${kind[@]}" "$tarball" "$prefix"
