#!/usr/bin/env bash
# Checks a built libquorvane_lib_dll64.so: it defines and exports exactly the
# names in card/exports.txt, needs libftd2xx.so, carries no RPATH or
# RUNPATH; and the header compiles as C99 and as C++.
set -euo pipefail
lib=$1
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "ABI check failed: $*" >&2; exit 1; }

expected=$(sort "$root/card/exports.txt")
exported=$(readelf -W --dyn-syms "$lib" |
  awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" {print $8}' |
  sed 's/@.*//' | sort -u)
if [ "$exported" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  fail "exported symbols differ from card/exports.txt (< expected, > exported)"
fi
dynamic=$(readelf -W -d "$lib")
grep -q 'NEEDED.*\[libftd2xx\.so\]' <<<"$dynamic" || fail "does not need libftd2xx.so by name"
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then fail "carries an RPATH or RUNPATH"; fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '#include "card/quorvane_lib.h"\nint main(void) { return Quorvane_GetNumCards(); }\n' >"$tmp/c.c"
cp "$tmp/c.c" "$tmp/cxx.cpp"
gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$root" -fsyntax-only "$tmp/c.c" || fail "header is not C99"
g++ -std=c++11 -pedantic-errors -Wall -Wextra -Werror -I"$root" -fsyntax-only "$tmp/cxx.cpp" || fail "header is not C++"
echo "ABI check passed: $(wc -l <"$root/card/exports.txt") exports, needs libftd2xx.so, no RPATH/RUNPATH ($(readelf -h "$lib" | awk -F: '/Machine/ {gsub(/^ +/, "", $2); print $2}'))"
