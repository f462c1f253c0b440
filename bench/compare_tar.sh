#!/usr/bin/env bash
# compare_tar.sh [--pack-only] DIR [RUNS]
#
# Times zo_zazu_dade against tar and against squashfs-tools on the tree DIR, in
# one run: pack (overlap on, and off) against `tar cf` and `mksquashfs` without
# any compression, list against `tar tf` and `unsquashfs -l`, extract against
# `tar xf` and `unsquashfs`, and extract-file of one name against `tar xf` and
# `unsquashfs` of that name. Every command's wall time and peak resident memory
# are taken; the tools take turns in an order that rotates from run to run, so
# that none always finds the page cache warmed by another. With --pack-only a run
# is the packs alone, nothing in between: no extracted tree is made and removed
# between two packs, which on a virtual machine makes the next process's fresh
# memory slow to come by. Prints the median of each over RUNS runs (default 5),
# the ratios, the peak memory of the packs against the tree's file bytes, and the
# sizes of the package, the tar file and the squashfs image. Figures only:
# nothing passes or fails.
#
# The tool is $ZZD_TOOL, or else the default preset's build. Without mksquashfs
# and unsquashfs (Debian package squashfs-tools), or with ZZD_SQUASHFS=0 (mksquashfs
# takes a minute for 200,000 tiny files), their columns stay empty. Work
# files go to a temporary directory ($TMPDIR) that is removed at the end.
set -euo pipefail

pack_only=0
if [ "${1:-}" = "--pack-only" ]; then
  pack_only=1
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--pack-only] DIR [RUNS]" >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool=${ZZD_TOOL:-$here/../build/default/src/tools/ZoZazuDade/zo_zazu_dade}
if [ ! -x "$tool" ]; then
  echo "no tool at $tool (build the default preset or set ZZD_TOOL)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "no /usr/bin/time (Debian package time), which measures the peak memory" >&2
  exit 2
fi
squashfs=0
if [ "${ZZD_SQUASHFS:-1}" != 0 ] && command -v mksquashfs >/dev/null 2>&1 &&
  command -v unsquashfs >/dev/null 2>&1; then
  squashfs=1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One file of the tree, in the middle of the name order, for extract-file.
member=$(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort |
  awk '{ names[NR] = $0 } END { if (NR > 0) print names[int((NR + 1) / 2)] }')
if [ -z "$member" ]; then
  echo "$dir holds no file" >&2
  exit 2
fi

declare -A samples # KEY -> microseconds, one per run
declare -A peaks   # KEY -> kilobytes, one per run
# timed KEY PROGRAM ARGUMENT...: runs the program, which must succeed (its output
# is discarded), and adds its time and peak resident memory to the samples of KEY.
timed() {
  local key=$1 start end
  shift
  start=$(date +%s%N)
  if ! /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  samples[$key]+="$(((end - start) / 1000)) "
  peaks[$key]+="$(tail -1 "$work/peak") "
}

# The steps of one run for one tool; list and extract read what pack wrote.
run_zzd() {
  rm -rf "$work/zzd_out" "$work/zzd_one"
  timed zzd_pack "$tool" -c -i "$dir" -o "$work/p.qvlib"
  timed zzd_pack_off "$tool" -c -i "$dir" -o "$work/off.qvlib" --disable-content-overlap
  ((pack_only)) && return
  timed zzd_list "$tool" -l -i "$work/p.qvlib"
  timed zzd_extract "$tool" -e -i "$work/p.qvlib" -o "$work/zzd_out"
  timed zzd_extract_file "$tool" -x -i "$work/p.qvlib" -n "$member" -o "$work/zzd_one"
}
run_tar() {
  rm -rf "$work/tar_out" "$work/tar_one"
  timed tar_pack tar cf "$work/p.tar" -C "$dir" .
  ((pack_only)) && return
  timed tar_list tar tf "$work/p.tar"
  mkdir "$work/tar_out" "$work/tar_one"
  timed tar_extract tar xf "$work/p.tar" -C "$work/tar_out"
  timed tar_extract_file tar xf "$work/p.tar" -C "$work/tar_one" "./$member"
}
# Uncompressed throughout, as a package is: inodes, data, fragments and
# extended attributes are stored as they are.
run_sqfs() {
  ((squashfs)) || return 0
  rm -rf "$work/sqfs_out" "$work/sqfs_one"
  timed sqfs_pack mksquashfs "$dir" "$work/p.sqfs" -noappend -noI -noD -noF -noX -no-xattrs \
    -no-progress -quiet
  ((pack_only)) && return
  timed sqfs_list unsquashfs -l "$work/p.sqfs"
  timed sqfs_extract unsquashfs -no-progress -q -d "$work/sqfs_out" "$work/p.sqfs"
  timed sqfs_extract_file unsquashfs -no-progress -q -d "$work/sqfs_one" "$work/p.sqfs" "$member"
}

tools=(run_zzd run_tar run_sqfs)
for ((run = 1; run <= runs; run++)); do
  for ((k = 0; k < 3; k++)); do
    "${tools[$(((run + k) % 3))]}"
  done
  echo "run $run of $runs done" >&2
done

if ((pack_only)); then
  "$tool" -e -i "$work/p.qvlib" -o "$work/zzd_out" >/dev/null
fi
# The extracted trees must equal the input, or the figures mean nothing.
diff -r "$dir" "$work/zzd_out" >/dev/null || { echo "extracted tree differs from $dir" >&2; exit 1; }
if ((!pack_only)); then
  cmp -s "$dir/$member" "$work/zzd_one" || { echo "extract-file gave other bytes" >&2; exit 1; }
fi

median_of() { # the median of the numbers in $1
  tr ' ' '\n' <<<"$1" | awk NF | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
seconds() { [ -n "$1" ] && awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }' || echo "-"; }
megabytes() { [ -n "$1" ] && awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }' || echo "-"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }'; }

files=$(find "$dir" -type f | wc -l)
directories=$(find "$dir" -mindepth 1 -type d | wc -l)
file_bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
echo "tree: $dir ($files files, $directories directories, $file_bytes file bytes)"
echo "runs: $runs (median seconds; ratios = zo_zazu_dade / the other tool)"
echo "extract-file member: $member"
printf '%-26s %9s %9s %9s %8s %8s\n' "task" "zzd s" "tar s" "sqfs s" "/tar" "/sqfs"
row() { # label zzd-key tar-key sqfs-key
  local a b c
  a=$(median_of "${samples[$2]:-}")
  b=$(median_of "${samples[$3]:-}")
  c=$(median_of "${samples[$4]:-}")
  printf '%-26s %9s %9s %9s %8s %8s\n' "$1" "$(seconds "$a")" "$(seconds "$b")" "$(seconds "$c")" \
    "$(ratio "$a" "$b")" "$(ratio "$a" "$c")"
}
row "pack (overlap on)" zzd_pack tar_pack sqfs_pack
row "pack (overlap off)" zzd_pack_off tar_pack sqfs_pack
if ((!pack_only)); then
  row "list" zzd_list tar_list sqfs_list
  row "extract" zzd_extract tar_extract sqfs_extract
  row "extract-file" zzd_extract_file tar_extract_file sqfs_extract_file
fi
echo "peak resident memory (median MB; limit 1.3 x file bytes + 64 MB = $(megabytes $((file_bytes * 13 / 10 / 1024 + 65536))) MB):"
peak_row() { # label key...
  local label=$1 line="" key
  shift
  for key in "$@"; do
    line+=" $(printf '%9s' "$(megabytes "$(median_of "${peaks[$key]:-}")")")"
  done
  printf '%-26s%s\n' "$label" "$line"
}
printf '%-26s %9s %9s %9s\n' "" "zzd" "tar" "sqfs"
peak_row "pack (overlap on)" zzd_pack tar_pack sqfs_pack
peak_row "pack (overlap off)" zzd_pack_off tar_pack sqfs_pack
if ((!pack_only)); then
  peak_row "list" zzd_list tar_list sqfs_list
  peak_row "extract" zzd_extract tar_extract sqfs_extract
  peak_row "extract-file" zzd_extract_file tar_extract_file sqfs_extract_file
fi
on_kb=$(median_of "${peaks[zzd_pack]}")
echo "pack (overlap on) peak / file bytes: $(awk -v kb="$on_kb" -v b="$file_bytes" 'BEGIN { if (b > 0) printf "%.2f", kb * 1024 / b; else print "-" }')"
sizes="package: $(stat -c %s "$work/p.qvlib") bytes (overlap off: $(stat -c %s "$work/off.qvlib")); tar: $(stat -c %s "$work/p.tar") bytes"
((squashfs)) && sizes+="; squashfs: $(stat -c %s "$work/p.sqfs") bytes"
echo "$sizes"
