#!/usr/bin/env bash
# The sheet on a polar crystal's band against the exact sheet sphere: makeexample's MgO sphere
# (a_eff 20 nm, the conductor's charge, its starters' sheet with the local-field factor) over the
# grids GRIDS (default 16,24,32,40,48), 12-20 um in 33 steps, 0, 0.2 and 2 V, once to first order
# (--linear) and once in full, each with --theory x. Prints per sweep the band's shift per volt
# (bands.csv: extrapolated, its error, the finest grid) against the sphere's, and per wavelength up
# to 17 um the 2 V change of Q_ext over the theory's (extrapolated, its error, the finest grid), and
# the count of charged table rows with a negative Im(n). SHAPE=mgospheroid takes the 2:1 spheroid,
# POLARIZATION=x (along its long axis) or y (across), MODES="linear" the first order alone,
# WAVELENGTHS="14 18 33 LIN" (say) another sampling.
# Run by hand after the tests built DDSCAT:
#   bash bench/sheet_band_bench.sh      (GRIDS, DDSCAT: others; the sphere's about 65 min on 15 cores)
source "$(dirname "$0")/setup.sh" 32 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
[ -x "$plain" ] || { echo "no DDSCAT at $plain (ctest -R ddscat_build builds it)"; exit 1; }
"$bin/tools/makeexample" "$dir/p" "${SHAPE:-mgo}" "$edge" conductor >/dev/null
pol=${POLARIZATION:-x}
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--grids "${GRIDS:-16,24,32,40,48}" --potentials 0,0.2,2 --radii 0.02 --wavelengths "${WAVELENGTHS:-12 20 33 LIN}" --theory "$pol"
       --ddscat "$plain")
[ "${SHAPE:-mgo}" = mgospheroid ] && sweep+=(--polarization "$pol")
for mode in ${MODES:-linear full}; do
  flags=()
  [ "$mode" = linear ] && flags=(--linear)
  start=$(date +%s)
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" "${flags[@]}" --out "$mode" >/dev/null 2>"$dir/$mode.err") ||
    echo "$mode: qsweep ended with status $?"
  echo "== $mode: $(( $(date +%s) - start )) s; charged rows with Im(n) < 0:" \
    "$(cat "$dir/p/$mode"/grid-*/job-*/mat*.dat 2>/dev/null | awk 'NF >= 3 && $1 + 0 > 0 && $3 < 0' | wc -l)"
  theory=$(ls -d "$dir/p/$mode"/grid-*/theory | tail -1)
  echo "shift per volt (um/V): potential, extrapolated, error, finest grid, each grid's (the theory's from its bands.csv)"
  awk -F, '$4 ~ /^shift_per_V/ { print $1, $5, $6, $7, $9 }' "$dir/p/$mode/bands.csv"
  echo "2 V, dQ_ext over the exact sheet sphere's: wavelength, extrapolated, its error, finest grid"
  awk -F, 'NR == FNR { if (FNR > 1 && $1 == 2) t[sprintf("%.4f", $3)] = $4; next }
           FNR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
           $1 == 2 && $3 + 0 <= 17.01 { k = sprintf("%.4f", $3); q = t[k]; if (q == 0) next;
             printf "%s %.3f %.3f %.3f\n", $3 + 0, $c["dQ_ext"] / q, $c["dQ_ext_error"] / (q < 0 ? -q : q), $c["dQ_ext_finest"] / q }' \
    "$theory/differences.csv" "$dir/p/$mode/converged.csv"
done
(cd "$dir/p" && "$bin/qtheory/qtheory" --potentials 0,0.2,2 --radii 0.02 --wavelengths "${WAVELENGTHS:-12 20 33 LIN}" \
   --carriers sheet --polarization "$pol" --out sphere >/dev/null) && \
  echo "the theory's band (qtheory bands.csv):" && cat "$dir/p/sphere/bands.csv"
