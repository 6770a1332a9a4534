#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what is missing from Debian's packages, builds, and runs every
# test through CTest: a normal build, the ECC tests once more in a build
# without 128-bit integers, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the secret-taint
# tests under valgrind's memcheck, then a short fuzz run. After each CTest
# run it names every skipped test with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

need=()
for pkg in cmake g++ clang libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl \
           libclang-rt-14-dev tshark binutils valgrind pkg-config dpkg-dev lintian iproute2 \
           devscripts abigail-tools libnl-3-dev libnl-genl-3-dev libnl-route-3-dev python3 \
           man-db mandoc qemu-system-x86 busybox-static cpio kmod iw libdbus-1-dev dbus-daemon \
           libglib2.0-bin; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# run_ctest BUILD ARGS... - ctest in BUILD; then every skipped test with
# the reason it gave. The status is ctest's.
run_ctest() {
  local build=$1 out rc=0
  shift
  out=$(mktemp)
  ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" | tee "$out" || rc=$?
  tools/ctest-skipped.sh "$build" "$out" || true
  rm -f "$out"
  return $rc
}

echo "== build (g++)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests (g++)"
run_ctest build -LE fuzz

echo "== ECC tests (g++, limb arithmetic without 128-bit integers, as on 32-bit targets)"
cmake -S . -B build-noint128 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_NO_INT128=ON \
  -DQUORV_BENCH=OFF -DQUORV_WERROR=ON >/dev/null
cmake --build build-noint128 -j"$jobs"
run_ctest build-noint128 -L ecc

echo "== build (clang, AddressSanitizer + UndefinedBehaviorSanitizer, allocation-failure hook)"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORV_SANITIZE=ON \
  -DQUORV_ALLOC_FAULTS=ON -DQUORV_BENCH=OFF -DQUORV_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests (sanitizers)"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest build-asan -LE fuzz

echo "== build (secret-taint: secrets marked undefined for valgrind memcheck)"
cmake -S . -B build-ct -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_CT_TAINT=ON \
  -DQUORV_BENCH=OFF -DQUORV_FUZZ=OFF -DQUORV_WERROR=ON >/dev/null
cmake --build build-ct -j"$jobs" --target ct_tests
echo "== secret-taint tests (valgrind memcheck)"
run_ctest build-ct -L ct

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz smoke run (libFuzzer, ASan + UBSan)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_SANITIZE=ON \
    -DQUORV_FUZZ=ON -DQUORV_BENCH=OFF -DQUORV_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  run_ctest build-fuzz -L fuzz
fi
echo "== all tests passed"
