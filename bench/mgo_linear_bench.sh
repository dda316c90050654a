#!/usr/bin/env bash
# The sheet's first order against its full solves on the example's particle: makeexample's MgO
# sphere (edge EDGE, default 24, a_eff 20 nm, the conductor's charge as a sheet), 16-17 um in 21
# steps, 0, 0.02, 0.1, 0.5 and 2 V, plain DDSCAT --linear against the precise DDSCAT's full solves.
# Prints per potential the dipoles' largest change of polarizability, each sweep's band shift
# (bands.csv's shift_per_V_um times |U|) and their ratio. Run by hand after the tests built both
# DDSCAT builds:
#   bash bench/mgo_linear_bench.sh [EDGE]      (DDSCAT, DDSCAT_DOUBLE: other executables)
source "$(dirname "$0")/setup.sh" 24 "$@"
plain=${DDSCAT:-$root/build/ddscat/bin/ddscat}
precise=${DDSCAT_DOUBLE:-$root/build/ddscat-double/bin/ddscat}
for exe in "$plain" "$precise"; do [ -x "$exe" ] || { echo "no DDSCAT at $exe (ctest -R ddscat_build builds it)"; exit 1; }; done
"$bin/tools/makeexample" "$dir/p" mgo "$edge" conductor > /dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" > /dev/null 2>&1)
range=(--potentials 0,0.02,0.1,0.5,2 --radii 0.02 --wavelengths "16 17 21 LIN")
start=$(date +%s)
(cd "$dir/p" && "$bin/qsweep/qsweep" --linear "${range[@]}" --ddscat "$plain" --out linear > "$dir/l.txt" 2>&1) ||
  echo "the linear sweep ended with status $?"
(cd "$dir/p" && "$bin/qsweep/qsweep" --precise "${range[@]}" --ddscat "$precise" --out full > "$dir/f.txt" 2>&1) ||
  echo "the full sweep ended with status $?"
echo "edge $edge: both sweeps $(( $(date +%s) - start )) s wall"
echo "potential, largest dalpha/alpha, band shift full (um), linear (um), linear / full"
# Each potential's largest change, from the linear record's objects (their keys in one order).
awk '/"largest_polarizability_change"/ { gsub(/[",]/, ""); l = $2 } /"potential_V"/ { gsub(/[",]/, ""); print $2, l }' \
  "$dir/p/linear/sweep.json" > "$dir/largest.txt"
awk -F, 'NR == FNR { split($0, w, " "); big[w[1] + 0] = w[2]; next }
     FNR == 1 { f++ } $4 == "shift_per_V_um" { u = $1 < 0 ? -$1 : $1; s[f, $1 + 0] = $5 * u; seen[$1 + 0] = 1 }
     END { for (p in seen) printf "%s %.3g %.5f %.5f %.3f\n", p, big[p], s[1, p], s[2, p], s[2, p] / s[1, p] }' \
  "$dir/largest.txt" "$dir/p/full/bands.csv" "$dir/p/linear/bands.csv" | sort -g
