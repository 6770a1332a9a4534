#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ctest_skipped_test.sh SRC - tools/ctest-skipped.sh names each skipped test
# with its reason, from a LastTest.log as ctest writes it: a script test
# whose own line says why, and a parameterised GoogleTest case, which the
# log names with its "  # GetParam() = ..." and whose reason is the message
# under "FILE:LINE: Skipped" (not the "[  SKIPPED ]" summary line).
set -eu -o pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
cat >"$work/Testing/Temporary/LastTest.log" <<'LOG'
3/9 Testing: link_psk_netem
3/9 Test: link_psk_netem
Output:
----------------------------------------------------------
link test skipped: netem is not available in this kernel
<end of output>
Test time =   0.05 sec
7/9 Testing: Path/Sha256.Fips180Examples/Accelerated  # GetParam() = 4-byte object <01-00 00-00>
7/9 Test: Path/Sha256.Fips180Examples/Accelerated  # GetParam() = 4-byte object <01-00 00-00>
Output:
----------------------------------------------------------
[ RUN      ] Path/Sha256.Fips180Examples/Accelerated
tests/crypto/sha256_test.cc:25: Skipped
this CPU has no SHA-256 instructions

[  SKIPPED ] Path/Sha256.Fips180Examples/Accelerated (0 ms)
[  SKIPPED ] 1 test, listed below:
<end of output>
LOG
printf '%s\n' 'The following tests did not run:' \
  '	  3 - link_psk_netem (Skipped)' \
  '	  7 - Path/Sha256.Fips180Examples/Accelerated (Skipped)' >"$work/ctest.out"
got=$("$src/tools/ctest-skipped.sh" "$work" "$work/ctest.out")
want='== skipped: 2 test(s)
   link_psk_netem: link test skipped: netem is not available in this kernel
   Path/Sha256.Fips180Examples/Accelerated: this CPU has no SHA-256 instructions'
if [ "$got" != "$want" ]; then
  printf 'FAIL: ctest-skipped.sh printed\n%s\nwanted\n%s\n' "$got" "$want" >&2
  exit 1
fi
echo "ok: both skipped tests named with their reasons"
