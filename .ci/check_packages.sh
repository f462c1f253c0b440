#!/usr/bin/env bash
# Builds the .deb and the .tar.gz with CPack, checks what they hold and the .deb's
# dependencies, installs the .deb with dpkg, runs the installed program and finds
# its manual page, builds the example against the installed library, and removes
# the package again, leaving nothing behind.
#
# usage: .ci/check_packages.sh BUILD_DIR      (as root: it installs into /usr)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "$1" && pwd)
deb_name=zo-zazu-dade

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_packages.XXXXXX")
installed=false
cleanup() {
  if $installed; then dpkg -r "$deb_name" >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# dpkg refuses to run while another dpkg or apt holds its lock; wait for it a while.
dpkg_retry() {
  local try
  for try in $(seq 1 30); do
    if dpkg "$@" 2>"$scratch/dpkg.err"; then return 0; fi
    grep -q "lock" "$scratch/dpkg.err" || break
    sleep 2
  done
  cat "$scratch/dpkg.err"
  return 1
}

if dpkg -s "$deb_name" >/dev/null 2>&1; then
  fail "$deb_name is already installed on this machine; remove it first (dpkg -r $deb_name)"
fi

echo "-- cpack -G DEB;TGZ"
(cd "$build" && cpack -G "DEB;TGZ" -B "$scratch/out") >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(find "$scratch/out" -maxdepth 1 -name "${deb_name}_*.deb")
tgz=$(find "$scratch/out" -maxdepth 1 -name "zo_zazu_dade-*.tar.gz")
[[ -f $deb && -f $tgz ]] || fail "cpack made no .deb or no .tar.gz"
echo "  $(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "  $(basename "$tgz"): $(stat -c %s "$tgz") bytes"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
# The list of every installed file, each below the folder $1.
files_below() {
  sed -e "s|@LIBDIR@|$libdir|" -e "s|^|$1|" .ci/installed_files.txt | LC_ALL=C sort
}

echo "-- .deb contents and control fields"
deb_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
if [[ $deb_files != "$(files_below usr/)" ]]; then
  diff <(files_below usr/) <(echo "$deb_files") || true
  fail ".deb files differ from the expected list (< expected, > in the package)"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Package: $(dpkg-deb -f "$deb" Package)  Version: $(dpkg-deb -f "$deb" Version)"
echo "  Depends: $depends"
# Every shared library that the programs need must come from a package it depends on.
for program in "$build/src/tools/ZoZazuDade/zo_zazu_dade" \
  "$build/src/tools/ZoZazuDadeMount/zo_zazu_dade-mount"; do
  for needed in $(objdump -p "$program" | awk '/NEEDED/ { print $2 }'); do
    owner=$(dpkg -S "*/$needed" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ -n $owner && $depends == *"$owner"* ]] ||
      fail "$(basename "$program") needs $needed (package ${owner:-unknown}), which Depends does not name"
  done
done

echo "-- .tar.gz contents"
top=$(basename "$tgz" .tar.gz)
tgz_files=$(tar tzf "$tgz" | grep -v '/$' | LC_ALL=C sort)
if [[ $tgz_files != "$(files_below "$top/")" ]]; then
  diff <(files_below "$top/") <(echo "$tgz_files") || true
  fail ".tar.gz files differ from the expected list"
fi
echo "  $(wc -l <<<"$tgz_files") files below $top/"

echo "-- dpkg -i"
# Some minimal images tell dpkg to leave out manual pages; this one must be kept.
dpkg_retry -i --path-include='/usr/share/man/man1/zo_zazu_dade.1*' "$deb" >/dev/null ||
  fail "dpkg -i"
installed=true
[[ $(command -v zo_zazu_dade) == /usr/bin/zo_zazu_dade ]] ||
  fail "zo_zazu_dade is not /usr/bin/zo_zazu_dade on the PATH: $(command -v zo_zazu_dade)"
LC_ALL=C zo_zazu_dade -h >"$scratch/help" || fail "zo_zazu_dade -h exits with $?"
grep -q '^Usage:   zo_zazu_dade.exe <task> \[task option\]$' "$scratch/help" ||
  fail "zo_zazu_dade -h printed no usage text"
echo "  zo_zazu_dade -h: exit 0, $(wc -l <"$scratch/help") lines"
page=$(man -w zo_zazu_dade) || fail "man -w zo_zazu_dade"
[[ $page == /usr/share/man/man1/zo_zazu_dade.1* ]] || fail "man -w found $page"
echo "  man -w zo_zazu_dade: $page"

echo "-- the example against the installed package (default search paths)"
cmake -S "$repo/examples/read_package" -B "$scratch/example" >"$scratch/example.log" &&
  cmake --build "$scratch/example" >>"$scratch/example.log" ||
  { cat "$scratch/example.log"; fail "build the example against /usr"; }
mkdir -p "$scratch/tree/sub"
printf 'from the installed package\n' >"$scratch/tree/sub/file.txt"
zo_zazu_dade -c -i "$scratch/tree" -o "$scratch/tree.qvlib" >/dev/null || fail "pack"
[[ $("$scratch/example/read_package" "$scratch/tree.qvlib" sub/file.txt | head -n 1) == \
  "from the installed package" ]] || fail "the example printed other bytes"
echo "  read_package printed the entry's bytes"

echo "-- dpkg -r"
dpkg_retry -r "$deb_name" >/dev/null || fail "dpkg -r"
installed=false
dpkg -s "$deb_name" >/dev/null 2>&1 && fail "$deb_name is still installed"
while IFS= read -r file; do
  [[ ! -e /$file ]] || fail "/$file is left after dpkg -r"
done < <(files_below usr/)
echo "  removed; none of its files is left"
echo "package checks passed"
