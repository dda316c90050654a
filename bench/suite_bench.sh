#!/usr/bin/env bash
# Every program on a charged sphere filling 90% of a grid of edge 256 (by default), with its
# DDSCAT files (8 levels, one base material): each program's time and peak memory, and the time
# of merely copying its input and output bytes (the floor), in one run. Run by hand after
# building:   bash bench/suite_bench.sh [edge]
source "$(dirname "$0")/setup.sh" 256 "$@"
"$bin/tools/makeexample" "$dir" sphere "$edge" poles >/dev/null
cd "$dir"
sed -i '4s/^4 /8 /' qsmooth.par
# The layer: the smoothing below spreads the charge into the volume, which a sheet refuses.
sed -i '1s/ sheet$/ layer/' qmatgen.par
# Seconds and peak memory of a command, the best of three runs (this machine's timing varies
# from run to run); its console is dropped.
measure() {
  local label=$1 best="" best_kb=0
  shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$dir/.time" "$@" >/dev/null 2>&1 || { echo "$label: failed"; exit 1; }
    read -r seconds kb < "$dir/.time"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
    [ "$kb" -gt "$best_kb" ] && best_kb=$kb
  done
  printf '%-34s %6.2f s  %7.1f MB' "$label" "$best" "$(awk -v k="$best_kb" 'BEGIN { print k / 1024 }')"
}
floor() {  # copying the bytes a program reads and writes
  local start end
  start=$(date +%s.%N)
  cat "$@" > "$dir/.copy"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "   floor (cat of its files) %.2f s\n", b - a }'
}
printf 'edge %s, %s dipoles\n' "$edge" "$(awk 'NR == 2 { print $1 }' shape.dat)"
for mode in 0 1; do
  printf '4\n4\n%s\n8\n' "$mode" > qsmooth.par
  measure "qsmooth S = V = 4, mode $mode" "$bin/qsmooth/qsmooth"
  floor shape.3d shape.3c shape.3m charge_cut.dat
done
printf -- '-1.5\n0\n0\n8\n' > qsmooth.par
measure "qsmooth copy only (S < 0.001, V = 0)" "$bin/qsmooth/qsmooth"
floor shape.3d shape.3c shape.3m charge_cut.dat
printf '4\n4\n0\n8\n' > qsmooth.par
"$bin/qsmooth/qsmooth" >/dev/null 2>&1
measure "qmatgen" "$bin/qmatgen/qmatgen"
floor shape.dat shape.3d shape.3m charged/shape.dat
measure "qpaint, resol 4" "$bin/qpaint/qpaint"
floor shape.3d shape.3m shape.bmp
measure "voxcleave" "$bin/voxcleave/voxcleave" shape.3d half.3d 99999 99999 0.5
floor shape.3d half.3d
