#!/usr/bin/env bash
# compare_tar.sh [--pack-only] DIR [RUNS]
#
# Times zo_zazu_dade against tar on the tree DIR: pack (overlap on, and off),
# list, extract, and extract-file of one name, each against its tar counterpart.
# Every run times both tools, the order alternating from run to run so that
# neither always finds the page cache warmed by the other. With --pack-only a run
# is pack (on and off) and tar cf alone, nothing in between: no extracted tree is
# made and removed between two packs, which on a virtual machine makes the next
# process's fresh memory slow to come by; the peak resident memory of pack is
# printed too. Prints the median of
# each over RUNS runs (default 5), the ratio tool/tar, and the sizes of the
# package and of the tar file. Figures only: nothing passes or fails.
#
# The tool is $ZZD_TOOL, or else the default preset's build. Work files go to a
# temporary directory ($TMPDIR) that is removed at the end.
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

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One file of the tree, in the middle of the name order, for extract-file.
member=$(cd "$dir" && find . -type f -printf '%P\n' | LC_ALL=C sort |
  awk '{ names[NR] = $0 } END { if (NR > 0) print names[int((NR + 1) / 2)] }')
if [ -z "$member" ]; then
  echo "$dir holds no file" >&2
  exit 2
fi

# Seconds taken by the command, which must succeed; its output is discarded.
elapsed() {
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000)) # microseconds
}

declare -A samples
# timed KEY COMMAND...: adds the command's time to the samples of KEY.
timed() {
  local key=$1 t
  shift
  t=$(elapsed "$@")
  samples[$key]+="$t "
}

zzd_pack() { "$tool" -c -i "$dir" -o "$work/p.qvlib"; }
zzd_pack_off() { "$tool" -c -i "$dir" -o "$work/off.qvlib" --disable-content-overlap; }
zzd_list() { "$tool" -l -i "$work/p.qvlib"; }
zzd_extract() { "$tool" -e -i "$work/p.qvlib" -o "$work/zzd_out"; }
zzd_extract_file() { "$tool" -x -i "$work/p.qvlib" -n "$member" -o "$work/zzd_one"; }
tar_pack() { tar cf "$work/p.tar" -C "$dir" .; }
tar_list() { tar tf "$work/p.tar"; }
tar_extract() { mkdir "$work/tar_out" && tar xf "$work/p.tar" -C "$work/tar_out"; }
tar_extract_file() { mkdir -p "$work/tar_one" && tar xf "$work/p.tar" -C "$work/tar_one" "./$member"; }

# The steps of one run for one tool; list and extract read what pack wrote.
run_zzd() {
  if ((pack_only)); then
    timed zzd_pack zzd_pack
    timed zzd_pack_off zzd_pack_off
    return
  fi
  rm -rf "$work/zzd_out" "$work/zzd_one"
  timed zzd_pack zzd_pack
  timed zzd_pack_off zzd_pack_off
  timed zzd_list zzd_list
  timed zzd_extract zzd_extract
  timed zzd_extract_file zzd_extract_file
}
run_tar() {
  if ((pack_only)); then
    timed tar_pack tar_pack
    return
  fi
  rm -rf "$work/tar_out" "$work/tar_one"
  timed tar_pack tar_pack
  timed tar_list tar_list
  timed tar_extract tar_extract
  timed tar_extract_file tar_extract_file
}

for ((run = 1; run <= runs; run++)); do
  if ((run % 2)); then
    run_zzd
    run_tar
  else
    run_tar
    run_zzd
  fi
  echo "run $run of $runs done" >&2
done

if ((pack_only)); then
  # Peak resident memory of one more pack of each kind, in kilobytes.
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  peak_on=$(peak "$tool" -c -i "$dir" -o "$work/p.qvlib")
  peak_off=$(peak "$tool" -c -i "$dir" -o "$work/off.qvlib" --disable-content-overlap)
  "$tool" -e -i "$work/p.qvlib" -o "$work/zzd_out" >/dev/null
fi
# The extracted trees must equal the input, or the figures mean nothing.
diff -r "$dir" "$work/zzd_out" >/dev/null || { echo "extracted tree differs from $dir" >&2; exit 1; }
if ((!pack_only)); then
  cmp -s "$dir/$member" "$work/zzd_one" || { echo "extract-file gave other bytes" >&2; exit 1; }
fi

median() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

files=$(find "$dir" -type f | wc -l)
directories=$(find "$dir" -mindepth 1 -type d | wc -l)
echo "tree: $dir ($files files, $directories directories, $(du -sb "$dir" | cut -f1) bytes)"
echo "runs: $runs (median seconds; ratio = zo_zazu_dade / tar)"
echo "extract-file member: $member"
printf '%-34s %10s %10s %7s\n' "task" "zzd s" "tar s" "ratio"
row() { # label zzd-key tar-key
  local a b
  a=$(median "$2")
  b=$(median "$3")
  printf '%-34s %10s %10s %7s\n' "$1" "$(seconds "$a")" "$(seconds "$b")" "$(ratio "$a" "$b")"
}
row "pack (overlap on) vs tar cf" zzd_pack tar_pack
row "pack (overlap off) vs tar cf" zzd_pack_off tar_pack
if ((pack_only)); then
  echo "peak resident memory of pack: overlap on $peak_on KB, off $peak_off KB"
  echo "package: $(stat -c %s "$work/p.qvlib") bytes (overlap off: $(stat -c %s "$work/off.qvlib")); tar: $(stat -c %s "$work/p.tar") bytes"
  exit 0
fi
row "list vs tar tf" zzd_list tar_list
row "extract vs tar xf" zzd_extract tar_extract
row "extract-file vs tar tf" zzd_extract_file tar_list
row "extract-file vs tar xf MEMBER" zzd_extract_file tar_extract_file
echo "package: $(stat -c %s "$work/p.qvlib") bytes (overlap off: $(stat -c %s "$work/off.qvlib")); tar: $(stat -c %s "$work/p.tar") bytes"
