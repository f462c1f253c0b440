#!/usr/bin/env bash
# mount_bench.sh [DIR] [RUNS] [FIRSTS]
#
# Times reading a whole tree through zo_zazu_dade-mount (as it mounts by default;
# with --no-list-ahead, which leaves every listing to the reader's own first walk;
# and with --no-prefill, which leaves every first read to a READ request) against
# the same tree extracted on disk (in the page cache) and against a squashfuse_ll mount of an
# uncompressed squashfs image of it (mksquashfs -noI -noD -noF -noX), in one run.
# Three reads of every file, each in the tree's top directory:
#
#   tar     tar cf - . | wc -c   (to a pipe: GNU tar skips reading for /dev/null)
#   grep    grep -r TEXT .       (TEXT occurs nowhere, so every byte is searched)
#   cat     find . -type f -print0 | xargs -0 cat | wc -c
#
# For each: the first pass over a fresh mount, started as soon as the mount
# program has returned (the only mount there is then; nothing of it is in the
# kernel's caches but what the program itself has handed over by then), as the
# median of FIRSTS first passes, each over a mount made afresh (default 1); and
# the median of RUNS further passes over the last of them (default 5), when the
# kernel serves what it kept. Each figure also as a ratio to the extracted tree.
# Figures only: nothing passes or fails.
#
# DIR defaults to /usr/include. $ZZD_MOUNT_ARGS is added to the mount program's
# command line (e.g. -s for one thread). Tools: $ZZD_TOOL and $ZZD_MOUNT, or else the
# default preset's build; squashfuse_ll and mksquashfs from PATH (skipped when
# missing). Must be able to mount FUSE file systems (root, /dev/fuse). Work
# files go to a temporary directory ($TMPDIR) that is removed at the end.
set -euo pipefail

dir=$(cd "${1:-/usr/include}" && pwd)
runs=${2:-5}
firsts=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
tool=${ZZD_TOOL:-$here/../build/default/src/tools/ZoZazuDade/zo_zazu_dade}
mount_tool=${ZZD_MOUNT:-$here/../build/default/src/tools/ZoZazuDadeMount/zo_zazu_dade-mount}
for program in "$tool" "$mount_tool"; do
  if [ ! -x "$program" ]; then
    echo "no program at $program (build the default preset or set ZZD_TOOL, ZZD_MOUNT)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_mount_bench.XXXXXX")
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do fusermount3 -u "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The extracted tree is what the tool gives back from its own package, so that
# the three trees hold exactly the same files.
"$tool" -c -i "$dir" -o "$work/tree.qvlib" >/dev/null
mkdir "$work/tree"
"$tool" -e -i "$work/tree.qvlib" -o "$work/tree" >/dev/null
files=$(find "$work/tree" -type f | wc -l)
bytes=$(find "$work/tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
echo "tree: $dir, $files files, $bytes bytes; package $(stat -c %s "$work/tree.qvlib") bytes"

targets=(extracted zo_zazu_dade-mount --no-list-ahead --no-prefill)
mkdir "$work/zzd" "$work/zzd_no_list_ahead" "$work/zzd_no_prefill"
have_squash=0
if command -v squashfuse_ll >/dev/null 2>&1 && command -v mksquashfs >/dev/null 2>&1; then
  mksquashfs "$work/tree" "$work/tree.sqfs" -noI -noD -noF -noX -quiet -no-progress >/dev/null
  mkdir "$work/squash"
  have_squash=1
  targets+=(squashfuse_ll)
else
  echo "squashfuse_ll or mksquashfs missing: no squashfs figures"
fi

unmount_all() {
  for m in "${mounted[@]}"; do fusermount3 -u "$m"; done
  mounted=()
}

# A fresh mount for target (the only one), so that nothing read before is kept by
# the kernel.
remount() {
  unmount_all
  local args=()
  case $1 in
    extracted) return ;;
    squashfuse_ll)
      squashfuse_ll "$work/tree.sqfs" "$work/squash"
      mounted+=("$work/squash")
      return
      ;;
    --no-list-ahead | --no-prefill) args=("$1") ;;
  esac
  # shellcheck disable=SC2086
  "$mount_tool" "$work/tree.qvlib" "$(place "$1")" "${args[@]}" ${ZZD_MOUNT_ARGS:-} 2>/dev/null
  mounted+=("$(place "$1")")
}

place() {
  case $1 in
    extracted) echo "$work/tree" ;;
    zo_zazu_dade-mount) echo "$work/zzd" ;;
    --no-list-ahead) echo "$work/zzd_no_list_ahead" ;;
    --no-prefill) echo "$work/zzd_no_prefill" ;;
    squashfuse_ll) echo "$work/squash" ;;
  esac
}

read_tar() { tar cf - . | wc -c; }
read_grep() { grep -r zo_zazu_dade_text_that_occurs_nowhere . || [ $? -eq 1 ]; }
read_cat() { find . -type f -print0 | xargs -0 cat | wc -c; }

# Microseconds taken by one read of the tree at $1 with read_$2.
elapsed() {
  local start end
  start=$(date +%s%N)
  (cd "$1" && "read_$2" >/dev/null)
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The extracted tree is read once first, so that all of it is in the page cache.
(cd "$work/tree" && read_cat >/dev/null)

declare -A first warm
for what in tar grep cat; do
  for target in "${targets[@]}"; do
    samples=()
    for ((f = 0; f < firsts; f++)); do
      remount "$target"
      samples+=("$(elapsed "$(place "$target")" "$what")")
    done
    first[$target.$what]=$(echo "${samples[@]}" | median)
    samples=()
    for ((r = 0; r < runs; r++)); do samples+=("$(elapsed "$(place "$target")" "$what")"); done
    warm[$target.$what]=$(echo "${samples[@]}" | median)
  done
done
unmount_all

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f x", a / b; else print "-" }'; }

echo
echo "first pass, median of $firsts (each as soon as its fresh mount is there; the extracted tree"
echo "already in the page cache):"
printf '  %-20s %14s %14s %14s\n' "" tar grep cat
for target in "${targets[@]}"; do
  printf '  %-20s' "$target"
  for what in tar grep cat; do
    printf ' %14s' "$(ms "${first[$target.$what]}")"
  done
  printf '\n  %-20s' "  / extracted"
  for what in tar grep cat; do
    printf ' %14s' "$(ratio "${first[$target.$what]}" "${first[extracted.$what]}")"
  done
  printf '\n'
done
echo
echo "median of $runs further passes:"
printf '  %-20s %14s %14s %14s\n' "" tar grep cat
for target in "${targets[@]}"; do
  printf '  %-20s' "$target"
  for what in tar grep cat; do
    printf ' %14s' "$(ms "${warm[$target.$what]}")"
  done
  printf '\n  %-20s' "  / extracted"
  for what in tar grep cat; do
    printf ' %14s' "$(ratio "${warm[$target.$what]}" "${warm[extracted.$what]}")"
  done
  printf '\n'
done
