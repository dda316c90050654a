#!/usr/bin/env bash
# An MRN size distribution of MgO spheres against Mie theory summed over the same one: makeexample's
# MgO sphere (edge EDGE, default 24, the conductor's charge, its sheet carriers, --linear) swept at
# nine radii from 5 to 50 nm evenly in ln a, 14-20 um in 13 steps, 0 and 2 V, with --distribution
# "power 3.5" --density 3.58; qtheory the same over those nine radii and over seventeen (the
# quadrature's own check). Prints per wavelength kappa_ext at 0 V and its 2 V change from the sweep,
# the theory on nine radii with its stated quadrature error, and the theory on seventeen. Run by
# hand after the tests built DDSCAT:
#   bash bench/distribution_bench.sh [EDGE]      (DDSCAT: another executable)
source "$(dirname "$0")/setup.sh" 24 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
[ -x "$plain" ] || { echo "no DDSCAT at $plain (ctest -R ddscat_build builds it)"; exit 1; }
radii() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; ++i) printf "%s%.6g", (i ? "," : ""), 0.005 * 10 ^ (i / (n - 1)) }'; }
"$bin/tools/makeexample" "$dir/p" mgo "$edge" conductor > /dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" > /dev/null 2>&1)
common=(--potentials 0,2 --wavelengths "14 20 13 LIN" --distribution "power 3.5" --density 3.58)
start=$(date +%s)
(cd "$dir/p" && "$bin/qsweep/qsweep" --linear --radii "$(radii 9)" "${common[@]}" --ddscat "$plain" --out sweep \
   > "$dir/out.txt" 2> "$dir/err.txt") || echo "qsweep ended with status $?"
echo "edge $edge, 9 radii 5-50 nm, --linear: $(( $(date +%s) - start )) s wall"
for n in 9 17; do
  (cd "$dir/p" && "$bin/qtheory/qtheory" --radii "$(radii $n)" "${common[@]}" --out "mie$n" > /dev/null)
done
echo "wavelength, kappa_ext at 0 V (cm^2/g): DDA, Mie on 9 radii (its stated quadrature error), Mie on 17;" \
     "then the 2 V change: DDA, Mie 9 (its stated quadrature error), Mie 17"
awk -F, 'FNR == 1 { f++; for (i = 1; i <= NF; ++i) c[f, $i] = i; next }
         { k = $2 + 0; w[k] = 1
           if ($1 == 0) { v[f, k] = $c[f, "kappa_ext_cm2_g"]; e[f, k] = $c[f, "kappa_quadrature_error"] }
           else { d[f, k] = $c[f, "dkappa_ext_cm2_g"]; de[f, k] = $c[f, "change_quadrature_error"] } }
         END { for (k in w)
           printf "%s %.5g %.5g (%.2g) %.5g | %.4g %.4g (%.2g) %.4g\n", k, v[1, k], v[2, k], e[2, k], v[3, k], d[1, k], d[2, k],
                  de[2, k], d[3, k] }' \
  "$dir/p/sweep/distribution.csv" "$dir/p/mie9/distribution.csv" "$dir/p/mie17/distribution.csv" | sort -g
