#!/usr/bin/env bash
# Builds the three .debs and the .tar.gz with CPack, checks what they hold, their
# control fields and dependencies, and that lintian finds no error or warning in
# them; installs the .debs with dpkg, runs the installed program and finds its
# manual page, builds the C and C++ examples against /usr (with CMake and with
# pkg-config, shared and static) and runs them, and removes the packages again,
# leaving nothing behind.
#
# usage: .ci/check_packages.sh BUILD_DIR      (as root: it installs into /usr)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "$1" && pwd)
# Package names, and the files of the installed list each one holds (by pattern).
debs=(zo-zazu-dade libzo-zazu-dade0 libzo-zazu-dade-dev)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_packages.XXXXXX")
installed=false
cleanup() {
  if $installed; then dpkg -r "${debs[@]}" >/dev/null 2>&1 || true; fi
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

for deb_name in "${debs[@]}"; do
  if dpkg -s "$deb_name" >/dev/null 2>&1; then
    fail "$deb_name is already installed on this machine; remove it first (dpkg -r $deb_name)"
  fi
done

echo "-- cpack -G DEB;TGZ"
(cd "$build" && cpack -G "DEB;TGZ" -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb_files=()
for deb_name in "${debs[@]}"; do
  deb=$(find "$scratch/out" -maxdepth 1 -name "${deb_name}_*.deb")
  [[ -f $deb ]] || fail "cpack made no $deb_name .deb"
  deb_files+=("$deb")
  echo "  $(basename "$deb"): $(stat -c %s "$deb") bytes"
done
tgz=$(find "$scratch/out" -maxdepth 1 -name "zo_zazu_dade-*.tar.gz")
[[ -f $tgz ]] || fail "cpack made no .tar.gz"
echo "  $(basename "$tgz"): $(stat -c %s "$tgz") bytes"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ $libdir == lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch) ]] ||
  fail "the libraries go to $libdir, not to the multiarch folder"
# The list of every installed file, each below the folder $1.
files_below() {
  sed -e "s|@LIBDIR@|$libdir|" -e "s|@VERSION@|$version|" -e "s|^|$1|" .ci/installed_files.txt |
    LC_ALL=C sort
}
# Which package holds an installed file.
package_of() {
  case $1 in
    usr/$libdir/libzo_zazu_dade.so.*) echo libzo-zazu-dade0 ;;
    usr/share/doc/libzo-zazu-dade0/*) echo libzo-zazu-dade0 ;;
    usr/include/* | usr/$libdir/* | usr/share/doc/libzo-zazu-dade-dev/*) echo libzo-zazu-dade-dev ;;
    *) echo zo-zazu-dade ;;
  esac
}

echo "-- .deb contents and control fields"
for i in "${!debs[@]}"; do
  deb_name=${debs[i]}
  deb=${deb_files[i]}
  # Debian's zsh reads the completions of packages from vendor-completions.
  expected=$(files_below usr/ | sed 's|/zsh/site-functions/|/zsh/vendor-completions/|' |
    while IFS= read -r f; do
      if [[ $(package_of "$f") == "$deb_name" ]]; then echo "$f"; fi
    done | LC_ALL=C sort)
  in_deb=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
  if [[ $in_deb != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$in_deb") || true
    fail "$deb_name: files differ from the expected list (< expected, > in the package)"
  fi
  [[ $(dpkg-deb -f "$deb" Package) == "$deb_name" ]] || fail "$deb: wrong Package field"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer != *localhost* && $maintainer == *@*.* ]] || fail "$deb_name: Maintainer $maintainer"
  echo "  $deb_name $(dpkg-deb -f "$deb" Version) ($(dpkg-deb -f "$deb" Section)):" \
    "Depends: $(dpkg-deb -f "$deb" Depends)"
done
depends=$(dpkg-deb -f "${deb_files[0]}" Depends)
# Every shared library that the programs need must come from a package it depends on.
for program in "$build/src/tools/ZoZazuDade/zo_zazu_dade" \
  "$build/src/tools/ZoZazuDadeMount/zo_zazu_dade-mount"; do
  for needed in $(objdump -p "$program" | awk '/NEEDED/ { print $2 }'); do
    owner=$(dpkg -S "*/$needed" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ -n $owner && $depends == *"$owner"* ]] ||
      fail "$(basename "$program") needs $needed (package ${owner:-unknown}), which Depends does not name"
  done
done
[[ $(dpkg-deb -f "${deb_files[2]}" Depends) == *"libzo-zazu-dade0 (= $version)"* ]] ||
  fail "libzo-zazu-dade-dev does not depend on libzo-zazu-dade0 (= $version)"
dpkg-deb -I "${deb_files[1]}" shlibs | grep -q "^libzo_zazu_dade 0 libzo-zazu-dade0" ||
  fail "libzo-zazu-dade0 has no shlibs entry"
dpkg-deb -I "${deb_files[1]}" triggers | grep -q "^activate-noawait ldconfig" ||
  fail "libzo-zazu-dade0 does not activate the ldconfig trigger"

echo "-- lintian: no error and no warning"
lintian --version
status=0
lintian --fail-on error,warning --tag-display-limit 0 "${deb_files[@]}" >"$scratch/lintian.log" 2>&1 ||
  status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[[ $status -eq 0 ]] || fail "lintian exited with $status"
! grep -q '^[EW]: ' "$scratch/lintian.log" || fail "lintian reported errors or warnings"
echo "  lintian: clean"

echo "-- .tar.gz contents"
top=$(basename "$tgz" .tar.gz)
tgz_files=$(tar tzf "$tgz" | grep -v '/$' | LC_ALL=C sort)
if [[ $tgz_files != "$(files_below "$top/")" ]]; then
  diff <(files_below "$top/") <(echo "$tgz_files") || true
  fail ".tar.gz files differ from the expected list"
fi
echo "  $(wc -l <<<"$tgz_files") files below $top/"

echo "-- dpkg -i of the three packages"
# Some minimal images tell dpkg to leave out manual pages and documentation; these
# must be kept.
dpkg_retry -i --path-include='/usr/share/man/man1/zo_zazu_dade.1*' \
  --path-include='/usr/share/doc/*zo-zazu-dade*' "${deb_files[@]}" >/dev/null ||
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
if command -v zsh >/dev/null 2>&1; then
  registered=$(HOME=$scratch zsh -f -c 'autoload -Uz compinit && compinit -u -D &&
    print -r -- $_comps[zo_zazu_dade]')
  [[ $registered == _zo_zazu_dade ]] || fail "zsh does not find the installed completion"
  echo "  zsh finds the installed completion on its own fpath"
fi

echo "-- the examples against the installed packages (default search paths only)"
examples=$scratch/examples
mkdir -p "$examples"
cp -r "$repo/examples/c" "$repo/examples/cpp" "$examples/"
mkdir -p "$scratch/tree/sub"
printf 'from the installed package\n' >"$scratch/tree/sub/file.txt"
zo_zazu_dade -c -i "$scratch/tree" -o "$scratch/tree.qvlib" >/dev/null || fail "pack"
# check_example PROGRAM: it prints the entry's bytes first.
check_example() {
  [[ $("$1" "$scratch/tree.qvlib" sub/file.txt | head -n 1) == "from the installed package" ]] ||
    fail "$1 printed other bytes"
}
for language in c cpp; do
  cmake -S "$examples/$language" -B "$examples/$language-build" >"$scratch/example.log" &&
    cmake --build "$examples/$language-build" >>"$scratch/example.log" ||
    { cat "$scratch/example.log"; fail "build the $language example against /usr"; }
done
for program in c-build/list_package c-build/list_package_static cpp-build/read_package \
    cpp-build/read_package_static; do
  check_example "$examples/$program"
done
# shellcheck disable=SC2046
{
  cc -o "$examples/list_package_pc" "$examples/c/list_package.c" \
    $(pkg-config --cflags --libs zo_zazu_dade)
  c++ -std=c++17 -o "$examples/read_package_pc" "$examples/cpp/read_package.cpp" \
    $(pkg-config --cflags --libs zo_zazu_dade)
} || fail "build the examples with pkg-config against /usr"
check_example "$examples/list_package_pc"
check_example "$examples/read_package_pc"
echo "  the C and C++ examples (CMake shared and static, pkg-config) printed the entry's bytes"

echo "-- dpkg -r"
dpkg_retry -r "${debs[@]}" >/dev/null || fail "dpkg -r"
installed=false
for deb_name in "${debs[@]}"; do
  dpkg -s "$deb_name" >/dev/null 2>&1 && fail "$deb_name is still installed"
done
while IFS= read -r file; do
  [[ ! -e /$file && ! -L /$file ]] || fail "/$file is left after dpkg -r"
done < <(files_below usr/ | sed 's|/zsh/site-functions/|/zsh/vendor-completions/|')
for folder in usr/include/zo_zazu_dade "usr/$libdir/cmake/ZoZazuDade" usr/share/doc/zo-zazu-dade \
    usr/share/doc/libzo-zazu-dade0 usr/share/doc/libzo-zazu-dade-dev; do
  [[ ! -e /$folder ]] || fail "/$folder is left after dpkg -r"
done
echo "  removed; none of their files is left"
echo "package checks passed"
