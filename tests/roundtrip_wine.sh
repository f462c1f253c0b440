#!/usr/bin/env bash
# roundtrip_wine.sh EXE TOOL DIR
#
# Checks the Windows program EXE under Wine against the POSIX program TOOL on the
# tree DIR: EXE packs DIR, the package must equal byte for byte the one that TOOL
# packs; EXE extracts it into a fresh directory, which must equal DIR (diff -r);
# EXE lists it, and its lines (with the "\r" of the Windows line ends dropped) must
# equal those that TOOL lists. DIR is read, never changed; give it a tree without
# links and with names that Windows can hold. Run with WINEPREFIX and WINEDEBUG
# set as the caller wants them.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 EXE TOOL DIR" >&2
  exit 2
fi
exe=$1
tool=$2
dir=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_roundtrip_wine.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Wine's drive Z: is the root of the host's file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

banner_lines=6  # the banner and its empty line
if ! wine "$exe" -c -i "$(windows_path "$dir")" -o "$(windows_path "$work/exe.qvlib")" \
  >"$work/pack.log"; then
  echo "pack under Wine failed:" >&2
  tail -n 5 "$work/pack.log" >&2
  exit 1
fi
"$tool" -c -i "$dir" -o "$work/posix.qvlib" >/dev/null
if ! cmp "$work/exe.qvlib" "$work/posix.qvlib"; then
  echo "the package made under Wine differs from the POSIX one" >&2
  exit 1
fi
if ! wine "$exe" -e -i "$(windows_path "$work/exe.qvlib")" -o "$(windows_path "$work/tree")" \
  >"$work/extract.log"; then
  echo "extract under Wine failed:" >&2
  tail -n 5 "$work/extract.log" >&2
  exit 1
fi
mkdir -p "$work/tree"
if ! diff -r "$dir" "$work/tree"; then
  echo "the tree extracted under Wine differs from $dir" >&2
  exit 1
fi
wine "$exe" -l -i "$(windows_path "$work/exe.qvlib")" | tr -d '\r' | tail -n +$((banner_lines + 1)) \
  >"$work/exe.list"
"$tool" -l -i "$work/posix.qvlib" | tail -n +$((banner_lines + 1)) >"$work/posix.list"
if ! cmp "$work/exe.list" "$work/posix.list"; then
  echo "the listing under Wine differs from the POSIX one" >&2
  exit 1
fi
echo "round trip of $dir under Wine: identical package, tree and listing" \
  "($(wc -l <"$work/exe.list") items, $(stat -c %s "$work/exe.qvlib") bytes)"
