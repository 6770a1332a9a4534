#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# hardening_test.sh OPTIMISED PROCESSOR CC OBJECTS FILE... - the hardening of
# cmake/QuorvHardening.cmake, seen in the built files (the library and the
# tools, FILE...) with readelf ($READELF, the target's), and with
# hardening-check (Debian package devscripts) where it is installed and the
# files are this machine's:
#  - full RELRO: a GNU_RELRO segment and BIND_NOW;
#  - no executable stack (GNU_STACK without X);
#  - the stack protector (__stack_chk_fail) in every file;
#  - with OPTIMISED=1, libc's checked functions (__*_chk) in every file;
#  - programs built as PIE (ELF type DYN);
#  - x86-64: OBJECTS, the library's compiled units (separated by colons),
#    marked for IBT and SHSTK (-fcf-protection=full); aarch64: marked for BTI and PAC
#    (-mbranch-protection=standard). A linked file keeps the mark only when
#    every input has it, the C library's start files (crti.o of CC)
#    included; where they lack it (Debian 12), the linked files cannot carry
#    it and the control-flow check of hardening-check is left out, with the
#    reason.
set -euo pipefail
optimised=$1
processor=$2
cc=$3
IFS=: read -r -a objects <<<"$4"
shift 4
readelf=${READELF:-readelf}

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for f in "$@"; do
  name=$(basename "$f")
  [ -f "$f" ] || { fail "$f does not exist"; continue; }
  segments=$("$readelf" -lW "$f")
  dynamic=$("$readelf" -dW "$f")
  symbols=$("$readelf" -sW --dyn-syms "$f")
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$name: no GNU_RELRO segment"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name: not linked with -z now"
  stack=$(grep 'GNU_STACK' <<<"$segments" || true)
  [ -n "$stack" ] || fail "$name: no GNU_STACK segment"
  if grep -Eq 'RWE|  E ' <<<"$stack"; then fail "$name: executable stack: $stack"; fi
  grep -q 'UND __stack_chk_fail' <<<"$symbols" || fail "$name: no stack protector (__stack_chk_fail)"
  if [ "$optimised" = 1 ]; then
    grep -Eq 'UND __[a-z0-9_]+_chk(@|$| )' <<<"$symbols" ||
      fail "$name: no checked libc function (-D_FORTIFY_SOURCE=2)"
  fi
  if [[ "$name" != *.so* ]]; then
    grep -Eq 'Type:[[:space:]]+DYN' <<<"$("$readelf" -hW "$f")" || fail "$name: not a PIE"
  fi
done

cf_mark=""
case "$processor" in
  x86_64|AMD64|amd64) cf_mark='x86 feature: IBT, SHSTK' ;;
  aarch64|arm64|ARM64) cf_mark='AArch64 feature: BTI, PAC' ;;
esac
cf_in_files=0
if [ -n "$cf_mark" ]; then
  for o in "${objects[@]}"; do
    grep -qF "$cf_mark" <<<"$("$readelf" -nW "$o")" || fail "$(basename "$o") is not marked '$cf_mark'"
  done
  crti=$("$cc" -print-file-name=crti.o)
  if grep -qF "$cf_mark" <<<"$("$readelf" -nW "$crti" 2>/dev/null)"; then
    cf_in_files=1
    for f in "$@"; do
      grep -qF "$cf_mark" <<<"$("$readelf" -nW "$f")" || fail "$(basename "$f") is not marked '$cf_mark'"
    done
    echo "OK: ${#objects[@]} compiled units and the linked files marked '$cf_mark'"
  else
    echo "NOTE: ${#objects[@]} compiled units marked '$cf_mark'; the C library's start files ($crti) are not, so no linked file can be"
  fi
fi

if [ "$status" -eq 0 ]; then
  echo "OK: $# files: full RELRO, no executable stack, stack protector$([ "$optimised" = 1 ] && echo ', checked libc functions'), PIE programs"
fi

if command -v hardening-check >/dev/null && [ -z "${QUORV_EMULATOR:-}" ]; then
  options=()
  [ "$optimised" = 1 ] || options+=(--nofortify)
  [ "$cf_in_files" = 1 ] || options+=(--nocfprotection)
  if ! hardening-check "${options[@]}" "$@"; then
    fail "hardening-check ${options[*]}"
  fi
else
  echo "NOTE: hardening-check not run ($(command -v hardening-check >/dev/null && echo 'files of another architecture' || echo 'not installed: Debian package devscripts'))"
fi
exit $status
