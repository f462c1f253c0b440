#!/usr/bin/env bash
# Checks that every project include in src/ points to its own folder or to a layer
# the folder may use, so that the layers stay as the README draws them:
#   base         nothing of the project
#   platform     base
#   index_image  base (memory only: never the host)
#   package      index_image, platform, base
#   library, tools/ZoZazuDade, tools/ZoZazuDadeMount
#                package, platform, base (never the image layer below package)
# Usage: layers_test.sh SOURCE_DIR
set -euo pipefail
src="${1:?usage: layers_test.sh SOURCE_DIR}/src"

allowed() {
  case "$1" in
    base) echo "base" ;;
    platform) echo "platform base" ;;
    index_image) echo "index_image base" ;;
    package) echo "package index_image platform base" ;;
    library) echo "library package platform base zo_zazu_dade" ;;
    tools/ZoZazuDade) echo "tools/ZoZazuDade package platform base" ;;
    tools/ZoZazuDadeMount) echo "tools/ZoZazuDadeMount package platform base" ;;
    *) echo "" ;;
  esac
}

failures=0
checked=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  case "$rel" in
    tools/*) folder="$(echo "$rel" | cut -d/ -f1-2)" ;;
    *) folder="${rel%%/*}" ;;
  esac
  ok_list="$(allowed "$folder")"
  if [ -z "$ok_list" ]; then
    echo "layers: $rel is in a folder with no layer rule ($folder)"
    failures=$((failures + 1))
    continue
  fi
  # Quoted includes are the project's own; angle includes are the system's and
  # the installed library's (zo_zazu_dade/...), which only library/ may name.
  while IFS= read -r target; do
    checked=$((checked + 1))
    case "$target" in
      */*) ;;
      *) continue ;;  # a file beside the including one
    esac
    case "$target" in
      tools/*) top="$(echo "$target" | cut -d/ -f1-2)" ;;
      *) top="${target%%/*}" ;;
    esac
    found=false
    for ok in $ok_list; do
      [ "$top" = "$ok" ] && found=true
    done
    if ! $found; then
      echo "layers: $rel includes \"$target\", which $folder may not use"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0)

if [ "$checked" -eq 0 ]; then
  echo "layers: no includes found under $src"
  exit 1
fi
if [ "$failures" -gt 0 ]; then
  echo "layers: $failures include(s) break the layer rules"
  exit 1
fi
echo "layers: $checked includes follow the layer rules"
