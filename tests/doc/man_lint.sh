#!/usr/bin/env bash
# Lints the manual page: groff with every warning on must print nothing, and so must
# mandoc -Tlint (style messages included) when mandoc is installed.
#
# usage: man_lint.sh [--version VERSION] MAN_PAGE [SECTION...]
#
# The SECTIONs are the headings the page must have (by default those of
# zo_zazu_dade.1). With VERSION, the page's title line must name that version, the
# one that the project's CMake version sets for the programs and the packages.
set -euo pipefail
version=
if [[ ${1:-} == --version ]]; then
  version=$2
  shift 2
fi
page=$1
shift
sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  sections=(NAME SYNOPSIS DESCRIPTION TASKS OPTIONS "EXCLUSION PATTERN" "PACKAGE FORMAT" LIMITS
    "EXIT STATUS" EXAMPLES)
fi
status=0

if [[ -n $version ]]; then
  title=$(grep -m1 '^\.TH ' "$page")
  if [[ $title != *" $version\""* ]]; then
    echo "title line names another version than $version: $title"
    status=1
  else
    echo "title line: version $version"
  fi
fi

warnings=$(groff -man -ww -z "$page" 2>&1) || status=1
if [[ -n $warnings ]]; then
  printf 'groff -man -ww -z:\n%s\n' "$warnings"
  status=1
else
  echo "groff -man -ww -z: clean"
fi

if command -v mandoc >/dev/null 2>&1; then
  if ! lint=$(mandoc -Tlint -W style "$page" 2>&1) || [[ -n $lint ]]; then
    printf 'mandoc -Tlint:\n%s\n' "$lint"
    status=1
  else
    echo "mandoc -Tlint: clean"
  fi
else
  echo "mandoc -Tlint: skipped, mandoc is not installed"
fi

# The page must also render: every section heading it promises is there.
rendered=$(MANWIDTH=80 groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
for section in "${sections[@]}"; do
  if ! grep -qx "$section" <<<"$rendered"; then
    echo "missing section: $section"
    status=1
  fi
done
exit $status
