#!/usr/bin/env bash
# qcharge on spheres that makeexample makes (radius 0.45 edge): the sphere of radius 40 against a
# plain numpy/scipy conjugate-gradient solve of the same equations (when python3 has numpy and
# scipy), then the given edges: time, peak memory, iterations and capacitance against the radius.
# Run by hand after building:   bash bench/qcharge_bench.sh [edge ...]   (default 128 256)
source "$(dirname "$0")/setup.sh" 128 "$@"
edges=("$@")
[ $# -eq 0 ] && edges=(128 256)
here=$(cd "$(dirname "$0")" && pwd)
run() {  # edge: one qcharge run on the sphere of that edge
  local e=$1
  rm -rf "$dir/s$e"
  "$bin/tools/makeexample" "$dir/s$e" sphere "$e" uniform >/dev/null
  (cd "$dir/s$e" && /usr/bin/time -f "%e %M" -o .time "$bin/qcharge/qcharge" > console)
  read -r seconds kb < "$dir/s$e/.time"
  local solved cap
  solved=$(grep -o 'Solved in [0-9]* iterations' "$dir/s$e/console" | awk '{ print $3 }')
  cap=$(awk '/^Capacitance:/ { print $2 }' "$dir/s$e/console")
  printf 'edge %4d  radius %6.2f  %7.2f s  %8.1f MB  %3d iterations  C %-8s (%+.2f%% of the radius)\n' \
    "$e" "$(awk -v e="$e" 'BEGIN { print 0.45 * e }')" "$seconds" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
    "$solved" "$cap" "$(awk -v c="$cap" -v e="$e" 'BEGIN { print 100 * (c / (0.45 * e) - 1) }')"
}
run 89
python=""
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import numpy, scipy' 2>/dev/null; then python=$p; break; fi
done
if [ -n "$python" ]; then
  printf 'numpy/scipy, edge 89: %s\n' "$("$python" "$here/qcharge_reference.py" 89)"
else
  echo "numpy/scipy: not installed (apt-get install python3-scipy), no reference run"
fi
for e in "${edges[@]}"; do run "$e"; done
