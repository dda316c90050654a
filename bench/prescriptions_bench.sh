#!/usr/bin/env bash
# Which engine and prescription converge fastest to Mie theory on a resonance: the neutral MgO
# sphere (a_eff 0.02 um, 16-17 um in 21 steps, its phonon band at |m| up to about 8) over the grids
# 16, 24, 32, 48 (GRIDS), with DDSCAT's GKDLDR and FLTRCD and ADDA's cldr (GKDLDR), fcd
# (FLTRCD) and igt_so (IGT_SO). Prints per run the band's peak (position and Q_ext) on each grid
# and extrapolated (peaks.csv), each grid's engine seconds, and Mie theory's peak (qtheory). Run by
# hand after the tests built both engines (DDSCAT's plain build and ADDA, both at their tolerance
# of 1e-5: a peak needs four digits):
#   bash bench/prescriptions_bench.sh     (DDSCAT, ADDA, GRIDS: others)
source "$(dirname "$0")/setup.sh" 0 "$@"
ddscat=${DDSCAT:-$root/build/ddscat/bin/ddscat}
adda=${ADDA:-$root/build/adda/bin/adda}
grids=${GRIDS:-16,24,32,48}
[ -x "$ddscat" ] || { echo "no DDSCAT at $ddscat (ctest -R ddscat_build builds it)"; exit 1; }
[ -x "$adda" ] || { echo "no ADDA at $adda (ctest -R adda_build builds it)"; exit 1; }
"$bin/tools/makeexample" "$dir/p" mgo 24 conductor >/dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--carriers volume --potentials 0 --radii 0.02 --wavelengths "16.0 17.0 21 LIN" --tolerance 1e-5 --grids "$grids")
# The theory's peak: Mie theory on a fine scan, its largest Q_ext.
(cd "$dir/p" && "$bin/qtheory/qtheory" --carriers volume --potentials 0 --radii 0.02 --wavelengths "16.0 17.0 501 LIN" \
   --out theory >/dev/null 2>&1)
awk -F, 'NR > 1 && $4 > q { q = $4; w = $3 } END { printf "Mie theory: peak %.4f um, Q_ext %.5f\n", w, q }' \
  "$dir/p/theory/spectra.csv"
for run in "ddscat GKDLDR" "ddscat FLTRCD" "adda GKDLDR" "adda FLTRCD" "adda IGT_SO"; do
  set -- $run
  if [ "$1" = ddscat ]; then engine=(--ddscat "$ddscat"); else engine=(--engine adda --adda "$adda"); fi
  out="$1-$2"
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" "${engine[@]}" --polarizability "$2" --out "$out" \
     > "$dir/$out.log" 2>&1) || { echo "$run: failed (see below)"; tail -5 "$dir/$out.log"; continue; }
  seconds=$(grep -o "^grid [0-9]*: [0-9]* [A-Z]* runs, [0-9.]* s" "$dir/$out.log" | awk '{ printf "%s%s s", (n++ ? ", " : ""), $6 }')
  awk -F, -v run="$run" -v s="$seconds" 'NR == 2 {
      n = split($9, g, ";"); grid = ""
      for (i = 1; i <= n; i++) grid = grid sprintf("%.4f ", g[i])
      printf "%-14s peak per grid %s-> %.4f +- %.4f um, Q_ext %.5f +- %.5f (%s)\n", run, grid, $3, $4, $5, $6, s
    }' "$dir/p/$out/peaks.csv"
done
