#!/usr/bin/env bash
# The two engines' cost per job on one machine in one run: the silica sphere of edge 48 (by
# default) with a conductor's charge in layer carriers, a_eff 0.05 um, 0 and 10 V, 0.3-0.8 um (3
# wavelengths), precise tables: the precise DDSCAT (GKDLDR, TOL 1e-8), ADDA serial (cldr, poi,
# -eps 8) and, where its MPI build is there, ADDA on 2 MPI processes; one job at a time. Prints per
# engine and job the wall and CPU seconds and largest memory (the jobs' usage files), and each engine's
# dQ_ext and dQ_abs against DDSCAT's. Then ADDA's start from the neutral particle's field
# (-init_field read) against its default start, on the 10 V job's first wavelength: iterations
# and seconds. Run by hand after the tests built both engines:
#   bash bench/engines_bench.sh [edge]     (DDSCAT_DOUBLE, ADDA: other executables)
source "$(dirname "$0")/setup.sh" 48 "$@"
precise=${DDSCAT_DOUBLE:-$root/build/ddscat-double/bin/ddscat}
adda=${ADDA:-$root/build/adda/bin/adda}
[ -x "$precise" ] || { echo "no DDSCAT at $precise (ctest -R ddscat_build_double builds it)"; exit 1; }
[ -x "$adda" ] || { echo "no ADDA at $adda (ctest -R adda_build builds it)"; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
"$bin/tools/makeexample" "$dir/p" sphere "$edge" conductor >/dev/null
(cd "$dir/p" && "$bin/qsmooth/qsmooth" >/dev/null 2>&1)
sweep=(--precise --carriers layer --potentials 0,10 --radii 0.05 --wavelengths "0.3 0.8 3 LIN" --jobs 1)
runs=(ddscat adda)
(cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --ddscat "$precise" --out ddscat >/dev/null 2>&1)
(cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --engine adda --adda "$adda" --out adda >/dev/null 2>&1)
if [ -x "$(dirname "$adda")/adda_mpi" ] && command -v mpirun >/dev/null; then
  (cd "$dir/p" && "$bin/qsweep/qsweep" "${sweep[@]}" --engine adda --adda "$adda" --mpi 2 --out adda-mpi2 >/dev/null 2>&1)
  runs+=(adda-mpi2)
fi
echo "edge $edge ($(awk -F, 'NR == 2 { print $9 }' "$dir/p/ddscat/spectra.csv") dipoles), 3 wavelengths per job"
for run in "${runs[@]}"; do
  for job in 1 2; do
    awk -v run="$run" -v job="$job" '$1 == "seconds" { s = $2 } $1 == "cpu_seconds" { c = $2 } $1 == "max_rss_kb" { m = $2 }
      END { printf "%-10s job-%d: %6.1f s wall, %6.1f s CPU, %5.0f MB\n", run, job, s, c, m / 1024 }' "$dir/p/$run/job-$job"/*.usage
  done
done
echo "wavelength_um, dQ_ext and dQ_abs relative to DDSCAT's:"
for run in "${runs[@]:1}"; do
  awk -F, -v run="$run" 'NR == FNR { if (FNR > 1) { e[$3 + 0] = $4; a[$3 + 0] = $5 } next }
    FNR > 1 { printf "%-10s %s: %.2g %.2g\n", run, $3 + 0, $4 / e[$3 + 0] - 1, $5 / a[$3 + 0] - 1 }' \
    "$dir/p/ddscat/differences.csv" "$dir/p/$run/differences.csv"
done
# The start from the neutral field: the 0 V job's first run again, storing its internal field,
# and the 10 V job's first run from it.
neutral=$(grep -m1 -- '-dir results/w000' "$dir/p/adda/job-1/adda.sh" | sed 's/ -dir results\/w000 .*//')
charged=$(grep -m1 -- '-dir results/w000' "$dir/p/adda/job-2/adda.sh" | sed 's/ -dir results\/w000 .*//')
cd "$dir/p/adda/job-2"
bash -c "set -- $adda; ${neutral/\"\$adda\"/\"\$1\"} -store_int_field -dir $dir/neutral" >/dev/null
fields=("$dir/neutral/IntField-Y")
[ -f "$dir/neutral/IntField-X" ] && fields+=("$dir/neutral/IntField-X")
for start in default neutral; do
  extra=""
  [ "$start" = neutral ] && extra="-init_field read ${fields[*]}"
  begin=$(date +%s.%N)
  bash -c "set -- $adda; ${charged/\"\$adda\"/\"\$1\"} $extra -dir $dir/start-$start" >/dev/null
  end=$(date +%s.%N)
  echo "10 V at 0.3 um from the $start start: $(sed -n 's/^Total number of iterations: //p' "$dir/start-$start/log" | paste -sd+) iterations, $(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s, Q_ext $(sed -n 's/^Qext\t= //p' "$dir/start-$start/CrossSec-Y")"
done
