#!/usr/bin/env bash
# roundtrip_tree.sh TOOL DIR
#
# Packs DIR with the zo_zazu_dade program TOOL, extracts the package into a fresh
# temporary directory and compares the result with DIR by `diff -r`. Exits 0 when
# both runs succeed and the trees are identical, non-zero otherwise. DIR is read,
# never copied or changed; give it a tree without links (a copy made with
# `cp -rL`), since the package stores what a link leads to, not the link.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOOL DIR" >&2
  exit 2
fi
tool=$1
dir=$2
if [ ! -x "$tool" ]; then
  echo "not an executable: $tool" >&2
  exit 2
fi
if [ ! -d "$dir" ]; then
  echo "not a directory: $dir" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_roundtrip.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! "$tool" -c -i "$dir" -o "$work/tree.qvlib" >"$work/pack.log"; then
  echo "pack failed:" >&2
  tail -n 5 "$work/pack.log" >&2
  exit 1
fi
if ! "$tool" -e -i "$work/tree.qvlib" -o "$work/tree" >"$work/extract.log"; then
  echo "extract failed:" >&2
  tail -n 5 "$work/extract.log" >&2
  exit 1
fi
# An empty DIR leaves no output directory behind: the extract makes it with the
# first item.
mkdir -p "$work/tree"
if ! diff -r "$dir" "$work/tree"; then
  echo "the extracted tree differs from $dir" >&2
  exit 1
fi
echo "round trip of $dir: identical ($(stat -c %s "$work/tree.qvlib") bytes packed)"
