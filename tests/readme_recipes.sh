#!/usr/bin/env bash
# Runs the recipes of README.md and the guide's pages (docs/, in the guide's order) as written:
# every indented block after a "<!-- recipe -->" line, in order, each from the checkout's folder (the PATH they export carried on), in a fresh clone of
# the checkout with its own build, HOME a scratch folder holding DDSCAT's source as
# ~/ddscat7.3.3_200717.tgz. The sbatch line needs a cluster and is left out (the Slurm test runs the
# same script). Status 77 (skipped) without DDSCAT's source, gfortran or GNU parallel.
#   bash tests/readme_recipes.sh CHECKOUT DDSCAT_TARBALL
set -euo pipefail
checkout=$1
tarball=$2
if [ ! -f "$tarball" ]; then echo "no DDSCAT source at $tarball"; exit 77; fi
for tool in gfortran parallel git; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$checkout" "$scratch/clone"
mkdir -p "$scratch/home"
cp "$tarball" "$scratch/home/ddscat7.3.3_200717.tgz"
# The blocks, each a subshell of the checkout's folder; what they export goes on.
awk '
  /^<!-- recipe -->$/ { inblock = 1; started = 0; print "cd \"$root\""; next }
  inblock && /^    / { sub(/^    /, ""); if ($0 ~ /^sbatch /) next; print; started = 1; next }
  inblock && started && !/^    / { inblock = 0 }
' "$checkout/README.md" "$checkout"/docs/{programs,spectra,grids,infrared,theory,linear,adda,physics,errors,performance}.md \
  > "$scratch/recipes.sh"
echo "The recipes:"
sed 's/^/  /' "$scratch/recipes.sh"
cd "$scratch/clone"
HOME=$scratch/home root=$scratch/clone bash -euo pipefail "$scratch/recipes.sh"
echo "Every recipe ran."
