#!/usr/bin/env bash
# Builds the Windows .zip with CPack from a MinGW-w64 build directory, checks that
# it holds exactly bin/zo_zazu_dade.exe, and runs that program, unpacked on its
# own, under Wine: it must need nothing that the archive does not carry. Then
# installs the build into a staging directory and checks the reading library
# there: the DLL exports the zzd_ functions alone, its import library sits beside
# the static one, and the C example, linked against each, lists a package under
# Wine.
#
# usage: .ci/check_zip.sh MINGW_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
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
echo "-- the reading library, installed"
root=$scratch/installed
cmake --install "$build" --prefix "$root" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
for file in bin/libzo_zazu_dade.dll lib/libzo_zazu_dade.dll.a lib/libzo_zazu_dade.a \
    include/zo_zazu_dade/zo_zazu_dade.h; do
  [[ -f $root/$file ]] || fail "$file is not installed"
done
exports=$(x86_64-w64-mingw32-objdump -p "$root/bin/libzo_zazu_dade.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ { print $3 }')
[[ -n $exports ]] || fail "the DLL exports nothing"
other=$(grep -v '^zzd_' <<<"$exports" || true)
[[ -z $other ]] || fail "the DLL exports other names: $other"
echo "  libzo_zazu_dade.dll exports $(wc -l <<<"$exports") zzd_ functions alone," \
  "libzo_zazu_dade.dll.a beside libzo_zazu_dade.a"
if command -v wine >/dev/null 2>&1; then
  mkdir -p "$scratch/tree/sub"
  printf 'from the Windows library\n' >"$scratch/tree/sub/file.txt"
  wine "$root/bin/zo_zazu_dade.exe" -c -i "Z:$scratch/tree" -o "Z:$scratch/tree.qvlib" \
    >/dev/null 2>&1 || fail "pack under Wine"
  cc=x86_64-w64-mingw32-gcc-posix
  $cc -std=c99 -O2 -I "$root/include" -o "$root/bin/list_package.exe" \
    "$repo/examples/c/list_package.c" "$root/lib/libzo_zazu_dade.dll.a" ||
    fail "link the C example against the DLL"
  $cc -std=c99 -O2 -static -I "$root/include" -o "$scratch/list_package_static.exe" \
    "$repo/examples/c/list_package.c" "$root/lib/libzo_zazu_dade.a" -lstdc++ -lshlwapi ||
    fail "link the C example against the static library"
  for program in "$root/bin/list_package.exe" "$scratch/list_package_static.exe"; do
    [[ $(wine "$program" "Z:$scratch/tree.qvlib" sub/file.txt 2>/dev/null | head -n 1 | tr -d '\r') == \
      "from the Windows library" ]] || fail "$(basename "$program") printed other bytes"
  done
  echo "  the C example, linked against the DLL and against the static library, runs under Wine"
fi
echo "zip checks passed"
