#!/usr/bin/env bash
# The mesh road against Mie theory: makegrain's unit icosphere (5 subdivisions, 20480 faces) made by
# makeexample as a silica grain with the conductor's charge, swept over grids 16-48 at a_eff 0.1 um,
# 0.4-0.8 um in 5 steps, 0 and 10 V (the default sheet carriers, --linear); beside it qtheory on makeexample's
# sphere of the same charge, whose staircase the mesh reproduces dipole for dipole. Prints per
# wavelength the grids' extrapolated Q_ext, its error, the finest grid's, Mie's and how many errors
# apart they lie, and the same for the 10 V change. Run by hand after the tests built DDSCAT:
#   bash bench/grain_sphere_bench.sh      (GRIDS, DDSCAT: others)
source "$(dirname "$0")/setup.sh" 16 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
[ -x "$plain" ] || { echo "no DDSCAT at $plain (ctest -R ddscat_build builds it)"; exit 1; }
"$bin/tools/makegrain" sphere 5 > "$dir/sphere.obj"
"$bin/tools/makeexample" "$dir/p" grain "$dir/sphere.obj" "$edge" conductor > /dev/null
"$bin/tools/makeexample" "$dir/m" sphere "$edge" conductor > /dev/null
for f in p m; do (cd "$dir/$f" && "$bin/qsmooth/qsmooth" > /dev/null 2>&1); done
range=(--potentials 0,10 --radii 0.1 --wavelengths "0.4 0.8 5 LIN")
linear=(--linear)  # the 10 V change is far below the printed digits of a full solve
start=$(date +%s)
(cd "$dir/p" && "$bin/qsweep/qsweep" --grids "${GRIDS:-16,24,32,40,48}" "${range[@]}" "${linear[@]}" --ddscat "$plain" --out grids \
   > "$dir/out.txt" 2> "$dir/err.txt") || echo "qsweep ended with status $?"
echo "grids ${GRIDS:-16,24,32,40,48}: $(( $(date +%s) - start )) s wall"
grep -E '^staircase' "$dir/out.txt" || true
(cd "$dir/m" && "$bin/qtheory/qtheory" "${range[@]}" --out mie > /dev/null)
echo "potential, wavelength, Q_ext extrapolated, error, finest grid, Mie, |difference| / error"
awk -F, 'NR == FNR { if (FNR > 1) t[$1 "," sprintf("%.4f", $3)] = $4; next }
         FNR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
         { k = $1 "," sprintf("%.4f", $3); d = $c["Q_ext"] - t[k]; if (d < 0) d = -d;
           printf "%s %s %.5f %.5f %.5f %.5f %.2f\n", $1, $3 + 0, $c["Q_ext"], $c["Q_ext_error"], $c["Q_ext_finest"], t[k],
                  d / $c["Q_ext_error"] }' "$dir/m/mie/spectra.csv" "$dir/p/grids/converged.csv"
echo "10 V: wavelength, dQ_ext extrapolated, error, finest grid, the sheet sphere's, |difference| / error"
awk -F, 'NR == FNR { if (FNR > 1 && $1 == 10) t[sprintf("%.4f", $3)] = $4; next }
         FNR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
         $1 == 10 { k = sprintf("%.4f", $3); d = $c["dQ_ext"] - t[k]; if (d < 0) d = -d;
           printf "%s %.4g %.2g %.4g %.4g %.2f\n", $3 + 0, $c["dQ_ext"], $c["dQ_ext_error"], $c["dQ_ext_finest"], t[k],
                  d / $c["dQ_ext_error"] }' "$dir/m/mie/differences.csv" "$dir/p/grids/converged.csv"
