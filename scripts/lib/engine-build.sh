# Sourced by scripts/ddscat-build and scripts/adda-build: what building an engine from a user's
# source into a prefix shares. The caller sets name (its own name, for messages) and prefix.

# The source's stamp: its tarball's digest, or the digest of a folder's files matching the find
# expression given (an unpacked source), so that another source rebuilds.
engine_stamp() {
  local source_path=$1
  shift
  if [ -d "$source_path" ]; then
    (cd "$source_path" && find src -type f \( "$@" \) -print0 | sort -z | xargs -0 cat | sha256sum | cut -c1-16)
  else
    sha256sum < "$source_path" | cut -c1-16
  fi
}

# Refuses, in one line, a source that is neither a folder holding marker nor a gzipped tar archive.
engine_check_source() {
  local source_path=$1 marker=$2 what=$3 tarball=$4
  if [ ! -e "$source_path" ]; then
    echo "$name: no $what source at '$source_path'" >&2
    exit 1
  fi
  if [ -d "$source_path" ]; then
    if [ ! -f "$source_path/$marker" ]; then
      echo "$name: the folder '$source_path' holds no $marker: give $what's source (its tarball, or the folder it unpacks to)" >&2
      exit 1
    fi
  elif ! tar -tzf "$source_path" >/dev/null 2>&1; then
    echo "$name: '$source_path' is not a gzipped tar archive: give $what's source ($tarball)" >&2
    exit 1
  fi
}

# Makes the build folder work in prefix, after removing those that killed runs left (their process
# gone); the folder goes whether the build ends, fails or is killed, and a stop signal reaches the
# make and its compilers at once instead of waiting for them.
engine_work_folder() {
  local stale owner
  for stale in "$prefix"/build.*; do
    [ -d "$stale" ] || continue
    owner=${stale##*/build.}
    owner=${owner%%.*}
    case "$owner" in ''|*[!0-9]*) continue ;; esac
    kill -0 "$owner" 2>/dev/null || rm -rf "$stale"
  done
  work=$(mktemp -d "$prefix/build.$$.XXXXXX")
  make_pid=
  trap 'rm -rf "$work"' EXIT
  trap '[ -n "$make_pid" ] && kill -TERM -- "-$make_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; exit 130' INT TERM HUP
}

# Copies or unpacks the source into work.
engine_unpack() {
  local source_path=$1
  if [ -d "$source_path" ]; then
    cp -R "$source_path/src" "$work/src"
  else
    tar -xzf "$source_path" -C "$work"
  fi
}

# make with the given arguments in folder, in a process group of its own (setsid), in the
# background, so that the shell hears a stop signal at once and can pass it on to the whole group;
# on failure the log's end and a line.
engine_make() {
  local folder=$1 log=$2
  shift 2
  (cd "$folder" && exec setsid make "$@" >"$log" 2>&1) &
  make_pid=$!
  local status=0
  wait "$make_pid" || status=$?
  make_pid=
  if [ "$status" -ne 0 ]; then
    tail -20 "$log" >&2
    echo "$name: the build failed" >&2
    exit 1
  fi
}

# Installs built files (pairs of source and name in prefix/bin) with the kind file of the first and
# the stamp. The kind and the stamp describe the executables: they go before the executables are
# replaced and come back, each renamed into place, only after all are, so that an interrupted
# install never leaves an executable under a kind or stamp of another build (without them the
# suite refuses it and the next run builds again).
engine_install() {
  local kind_file=$1 kind=$2 stamp=$3
  shift 3
  mkdir -p "$prefix/bin"
  local names=()
  while [ $# -gt 0 ]; do
    install -m 0755 "$1" "$prefix/bin/$2.new"
    names+=("$2")
    shift 2
  done
  echo "$kind" > "$prefix/bin/$kind_file.new"
  echo "$stamp" > "$prefix/stamp.new"
  rm -f "$prefix/bin/$kind_file" "$prefix/stamp"
  local n
  for n in "${names[@]}"; do mv -f "$prefix/bin/$n.new" "$prefix/bin/$n"; done
  mv -f "$prefix/bin/$kind_file.new" "$prefix/bin/$kind_file"
  mv -f "$prefix/stamp.new" "$prefix/stamp"
}
