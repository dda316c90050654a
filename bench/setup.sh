# Sourced by the benchmark scripts: the build's programs, the grid edge (the script's first
# argument, else the default it passes), and a scratch folder removed at the end.
#   source bench/setup.sh DEFAULT_EDGE "$@"
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$root/build
default_edge=$1
shift
edge=${1:-$default_edge}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
