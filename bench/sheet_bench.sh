#!/usr/bin/env bash
# The sheet against the sphere with a surface conductivity, with and without its local-field
# factor: the silica sphere of edge 36 (by default) with a conductor's charge (PATTERN=uniform: the
# same charge spread evenly over the surface voxels), the surface smoothing of the starters, 4
# levels that keep it, a_eff 0.05 um, 10 V, Drude form, 0.3-0.8 um in 6 steps, the precise DDSCAT
# (POLARIZABILITY: GKDLDR by default, or FLTRCD); EPS replaces silica by that real permittivity.
# Prints per wavelength dQ_abs's ratio to Mie theory (DIR/theory/) with the factor and without,
# and the preparation's seconds of each. Run by hand after the tests built DDSCAT:
#   bash bench/sheet_bench.sh [edge]     (DDSCAT_DOUBLE: another executable)
source "$(dirname "$0")/setup.sh" 36 "$@"
precise=${DDSCAT_DOUBLE:-$root/build/ddscat-double/bin/ddscat}
[ -x "$precise" ] || { echo "no DDSCAT at $precise (ctest -R ddscat_build builds it)"; exit 1; }
"$bin/tools/makeexample" "$dir/p" sphere "$edge" "${PATTERN:-conductor}" >/dev/null
printf -- "1 surface\n0 volume\n0 mode\n4 levels\n1 keep\n" > "$dir/p/qsmooth.par"
if [ -n "${EPS:-}" ]; then
  n=$(awk -v e="$EPS" 'BEGIN { printf "%.9g", sqrt(e) }')
  awk -v n="$n" 'NR <= 3 { print; next } NF >= 3 { print $1, n, 0; next } { print }' "$dir/p/diel/silica" > "$dir/t"
  mv "$dir/t" "$dir/p/diel/silica"
fi
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--precise --ddscat "$precise" --carriers sheet --potentials 0,10 --radii 0.05 --wavelengths "0.3 0.8 6 LIN"
       --model drude --theory random --polarizability "${POLARIZABILITY:-GKDLDR}")
for field in on off; do
  start=$(date +%s.%N)
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --local-field "$field" --out "$field" >/dev/null 2>"$dir/$field.err")
  end=$(date +%s.%N)
  grep -h "^Local field: G" "$dir/$field.err" || true
  echo "local field $field: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }') s in all"
done
echo "wavelength_um dQ_abs/theory: with the factor, without"
ratio() {  # dQ_abs of the 10 V rows over the theory's, by wavelength
  awk -F, 'NR == FNR { if (FNR > 1) t[$3 + 0] = $5; next } FNR > 1 && $1 == 10 { printf "%s %.4f\n", $3 + 0, $5 / t[$3 + 0] }' \
    "$1/theory/differences.csv" "$1/differences.csv" | sort
}
join <(ratio "$dir/p/on") <(ratio "$dir/p/off")
