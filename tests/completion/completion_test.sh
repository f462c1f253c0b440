#!/usr/bin/env bash
# Sources the bash completion of zo_zazu_dade and checks what it offers for a set of
# partial command lines, as bash would hand them to it (the words, with '=' as a
# word of its own, and the index of the word under the cursor).
#
# usage: completion_test.sh COMPLETION_FILE TOOL
set -u
completion=$1
tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# The completion runs the tool by the name the command line starts with.
PATH=$(dirname "$tool"):$PATH

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: cannot source $completion"; exit 1; }
complete -p zo_zazu_dade >/dev/null || { echo "FAIL: no completion registered"; exit 1; }

mkdir -p "$scratch/tree/sub/deep" "$scratch/tree/subway" "$scratch/data"
printf 'x' >"$scratch/tree/sub/a.txt"
printf 'y' >"$scratch/tree/top.txt"
printf 'z' >"$scratch/data.qvlib"
printf 'w' >"$scratch/tree/with space.txt"
"$tool" -c -i "$scratch/tree" -o "$scratch/tree.qvlib" >/dev/null || {
  echo "FAIL: cannot pack the fixture tree"
  exit 1
}

cd "$scratch" || exit 1
failures=0

# check "what" "expected words, one per line, sorted" word...
# The last word is the one under the cursor; argv[0] of the line is "zo_zazu_dade".
check() {
  local what=$1 expected=$2
  shift 2
  COMP_WORDS=(zo_zazu_dade "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zo_zazu_dade zo_zazu_dade "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort)
  if [[ $got == "$expected" ]]; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    echo "  expected: $(printf '%s' "$expected" | tr '\n' ' ')"
    echo "  got:      $(printf '%s' "$got" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
}

lines() { printf '%s\n' "$@" | LC_ALL=C sort; }

check "the tasks come first" \
  "$(lines -c --pack -e --extract -l --list -x --extract-file -h --help -V --version -q \
    --quiet)" ""
check "--quiet and --version by prefix" "$(lines --quiet)" --qu
check "a task after --quiet" "$(lines -i --input -q --quiet -h --help)" -q -l ""
check "long tasks by prefix" "$(lines --extract --extract-file)" --ex
check "pack options once the task is chosen" "$(lines --exclude)" -c --ex
check "pack's options" \
  "$(lines -i --input -o --output --exclude --disable-content-overlap --qv-libver \
    --qv-nocrypt -q --quiet -h --help)" --pack -i "$scratch/tree" ""
check "extract-file's options" \
  "$(lines -i --input -n --name -o --output -q --quiet -h --help)" -x ""
check "list takes no output" "$(lines -i --input -q --quiet -h --help)" -l -i p ""
check "standard input for a package" "$(lines -)" -l -i -
check "standard output for a package" "$(lines -)" -c -i "$scratch/tree" -o -
check "no standard stream for a directory to pack" "" -c -i -
check "pack input is a directory" "$(lines "$scratch/data")" -c -i "$scratch/da"
check "list input is a file or a directory on the way to one" \
  "$(lines "$scratch/data" "$scratch/data.qvlib")" -l -i "$scratch/da"
check "--input=value as bash splits it" "$(lines "$scratch/data")" \
  -c --input = "$scratch/da"
check "--input= with nothing typed yet" "$(lines - data data.qvlib tree tree.qvlib)" \
  -l --input = ""
check "extract output is a directory" "$(lines "$scratch/data")" \
  -e -i "$scratch/data.qvlib" -o "$scratch/da"
check "extract-file names come from the package" "$(lines sub sub/a.txt sub/deep subway)" \
  -x -i "$scratch/tree.qvlib" -n sub
check "extract-file names, long option with =" "$(lines top.txt)" \
  -x --input = "$scratch/tree.qvlib" --name = t
check "a name with a space is quoted" "$(lines 'with\ space.txt')" \
  -x -i "$scratch/tree.qvlib" -n wi
check "no names without a package" "" -x -n sub
check "--exclude offers paths relative to the input directory" \
  "$(lines sub/ subway/)" -c -i "$scratch/tree" --exclude sub
check "--exclude again after one: each pattern adds to the others" "$(lines --exclude)" \
  -c -i "$scratch/tree" --exclude 'x.*' --ex
check "the second --exclude offers paths too" "$(lines sub/ subway/)" \
  -c -i "$scratch/tree" --exclude=top.txt --exclude sub
check "--exclude below a directory" "$(lines sub/a.txt sub/deep/)" \
  -c -i "$scratch/tree/" -o out --exclude = sub/
check "nothing for a version" "" -c --qv-libver ""
check "an argument attached to a short option" "$(lines -idata -idata.qvlib)" -l -ida
check "attached to -n" "$(lines -nsub/a.txt -nsub/deep)" -x -i tree.qvlib -nsub/
check "a short option alone is an option" "$(lines -i)" -c -i

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "all completion checks passed"
