#!/usr/bin/env bash
# Builds RE2 for 64-bit Windows (MinGW-w64) from Debian's own source package, the
# same version as the system's libre2-dev, and installs the static library and its
# headers under DEST. Run by the mingw configuration when DEST holds no library
# yet, so that a build tree builds it once.
#
# Needs a deb-src entry for the system's archive (.ci/run adds one), and
# unicode-data, perl and python3 to regenerate the tables that Debian removes
# from the sources.
set -euo pipefail
dest=$1
toolchain=$(cd "$(dirname "$0")" && pwd)/mingw-w64-x86_64.cmake
work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_re2_mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
version=$(dpkg-query -W -f='${source:Version}' libre2-dev 2>/dev/null || true)
if [ -n "$version" ]; then
  apt-get source -qq "re2=$version" >/dev/null 2>&1 || apt-get source -qq re2 >/dev/null
else
  apt-get source -qq re2 >/dev/null
fi
src=$(find . -maxdepth 1 -type d -name 're2-*' | head -1)
cd "$src"
# dpkg-source applies the patches as it unpacks when it can (it records them in
# .pc); otherwise they are applied here.
if [ -f debian/patches/series ] && [ ! -d .pc ]; then
  while read -r patch; do
    case "$patch" in '' | '#'*) continue ;; esac
    patch -p1 -s <"debian/patches/$patch"
  done <debian/patches/series
fi
make -s REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_groups.cc re2/unicode_casefold.cc \
  >/dev/null
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DRE2_BUILD_TESTING=OFF -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$dest" >/dev/null
cmake --build build-mingw -j"$(nproc)" >/dev/null
cmake --install build-mingw >/dev/null
echo "RE2 for MinGW installed in $dest"
