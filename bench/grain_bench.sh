#!/usr/bin/env bash
# A user's grain through the suite: seven overlapping MgO monomers of radius 10 nm (a chain with a
# branch) made by makeexample at edge 32 with the conductor's charge, swept over grids 16-40 with
# --linear (sheet carriers, 0 and 2 V, a_eff 0.02 um, 14-20 um in 25 steps), and at edge 32 by ADDA
# and by the precise DDSCAT (both --linear). Prints each grid's staircase, the grids' warnings and
# costs, the band's peak and shift per volt over the grids, and the two engines' largest relative
# difference of Q_ext and of dQ_ext. GRAIN=FILE takes another description (a BAM1 aggregate from
# makegrain, say), GRIDS other grids, WAVELENGTHS another range. Run by hand after the tests built
# DDSCAT (both builds) and ADDA:
#   bash bench/grain_bench.sh [EDGE]      (GRAIN, GRIDS, WAVELENGTHS, DDSCAT, DDSCAT_DOUBLE, ADDA: others)
source "$(dirname "$0")/setup.sh" 32 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
precise=${DDSCAT_DOUBLE:-$root/build/ddscat-double/bin/ddscat}
adda=${ADDA:-$root/build/adda/bin/adda}
for exe in "$plain" "$precise" "$adda"; do
  [ -x "$exe" ] || { echo "no engine at $exe (ctest -R 'ddscat_build|adda_build' builds them)"; exit 1; }
done
printf '0 0 0 10\n17 0 0 10\n34 2 0 10\n-16 5 3 10\n8 15 -4 10\n25 -14 6 10\n42 16 -5 10\n' > "$dir/agg7.txt"
grain=${GRAIN:-$dir/agg7.txt}
"$bin/tools/makeexample" "$dir/p" mgograin "$grain" "$edge" conductor | grep '^staircase'
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--linear --potentials 0,2 --radii 0.02 --wavelengths "${WAVELENGTHS:-14 20 25 LIN}")
run() {  # the wall seconds of a qsweep in the grain's folder
  local start
  start=$(date +%s.%N)
  (cd "$dir/p" && "$bin/qsweep/qsweep" "$@" > "$dir/out.txt" 2> "$dir/err.txt") || echo "qsweep $* ended with status $?"
  awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f s wall\n", b - a }'
}
echo "grids ${GRIDS:-16,24,32,40}: $(run --grids "${GRIDS:-16,24,32,40}" "${sweep[@]}" --ddscat "$plain" --out grids)"
grep -E '^staircase|^qsweep: warning: grid|^grid [0-9]+:' "$dir/out.txt"
echo "peak and shift per volt: potential, quantity, extrapolated, error, finest, flags, each grid's"
awk -F, '$4 == "peak_um" || $4 ~ /^shift_per_V/ { print $1, $4, $5, $6, $7, $8, $9 }' "$dir/p/grids/bands.csv"
echo "ADDA at edge $edge: $(run "${sweep[@]}" --engine adda --adda "$adda" --out adda)"
echo "precise DDSCAT at edge $edge: $(run "${sweep[@]}" --precise --ddscat "$precise" --out ddscat)"
for column in Q_ext:spectra dQ_ext:differences; do
  awk -F, -v col="${column%%:*}" 'FNR == 1 { for (i = 1; i <= NF; ++i) if ($i == col) c = i; next }
    NR == FNR { v[$1 "," sprintf("%.4f", $3)] = $c; next }
    { k = $1 "," sprintf("%.4f", $3); if (k in v && $c != 0) { r = v[k] / $c - 1; if (r < 0) r = -r; if (r > m) m = r } }
    END { printf "largest |ADDA / DDSCAT - 1| of %s: %.2g\n", col, m }' \
    "$dir/p/adda/${column##*:}.csv" "$dir/p/ddscat/${column##*:}.csv"
done
