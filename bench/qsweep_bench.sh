#!/usr/bin/env bash
# Benchmark of qsweep's preparation: a charged sphere filling a grid of edge 256 (by default),
# one plain qmatgen run against qsweep preparing 2 potentials x 2 radii (the shape file written
# once, linked into the job folders), in the same run. Run by hand after building:
#   bash bench/qsweep_bench.sh [edge]
source "$(dirname "$0")/setup.sh" 256 "$@"
"$bin/tools/makeexample" "$dir" sphere "$edge" poles >/dev/null
(cd "$dir" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
qmatgen=$(cd "$dir" && seconds "$bin/qmatgen/qmatgen")
sweep=$(cd "$dir" && seconds "$bin/qsweep/qsweep" --potentials 0,1 --radii 0.1,0.2)
echo "edge $edge: qmatgen ${qmatgen} s; qsweep preparing 2 potentials x 2 radii ${sweep} s;" \
     "ratio $(awk -v a="$sweep" -v b="$qmatgen" 'BEGIN { printf "%.2f", a / b }')"
