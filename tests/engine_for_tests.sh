#!/usr/bin/env bash
# Builds an engine once for the tests that run it, with its build script (ddscat-build or
# adda-build), from the shared source beside the project; where that source is absent (a user's
# machine) it reports itself skipped and those tests skip too. Options after the script's name go
# to it (ddscat-build --double: the precise build).
#   bash tests/engine_for_tests.sh BUILD_SCRIPT [OPTION] SOURCE PREFIX
set -euo pipefail
script=$1
shift
options=()
if [ "${1:-}" = "--double" ]; then
  options=(--double)
  shift
fi
tarball=$1
prefix=$2
if [ ! -e "$tarball" ]; then
  echo "skipped: no source for $script at $tarball"
  exit 77
fi
bash "$(dirname "$0")/../scripts/$script" "${options[@]}" "$tarball" "$prefix"
