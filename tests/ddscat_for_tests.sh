#!/usr/bin/env bash
# Builds DDSCAT once for the tests that run it, from the shared source beside the project; where
# that source is absent (a user's machine) it reports itself skipped and those tests skip too.
set -euo pipefail
tarball=$1
prefix=$2
if [ ! -e "$tarball" ]; then
  echo "skipped: no DDSCAT source at $tarball"
  exit 77
fi
bash "$(dirname "$0")/../scripts/ddscat-build" "$tarball" "$prefix"
