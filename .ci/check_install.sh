#!/usr/bin/env bash
# Installs a build into a staging directory (CMAKE_INSTALL_PREFIX and DESTDIR),
# checks that it holds exactly the expected files, that the installed headers
# include nothing but each other and the standard library, then builds the example
# application from a clean build directory against the staging tree alone (with
# CMake and with pkg-config) and runs it on a package made by the installed tool.
#
# usage: .ci/check_install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "$1" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/zo_zazu_dade
staging=$scratch/staging
root=$staging$prefix

fail() {
  echo "FAIL: $*"
  exit 1
}

echo "-- cmake --install with DESTDIR=$staging and prefix $prefix"
DESTDIR=$staging cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $libdir ]] || fail "no CMAKE_INSTALL_LIBDIR in the cache"
# The list of every installed file, below the prefix.
expected=$(sed "s|@LIBDIR@|$libdir|" .ci/installed_files.txt | LC_ALL=C sort)
# Nothing may land outside the prefix below DESTDIR.
outside=$(cd "$staging" && find . -mindepth 1 \( -type f -o -type l \) ! -path ".$prefix/*")
[[ -z $outside ]] || fail "installed outside the prefix: $outside"
actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [[ $actual != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$actual") || true
  fail "the installed files differ from the expected list (< expected, > installed)"
fi
echo "installed exactly these $(wc -l <<<"$actual") files below $prefix:"
sed 's/^/  /' <<<"$actual"
[[ -x $root/bin/zo_zazu_dade ]] || fail "bin/zo_zazu_dade is not executable"

echo "-- installed headers: includes"
include_root=$root/include/zo_zazu_dade
# The C++ standard library's headers, which are all an installed header may name
# in angle brackets: no host header (<windows.h>, <unistd.h>, <sys/...>), no .h.
std_headers=" algorithm array atomic bit cassert cctype cerrno cinttypes climits cmath \
compare concepts cstddef cstdint cstdio cstdlib cstring functional initializer_list \
iterator limits memory new optional span string string_view tuple type_traits utility \
vector "
while IFS= read -r header; do
  while IFS= read -r line; do
    if [[ $line =~ ^#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      [[ -f $include_root/${BASH_REMATCH[1]} ]] ||
        fail "$header includes \"${BASH_REMATCH[1]}\", which is not installed"
    elif [[ $line =~ ^#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      [[ $std_headers == *" ${BASH_REMATCH[1]} "* ]] ||
        fail "$header includes <${BASH_REMATCH[1]}>, not a standard C++ header"
    elif [[ $line =~ ^#[[:space:]]*include ]]; then
      fail "$header: unexpected include: $line"
    fi
  done <"$include_root/$header"
  # Each header on its own, with nothing but the installed include directory.
  echo "#include \"$header\"" |
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -I "$include_root" -x c++ -fsyntax-only - ||
    fail "$header does not compile on its own"
  echo "  $header: only installed and standard headers; compiles alone as C++17"
done < <(cd "$include_root" && find . -name '*.h' | sed 's|^\./||' | LC_ALL=C sort)

echo "-- a package made by the installed tool"
tree=$scratch/tree
mkdir -p "$tree/docs/deep" "$tree/empty"
printf 'first line\nsecond line\n' >"$tree/docs/deep/note.txt"
head -c 70000 /dev/urandom >"$tree/docs/blob.bin"
cp "$tree/docs/deep/note.txt" "$tree/again.txt"
: >"$tree/zero"
package=$scratch/tree.qvlib
LC_ALL=C "$root/bin/zo_zazu_dade" -c -i "$tree" -o "$package" >"$scratch/pack.log" ||
  { cat "$scratch/pack.log"; fail "pack with the installed tool"; }
# What the walk must print, from the installed tool's own listing.
LC_ALL=C "$root/bin/zo_zazu_dade" -l -i "$package" | sed -n 's/^\[\([df]\)\]: /\1 /p' \
  >"$scratch/listed"

# run_example PROGRAM: checks the example's output on the package.
run_example() {
  local program=$1 name expected_bytes
  for name in docs/deep/note.txt docs/blob.bin zero; do
    "$program" "$package" "$name" >"$scratch/out" || fail "$program $name"
    expected_bytes=$(stat -c %s "$tree/$name")
    head -c "$expected_bytes" "$scratch/out" | cmp -s - "$tree/$name" ||
      fail "$program printed other bytes for $name"
    # After the bytes: the item count, then one line per item in name order.
    tail -c +$((expected_bytes + 1)) "$scratch/out" >"$scratch/walk"
    [[ $(head -n 1 "$scratch/walk") == "--- $(wc -l <"$scratch/listed") items" ]] ||
      fail "$program: wrong item count line: $(head -n 1 "$scratch/walk")"
    tail -n +2 "$scratch/walk" | awk '{ print $1, $3 }' | cmp -s - "$scratch/listed" ||
      fail "$program: the walk differs from the tool's listing"
  done
  if "$program" "$package" no/such/entry >/dev/null 2>&1; then
    fail "$program found an entry that does not exist"
  fi
  echo "  $program: printed the bytes of 3 entries and walked $(wc -l <"$scratch/listed") items"
}

echo "-- the example, built with CMake against the staging tree only"
example_build=$scratch/example-build
cmake -S "$repo/examples/read_package" -B "$example_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/example.log" ||
  { cat "$scratch/example.log"; fail "configure the example"; }
cmake --build "$example_build" >>"$scratch/example.log" ||
  { cat "$scratch/example.log"; fail "build the example"; }
# Its compile and link lines name the staging tree and never the source or build tree.
if grep -q -e "$repo/src" -e "$build" "$example_build/compile_commands.json"; then
  fail "the example was compiled against the source or build tree"
fi
grep -q -- "-I$include_root\|-isystem $include_root" "$example_build/compile_commands.json" ||
  fail "the example was not compiled against the staging headers"
run_example "$example_build/read_package"

echo "-- the example, built with the flags that pkg-config gives"
flags=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --cflags --libs zo_zazu_dade)
echo "  pkg-config --cflags --libs zo_zazu_dade: $flags"
# shellcheck disable=SC2086
c++ -std=c++17 -O2 -o "$scratch/read_package_pc" "$repo/examples/read_package/read_package.cpp" \
  $flags || fail "build the example with pkg-config's flags"
run_example "$scratch/read_package_pc"

echo "-- the installed completion registers itself"
bash -c "source '$root/share/bash-completion/completions/zo_zazu_dade' &&
  complete -p zo_zazu_dade" | grep -q _zo_zazu_dade || fail "completion does not register"
echo "-- the uninstall target removes what the install wrote"
DESTDIR=$staging cmake --build "$build" --target uninstall >"$scratch/uninstall.log" ||
  { cat "$scratch/uninstall.log"; fail "uninstall"; }
left=$(cd "$staging" && find . -mindepth 1 \( -type f -o -type l \))
[[ -z $left ]] || fail "left after uninstall: $left"
for folder in include/zo_zazu_dade "$libdir/cmake/ZoZazuDade"; do
  [[ ! -e $root/$folder ]] || fail "$folder is left after uninstall"
done
echo "  no file is left below $prefix"
echo "install checks passed"
