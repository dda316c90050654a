#!/usr/bin/env bash
# Benchmark of qpaint: a charged sphere filling a grid of edge 200 (by default), painted at
# resolutions 4 and 10; prints wall time and peak memory. Run by hand after building:
#   bash bench/qpaint_bench.sh [edge]
source "$(dirname "$0")/setup.sh" 200 "$@"
"$bin/tools/makeexample" "$dir" sphere "$edge" poles >/dev/null
(cd "$dir" && "$bin/qsmooth/qsmooth" >/dev/null)
for resol in 4 10; do
  printf '%s\n30 20 0\n0 0 255 0 255 0 255 0 0\n1\n' "$resol" > "$dir/qpaint.par"
  (cd "$dir" && /usr/bin/time -f "edge $edge, resol $resol: %e s, peak memory %M KB" \
     "$bin/qpaint/qpaint" >/dev/null) 2>&1
  echo "  shape.bmp: $(stat -c %s "$dir/shape.bmp") bytes"
done
