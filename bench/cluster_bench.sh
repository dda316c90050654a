#!/usr/bin/env bash
# Clusters of MgO spheres against their exact small-particle limit: SHAPE=dimer (two spheres of
# radius 10 nm, their surfaces GAP radii apart, default 0.2, along x) or tetra (four at the corners
# of a tetrahedron, the same gaps), made by makeexample with the conductor's charge, swept over the
# grids GRIDS (default 16,24,32,40) with volume carriers at 0 and 2 V, a_eff 0.02 um, 14-20 um in 25
# steps, the jobs' light and --theory along POLARIZATION (x is along the dimer) or, by default, averaged
# over random orientations (--average random). Prints each grid's
# staircase, the theory's bands and order, and the grids' band positions and shifts per volt
# (bands.csv: extrapolated, error, finest, flags, each grid's) beside the theory's. Run by hand
# after the tests built DDSCAT:
#   bash bench/cluster_bench.sh      (SHAPE, GAP, GRIDS, POLARIZATION, DDSCAT: others)
source "$(dirname "$0")/setup.sh" 24 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
[ -x "$plain" ] || { echo "no DDSCAT at $plain (ctest -R ddscat_build builds it)"; exit 1; }
gap=${GAP:-0.2}
awk -v g="$gap" -v shape="${SHAPE:-dimer}" 'BEGIN {
  d = 10 * (2 + g)
  if (shape == "dimer") { printf "0 0 0 10\n%.10g 0 0 10\n", d; exit }
  # A regular tetrahedron of edge d.
  printf "0 0 0 10\n%.10g 0 0 10\n%.10g %.10g 0 10\n%.10g %.10g %.10g 10\n", d, d / 2, d * sqrt(3) / 2, d / 2, d * sqrt(3) / 6, d * sqrt(2 / 3)
}' > "$dir/grain.txt"
"$bin/tools/makeexample" "$dir/p" mgograin "$dir/grain.txt" "$edge" conductor > /dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" > /dev/null 2>&1)
pol=${POLARIZATION:-random}
# The jobs' light as the theory's: along an axis, or the random average.
light=(--polarization "$pol")
[ "$pol" = random ] && light=(--average random)
start=$(date +%s)
(cd "$dir/p" && "$bin/qsweep/qsweep" --grids "${GRIDS:-16,24,32,40}" --carriers volume --potentials 0,2 --radii 0.02 \
   --wavelengths "14 20 25 LIN" "${light[@]}" --theory "$pol" --ddscat "$plain" --out grids > "$dir/out.txt" 2> "$dir/err.txt") ||
  echo "qsweep ended with status $?"
echo "${SHAPE:-dimer}, gap $gap radii, grids ${GRIDS:-16,24,32,40}, --theory $pol: $(( $(date +%s) - start )) s wall"
grep -E '^staircase|^Grid' "$dir/out.txt" | sed 's/ (the description.s unit)//' || true
grep -E '^qsweep: warning: grid' "$dir/out.txt" | cut -c1-150 || true
(cd "$dir/p" && "$bin/qtheory/qtheory" --carriers volume --potentials 0,2 --radii 0.02 --wavelengths "14 20 25 LIN" \
   --polarization "$pol" --out theory > /dev/null)
theory=$dir/p/theory
echo "the theory's bands (potential, peak um, Q_ext, fwhm um, method) and its validity at the band:"
awk -F, 'NR > 1 { print $1, $3, $4, $5, $9 }' "$theory/bands.csv"
awk -F, 'NR > 1 && $1 == 0 && $3 + 0 >= 16 && $3 + 0 <= 16.5 { print "  " $3 " um: " $8 }' "$theory/spectra.csv"
echo "the grids' bands: potential, band, quantity, extrapolated, error, finest, flags, each grid's"
awk -F, '$4 == "peak_um" || $4 ~ /^shift_per_V/ { print $1, $3, $4, $5, $6, $7, $8, $9 }' "$dir/p/grids/bands.csv"
