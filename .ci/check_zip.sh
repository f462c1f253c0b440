#!/usr/bin/env bash
# Builds the Windows .zip with CPack from a MinGW-w64 build directory, checks that
# it holds exactly bin/zo_zazu_dade.exe, and runs that program, unpacked on its
# own, under Wine: it must need nothing that the archive does not carry.
#
# usage: .ci/check_zip.sh MINGW_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_zip.XXXXXX")
# Wine runs in a prefix of its own, made fresh and removed with its server.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

echo "-- cpack -G ZIP"
(cd "$build" && cpack -G ZIP -B "$scratch/out") >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
zip=$(find "$scratch/out" -maxdepth 1 -name 'zo_zazu_dade-*.zip')
[[ -f $zip ]] || fail "cpack made no .zip"
echo "  $(basename "$zip"): $(stat -c %s "$zip") bytes"

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
files=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $files == "bin/zo_zazu_dade.exe" ]] || fail "the .zip holds: $files"
echo "  holds exactly bin/zo_zazu_dade.exe"

if command -v wine >/dev/null 2>&1; then
  wine "$scratch/unpacked/bin/zo_zazu_dade.exe" -h >"$scratch/help" 2>/dev/null ||
    fail "the unpacked zo_zazu_dade.exe -h failed under Wine"
  grep -q '^Usage:   zo_zazu_dade.exe <task> \[task option\]' "$scratch/help" ||
    fail "the unpacked zo_zazu_dade.exe printed no usage text"
  echo "  the unpacked zo_zazu_dade.exe -h runs under Wine"
else
  echo "  not run: Wine is not installed"
fi
echo "zip checks passed"
