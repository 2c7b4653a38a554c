#!/usr/bin/env bash
# Checks a built libquorvane_lib_dll64.so: it defines and exports exactly the
# names in card/exports.txt, needs libftd2xx.so, carries no RPATH or
# RUNPATH, reaches none of its own exports through the dynamic symbol table;
# and the header compiles as C99 and as C++.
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

# A call through the PLT, or any dynamic relocation, that names one of the
# library's own exports would land in a host's or a shim's definition of
# that name instead of the library's.
machine=$(readelf -h "$lib" | awk -F: '/Machine/ {gsub(/^ +/, "", $2); print $2}')
case $machine in
  *X86-64) objdump=objdump ;;
  AArch64) objdump=aarch64-linux-gnu-objdump ;;
  *) fail "no objdump known for machine '$machine'" ;;
esac
command -v "$objdump" >/dev/null || fail "$objdump not found (scripts/install-deps.sh installs it)"
exports_pattern=$(paste -sd'|' "$root/card/exports.txt")
# Instruction lines that name a PLT entry, each with the function it sits in.
plt_refs=$("$objdump" -d -C --no-show-raw-insn "$lib" |
  awk '/^[0-9a-f]+ <.+>:$/ {fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next}
       /<[^<>]+@plt>$/ {sub(/^[ \t]+/, ""); gsub(/\t/, " "); print "  in " fn ": " $0}')
[ -n "$plt_refs" ] || fail "$objdump shows no call through the PLT at all; its output is not understood"
self_calls=$(grep -E "<($exports_pattern)@plt>$" <<<"$plt_refs" || true)
if [ -n "$self_calls" ]; then
  echo "$self_calls" >&2
  fail "calls its own exports through the PLT ($(wc -l <<<"$self_calls") above); link with -Bsymbolic-functions"
fi
self_relocs=$(readelf -rW "$lib" | awk '$5 != "" {print $5}' | sed 's/@.*//' | grep -xE "$exports_pattern" || true)
if [ -n "$self_relocs" ]; then
  sort <<<"$self_relocs" | uniq -c >&2
  fail "has dynamic relocations against its own exports (above)"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '#include "card/quorvane_lib.h"\nint main(void) { return Quorvane_GetNumCards(); }\n' >"$tmp/c.c"
cp "$tmp/c.c" "$tmp/cxx.cpp"
gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$root" -fsyntax-only "$tmp/c.c" || fail "header is not C99"
g++ -std=c++11 -pedantic-errors -Wall -Wextra -Werror -I"$root" -fsyntax-only "$tmp/cxx.cpp" || fail "header is not C++"
echo "ABI check passed: $(wc -l <"$root/card/exports.txt") exports, needs libftd2xx.so, no RPATH/RUNPATH, no call of its own exports through the PLT ($machine)"
