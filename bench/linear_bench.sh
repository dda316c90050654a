#!/usr/bin/env bash
# The linear mode's cost and agreement: the silica sphere of edge 36 (by default) with a conductor's
# charge, a_eff 0.05 um (RADIUS), 0.3-0.8 um (3 wavelengths), potentials 0, +-1, +-2, +-5 V, for each carrier
# model (layer, sheet, volume): qsweep --linear with the plain DDSCAT against the full sweeps of the
# precise one. Prints the DDSCAT CPU seconds of each (from the jobs' ddscat.usage), their ratio, and
# the largest relative difference of dQ_ext per potential. ENGINE=adda: the linear sweeps with ADDA
# (its CPU seconds, from the jobs' adda.usage) against the same full precise DDSCAT sweeps. A model
# whose neutral solves another's lent (below) costs none of its own. Run by
# hand after the tests built DDSCAT (and ADDA):
#   bash bench/linear_bench.sh [edge]     (DDSCAT, DDSCAT_DOUBLE, ADDA: other executables)
source "$(dirname "$0")/setup.sh" 36 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
precise=${DDSCAT_DOUBLE:-$root/build/ddscat-double/bin/ddscat}
for exe in "$plain" "$precise"; do
  [ -x "$exe" ] || { echo "no DDSCAT at $exe (ctest -R ddscat_build builds both)"; exit 1; }
done
"$bin/tools/makeexample" "$dir/p" sphere "$edge" conductor >/dev/null
printf -- "-1 surface\n0 volume\n0 mode\n4 levels\n1 keep\n" > "$dir/p/qsmooth.par"
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--potentials 0,-5,-2,-1,1,2,5 --radii "${RADIUS:-0.05}" --wavelengths "0.3 0.8 3 LIN")
cpu() {  # the engine's seconds of every job of a sweep folder
  { cat "$1"/job-*/*.usage 2>/dev/null || true; } | awk '$1 == "cpu_seconds" { s += $2 } END { printf "%.1f", s }'
}
linear_engine=(--ddscat "$plain")
if [ "${ENGINE:-ddscat}" = adda ]; then
  adda=${ADDA:-$root/build/adda/bin/adda}
  [ -x "$adda" ] || { echo "no ADDA at $adda (ctest -R adda_build builds it)"; exit 1; }
  linear_engine=(--engine adda --adda "$adda")
fi
# One neutral pair serves every carrier model whose neutral particle is the same (--neutral): with
# DDSCAT the volume carriers take the layer's (the sheet's dipoles in frames of their own are another
# neutral particle to DDSCAT), with ADDA the sheet too. SHARE=no: each model solves its own.
lender() {
  [ "${SHARE:-yes}" = yes ] || return 0
  case "$1,${ENGINE:-ddscat}" in
    volume,*|sheet,adda) echo --neutral linear-layer ;;
  esac
}
total_linear=0 total_full=0
for carriers in layer sheet volume; do
  # shellcheck disable=SC2046
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --carriers "$carriers" --linear "${linear_engine[@]}" \
     $(lender "$carriers") --out "linear-$carriers" >/dev/null 2>&1)
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --carriers "$carriers" --precise --ddscat "$precise" \
     --out "full-$carriers" >/dev/null 2>&1)
  l=$(cpu "$dir/p/linear-$carriers") f=$(cpu "$dir/p/full-$carriers")
  total_linear=$(awk -v a="$total_linear" -v b="$l" 'BEGIN { print a + b }')
  total_full=$(awk -v a="$total_full" -v b="$f" 'BEGIN { print a + b }')
  echo "edge $edge, a_eff ${RADIUS:-0.05} um, $carriers: linear (${ENGINE:-ddscat}, plain tables) $l s, full (precise DDSCAT) $f s"
  # The largest |dQ_ext linear / dQ_ext full - 1| per potential, rows matched by potential and wavelength.
  awk -F, 'NR == FNR { if (FNR > 1) full[$1 "," $3 + 0] = $4; next }
           FNR > 1 { k = $1 "," $3 + 0; if (k in full && full[k] != 0) { d = $4 / full[k] - 1; d = d < 0 ? -d : d;
                     if (d > worst[$1]) worst[$1] = d } }
           END { for (u in worst) printf "  %s V: linear within %.2g of full\n", u, worst[u] }' \
    "$dir/p/full-$carriers/differences.csv" "$dir/p/linear-$carriers/differences.csv" | sort -t' ' -k1,1g
done
echo "all three: linear $total_linear s, full $total_full s, ratio" \
     "$(awk -v a="$total_linear" -v b="$total_full" 'BEGIN { printf "%.3f", a / b }')"
