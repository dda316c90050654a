#!/usr/bin/env bash
# The extrapolation to zero spacing against Mie theory: makeexample's silica sphere (neutral, a_eff
# 0.1 um, 0.3-0.8 um in six steps) swept over three sets of grids (24,32,40; 16,24,32,48;
# 16,24,32,48,64) with --theory random. Prints per set the finest grid's largest error against Mie
# theory, the extrapolation's, whether every wavelength lies within its own error estimate, and
# DDSCAT's CPU seconds. Run by hand after the tests built DDSCAT:
#   bash bench/grids_bench.sh      (DDSCAT: another executable)
source "$(dirname "$0")/setup.sh" 24 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
[ -x "$plain" ] || { echo "no DDSCAT at $plain (ctest -R ddscat_build builds it)"; exit 1; }
"$bin/tools/makeexample" "$dir/p" sphere "$edge" conductor > /dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" > /dev/null 2>&1)
echo "edges | finest grid's largest error | extrapolated's | every wavelength within its error | DDSCAT CPU s"
for grids in 24,32,40 16,24,32,48 16,24,32,48,64; do
  out=g${grids//,/-}
  (cd "$dir/p" && "$bin/qsweep/qsweep" --grids "$grids" --potentials 0 --radii 0.1 --wavelengths "0.3 0.8 6 LIN" \
     --theory random --ddscat "$plain" --out "$out" > "$dir/$out.txt" 2>&1) || echo "$grids: qsweep ended with status $?"
  theory=$(ls -d "$dir/p/$out"/grid-*/theory | tail -1)
  seconds=$(cat "$dir/p/$out"/grid-*/job-*/ddscat.usage 2>/dev/null | awk '/cpu_seconds/ { s += $NF } END { printf "%.0f", s }')
  awk -F, -v g="$grids" -v s="$seconds" 'NR == FNR { if (FNR > 1) mie[sprintf("%.4f", $3)] = $4; next }
       FNR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
       { m = mie[sprintf("%.4f", $3)]; f = $c["Q_ext_finest"] / m - 1; e = $c["Q_ext"] / m - 1; f = f < 0 ? -f : f; e = e < 0 ? -e : e
         if (f > F) F = f; if (e > E) E = e; if (e * m > $c["Q_ext_error"]) out = out " " $3 + 0 }
       END { printf "%s | %.2f%% | %.2f%% | %s | %s\n", g, 100 * F, 100 * E, out == "" ? "yes" : "no (at" out " um)", s }' \
    "$theory/spectra.csv" "$dir/p/$out/converged.csv"
done
