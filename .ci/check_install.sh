#!/usr/bin/env bash
# Installs a build into a staging directory (CMAKE_INSTALL_PREFIX and DESTDIR) and
# checks it as an application developer would meet it:
#   - it holds exactly the expected files;
#   - the installed headers include nothing but each other and the standard
#     library, and compile alone (zo_zazu_dade.h as C99 and C++, the wrapper as
#     C++17);
#   - the shared library has its SONAME and exports the zzd_ functions alone
#     (objdump -T, nm -D);
#   - the C and the C++ example, copied to a directory that never sees the source
#     tree, build against the staging tree alone, with CMake (find_package) and
#     with pkg-config, each linked against the shared and the static library, and
#     run on a package made by the installed tool;
#   - the completions register themselves;
#   - after cpack (which rewrites install_manifest.txt), the uninstall target still
#     removes every installed file.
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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $libdir && -n $version ]] || fail "no CMAKE_INSTALL_LIBDIR or version in the cache"
# The list of every installed file, below the prefix.
expected=$(sed -e "s|@LIBDIR@|$libdir|" -e "s|@VERSION@|$version|" .ci/installed_files.txt |
  LC_ALL=C sort)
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
gzip -t "$root/share/man/man1/zo_zazu_dade.1.gz" || fail "the manual page is not gzip data"

echo "-- installed headers: includes, and each header compiled alone"
include_dir=$root/include
# What an installed header may name in angle brackets: the C and C++ standard
# headers it needs, nothing of the host (<windows.h>, <unistd.h>, <sys/...>).
std_headers=" stddef.h stdint.h cstddef cstdint filesystem optional string string_view \
utility "
while IFS= read -r header; do
  while IFS= read -r line; do
    if [[ $line =~ ^#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      [[ -f $include_dir/${BASH_REMATCH[1]} ]] ||
        fail "$header includes \"${BASH_REMATCH[1]}\", which is not installed"
    elif [[ $line =~ ^#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      [[ $std_headers == *" ${BASH_REMATCH[1]} "* ]] ||
        fail "$header includes <${BASH_REMATCH[1]}>, not a standard header"
    elif [[ $line =~ ^#[[:space:]]*include ]]; then
      fail "$header: unexpected include: $line"
    fi
  done <"$include_dir/$header"
  echo "#include <$header>" |
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -I "$include_dir" -x c++ -fsyntax-only - ||
    fail "$header does not compile on its own as C++17"
  if [[ $header == *.h ]]; then
    echo "#include <$header>" |
      cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I "$include_dir" -x c -fsyntax-only - ||
      fail "$header does not compile on its own as C99"
  fi
  echo "  <$header>: only installed and standard headers; compiles alone"
done < <(cd "$include_dir" && find . -name '*.h*' | sed 's|^\./||' | LC_ALL=C sort)

echo "-- the shared library: SONAME and exports"
shared=$root/$libdir/libzo_zazu_dade.so.$version
soname=$(objdump -p "$shared" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == libzo_zazu_dade.so.0 ]] || fail "SONAME is '$soname', not libzo_zazu_dade.so.0"
[[ $(readlink "$root/$libdir/libzo_zazu_dade.so.0") == "libzo_zazu_dade.so.$version" ]] ||
  fail "libzo_zazu_dade.so.0 does not link to libzo_zazu_dade.so.$version"
# The names the library defines for others: zzd_ functions, and the version node.
exported=$(objdump -T "$shared" | awk '$0 ~ /^[0-9a-f]+ / && $0 !~ /\*UND\*/ { print $NF }' |
  LC_ALL=C sort)
other=$(grep -v -e '^zzd_' -e '^ZO_ZAZU_DADE_0$' <<<"$exported" || true)
[[ -z $other ]] || fail "the shared library exports other names: $other"
nm_exported=$(nm -D --defined-only "$shared" | awk '{ print $NF }' | sed 's/@.*//' | LC_ALL=C sort)
other=$(grep -v -e '^zzd_' -e '^ZO_ZAZU_DADE_0$' <<<"$nm_exported" || true)
[[ -z $other ]] || fail "nm -D shows other names: $other"
# Every function the header declares is exported.
declared=$(sed -n 's/^ZZD_API [^(]*[ *]\(zzd_[a-z_]*\)(.*/\1/p' "$include_dir/zo_zazu_dade/zo_zazu_dade.h" |
  LC_ALL=C sort)
missing=$(LC_ALL=C comm -23 <(echo "$declared") <(grep '^zzd_' <<<"$exported"))
[[ -z $missing ]] || fail "declared but not exported: $missing"
echo "  SONAME $soname; exports the $(wc -l <<<"$declared") zzd_ functions of the header, nothing else"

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
  echo "  $(basename "$program"): printed the bytes of 3 entries and walked $(wc -l <"$scratch/listed") items"
}

# links_shared PROGRAM yes|no: whether it needs the shared library at run time.
links_shared() {
  local needs
  needs=$(objdump -p "$1" | awk '$1 == "NEEDED" && $2 ~ /^libzo_zazu_dade/ { print $2 }')
  if [[ $2 == yes ]]; then
    [[ $needs == libzo_zazu_dade.so.0 ]] || fail "$1 does not need libzo_zazu_dade.so.0"
  else
    [[ -z $needs ]] || fail "$1 needs $needs, though linked statically"
  fi
}

# The examples, copied where nothing of the source or build tree is in sight.
examples=$scratch/examples
mkdir -p "$examples"
cp -r "$repo/examples/c" "$repo/examples/cpp" "$examples/"

for language in c cpp; do
  echo "-- the $language example, built with CMake against the staging tree only"
  example_build=$examples/$language-build
  cmake -S "$examples/$language" -B "$example_build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/example.log" ||
    { cat "$scratch/example.log"; fail "configure the $language example"; }
  cmake --build "$example_build" >>"$scratch/example.log" ||
    { cat "$scratch/example.log"; fail "build the $language example"; }
  # Its compile and link lines name the staging tree, never the source or build tree.
  if grep -rq -e "$repo" -e "$build" "$example_build/compile_commands.json" \
      "$example_build/CMakeFiles" --include='*.txt' --include='*.json' --include='*.make'; then
    fail "the $language example was built against the source or build tree"
  fi
  grep -q -- "-I$include_dir\|-isystem $include_dir" "$example_build/compile_commands.json" ||
    fail "the $language example was not compiled against the staging headers"
  program=list_package
  [[ $language == cpp ]] && program=read_package
  links_shared "$example_build/$program" yes
  links_shared "$example_build/${program}_static" no
  run_example "$example_build/$program"
  run_example "$example_build/${program}_static"
done

echo "-- the examples, built with the flags that pkg-config gives"
export PKG_CONFIG_PATH=$root/$libdir/pkgconfig
cflags=$(pkg-config --cflags zo_zazu_dade)
libs=$(pkg-config --libs zo_zazu_dade)
private=$(pkg-config --static --libs-only-l zo_zazu_dade | sed 's/-lzo_zazu_dade//')
echo "  --cflags: $cflags  --libs: $libs  --static adds: $private"
# shellcheck disable=SC2086
{
  cc -std=c99 -O2 $cflags -o "$scratch/list_package_pc" "$examples/c/list_package.c" $libs
  cc -std=c99 -O2 $cflags -o "$scratch/list_package_pc_static" "$examples/c/list_package.c" \
    -Wl,-Bstatic $libs -Wl,-Bdynamic $private
  c++ -std=c++17 -O2 $cflags -o "$scratch/read_package_pc" "$examples/cpp/read_package.cpp" $libs
  c++ -std=c++17 -O2 $cflags -o "$scratch/read_package_pc_static" \
    "$examples/cpp/read_package.cpp" -Wl,-Bstatic $libs -Wl,-Bdynamic $private
} || fail "build the examples with pkg-config's flags"
links_shared "$scratch/list_package_pc" yes
links_shared "$scratch/list_package_pc_static" no
links_shared "$scratch/read_package_pc_static" no
LD_LIBRARY_PATH=$root/$libdir run_example "$scratch/list_package_pc"
LD_LIBRARY_PATH=$root/$libdir run_example "$scratch/read_package_pc"
run_example "$scratch/list_package_pc_static"
run_example "$scratch/read_package_pc_static"

echo "-- the installed completions register themselves"
bash -c "source '$root/share/bash-completion/completions/zo_zazu_dade' &&
  complete -p zo_zazu_dade" | grep -q _zo_zazu_dade || fail "bash completion does not register"
if command -v zsh >/dev/null 2>&1; then
  registered=$(HOME=$scratch zsh -f -c "fpath=('$root/share/zsh/site-functions' \$fpath)
    autoload -Uz compinit && compinit -u -D && print -r -- \$_comps[zo_zazu_dade]")
  [[ $registered == _zo_zazu_dade ]] || fail "zsh completion does not register: '$registered'"
  echo "  bash and zsh"
else
  echo "  bash (no zsh here)"
fi

echo "-- cpack in between, then the uninstall target removes what the install wrote"
(cd "$build" && cpack -G TGZ -B "$scratch/cpack") >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
cmake --build "$build" --target uninstall >"$scratch/uninstall.log" ||
  { cat "$scratch/uninstall.log"; fail "uninstall"; }
left=$(cd "$staging" && find . -mindepth 1 \( -type f -o -type l \))
[[ -z $left ]] || fail "left after uninstall: $left"
for folder in include/zo_zazu_dade "$libdir/cmake/ZoZazuDade" share/doc/zo-zazu-dade; do
  [[ ! -e $root/$folder ]] || fail "$folder is left after uninstall"
done
echo "  no file is left below $prefix"
echo "install checks passed"
