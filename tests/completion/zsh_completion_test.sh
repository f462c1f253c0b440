#!/usr/bin/env bash
# Loads the zsh completion of zo_zazu_dade into an interactive zsh on a
# pseudo-terminal, types partial command lines followed by a Tab, and checks the
# words the completion offered (every word handed to compadd is recorded).
#
# usage: zsh_completion_test.sh COMPLETION_DIR TOOL
set -u
completion_dir=$(cd "$1" && pwd)
tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# The completion runs the tool by the name the command line starts with.
PATH=$(dirname "$tool"):$PATH
export PATH

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zzd_zsh_completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The command lines are typed in work, which holds the fixtures alone.
work=$scratch/work
mkdir -p "$work/tree/sub/deep" "$work/tree/subway" "$work/out"
printf 'x' >"$work/tree/sub/a.txt"
printf 'y' >"$work/tree/top.txt"
printf 'z' >"$work/data.qvlib"
"$tool" -c -i "$work/tree" -o "$work/tree.qvlib" >/dev/null || {
  echo "FAIL: cannot pack the fixture tree"
  exit 1
}

# The driver: a zsh that starts another on a pseudo-terminal, wraps compadd there
# so that every offered word lands in a file, and sends the line and a Tab.
cat >"$scratch/drive.zsh" <<'DRIVER'
zmodload zsh/zpty
completion_dir=$1 line=$2 hits=$3 work=$4
: >| $hits
zpty z zsh -f -i
zpty -w z "cd ${(q)work}; fpath=(${(q)completion_dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; local -a __h; builtin compadd -A __h \"\$@\"; (( \$#__h )) || return 1; print -rl -- \$__h >> ${(q)hits}; builtin compadd \"\$@\"; }"
zpty -w z "bindkey '^I' complete-word; print -r -- RE''ADY"
zpty -r z out '*READY*'
zpty -w -n z "$line"$'\t'
for i in {1..100}; do [[ -s $hits ]] && break; sleep 0.05; done
sleep 0.3
zpty -d z
DRIVER

failures=0
# check "what" "expected words, one per line, sorted" "line"
check() {
  local what=$1 expected=$2 line=$3 got
  HOME=$scratch timeout 20 zsh -f "$scratch/drive.zsh" "$completion_dir" "$line" \
    "$scratch/hits" "$work"
  got=$(LC_ALL=C sort -u "$scratch/hits")
  if [[ $got != "$expected" ]]; then
    echo "FAIL: $what: for '$line'"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

check "the tasks and help" "$(printf '%s\n' --extract --extract-file --help --list --pack \
  --quiet --version -V -c -e -h -l -q -x | LC_ALL=C sort)" "zo_zazu_dade -"
check "the options of list" "$(printf '%s\n' --help --input --quiet -h -i -q | LC_ALL=C sort)" \
  "zo_zazu_dade -l -"
check "the options of pack" "$(printf '%s\n' --disable-content-overlap --exclude --help --input \
  --output --qv-libver --qv-nocrypt --quiet -h -i -o -q | LC_ALL=C sort)" "zo_zazu_dade -c -"
check "entry names of the package given with -i" "$(printf '%s\n' sub sub/a.txt sub/deep subway |
  LC_ALL=C sort)" "zo_zazu_dade -x -i tree.qvlib -n su"
check "pack input: directories only" "$(printf '%s\n' out tree | LC_ALL=C sort)" \
  "zo_zazu_dade -c -i "
check "list input: files" "$(printf '%s\n' data.qvlib out tree tree.qvlib |
  LC_ALL=C sort)" "zo_zazu_dade -l -i "
check "exclusion: paths below the input directory" "$(printf '%s\n' sub subway | LC_ALL=C sort)" \
  "zo_zazu_dade -c -i tree --exclude=su"

if ((failures > 0)); then
  echo "$failures zsh completion checks failed"
  exit 1
fi
echo "all zsh completion checks passed"
