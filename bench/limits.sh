#!/usr/bin/env bash
# limits.sh [SCALE]
#
# How pack, list and extract grow with the shape of a tree: the number of
# entries, the depth of a directory chain, and the length of entry names. Each
# shape is generated at three sizes, each twice the one before (the largest at
# SCALE 1, the default: 200,000 entries, a chain 1,000 deep, names of 1,000
# bytes), and every task is run once on it. Prints for each the wall time and the
# peak resident memory that /usr/bin/time reports, and a check that the
# extracted tree equals the packed one. Figures only: nothing passes or fails.
#
# The tool is $ZZD_TOOL, or else the default preset's build. Work files go to a
# temporary directory ($TMPDIR) that is removed at the end.
set -euo pipefail

scale=${1:-1}
here=$(cd "$(dirname "$0")" && pwd)
tool=${ZZD_TOOL:-$here/../build/default/src/tools/ZoZazuDade/zo_zazu_dade}
if [ ! -x "$tool" ]; then
  echo "no tool at $tool (build the default preset or set ZZD_TOOL)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (Debian package time)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_limits.XXXXXX")
trap 'rm -rf "$work"' EXIT

# entries N: N entries, files of a few bytes in directories of 200 entries each.
make_entries() {
  local root=$1 count=$2 d=0 made=0
  mkdir -p "$root"
  while [ "$made" -lt "$count" ]; do
    local dir="$root/dir$d"
    mkdir "$dir"
    made=$((made + 1))
    local n=$((count - made < 199 ? count - made : 199))
    (cd "$dir" && seq -f "file%g.txt" 1 "$n" | xargs -r touch)
    for f in "$dir"/file1.txt "$dir"/file2.txt; do [ -e "$f" ] && echo "$d" >"$f"; done
    made=$((made + n))
    d=$((d + 1))
  done
}

# chain D: a chain of directories D deep, a file at every tenth level.
make_chain() {
  local root=$1 depth=$2 i
  mkdir -p "$root"
  (
    cd "$root"
    for ((i = 1; i <= depth; i++)); do
      mkdir d && cd d
      if ((i % 10 == 0)); then echo "$i" >f; fi
    done
  )
}

# names L: 2,000 files whose entry names are L bytes long, in components of at
# most 250 bytes (below the host's limit of 255 on one name).
make_names() {
  local root=$1 length=$2 i
  local path="" left=$((length - 10))
  while [ "$left" -gt 250 ]; do
    path="$path$(printf 'n%.0s' $(seq 1 249))/"
    left=$((left - 250))
  done
  path="$path$(printf 'm%.0s' $(seq 1 "$left"))"
  mkdir -p "$root/$path"
  (cd "$root/$path" && seq -f "%09g" 1 2000 | xargs touch)
}

# Runs the command, printing its wall time in seconds and peak memory in MB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%7.3f s %7.1f MB", ns / 1e9, $1 / 1024 }' "$work/time"
}

run_shape() {
  local shape=$1 size=$2
  local tree="$work/tree" package="$work/p.qvlib" copy="$work/copy"
  rm -rf "$tree" "$package" "$copy"
  "make_$shape" "$tree" "$size"
  local entries
  entries=$(find "$tree" -mindepth 1 | wc -l)
  printf "%-8s %8d %8d  " "$shape" "$size" "$entries"
  printf "pack %s  " "$(measure "$tool" -c -i "$tree" -o "$package")"
  printf "list %s  " "$(measure "$tool" -l -i "$package")"
  printf "extract %s  " "$(measure "$tool" -e -i "$package" -o "$copy")"
  if diff -r "$tree" "$copy" >/dev/null 2>&1; then echo "same"; else echo "DIFFERENT"; fi
}

echo "tool: $tool"
echo "shape        size  entries  (wall time, peak resident memory)"
for step in 4 2 1; do run_shape entries $((200000 / step / scale)); done
for step in 4 2 1; do run_shape chain $((1000 / step / scale)); done
for step in 4 2 1; do run_shape names $((1000 / step / scale)); done
