#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# cross-test.sh ARCH - builds the library, its tests and tools for ARCH
# (aarch64, armhf or s390x) with Debian's cross compiler and runs the whole
# CTest suite under qemu-user, in build-cross-ARCH.
#
# The toolchain file cmake/toolchains/ARCH.cmake sets qemu as CMake's
# CMAKE_CROSSCOMPILING_EMULATOR: CTest runs the test programs through it,
# and the script tests get it in QUORV_EMULATOR and run target programs
# through it too. Benchmarks are built when the target's libbenchmark is
# installed. The cross builds have no sanitizers (LeakSanitizer does not
# run under qemu); tools/test.sh covers them natively.
#
# What is missing is installed from Debian: the cross compiler, qemu-user
# and, for aarch64 and armhf, the target's libssl-dev and libgtest-dev as
# multiarch packages (dpkg --add-architecture). s390x's OpenSSL is not
# installed beside the host's: its .deb files (apt-get download) are
# unpacked with dpkg-deb -x into build-cross-s390x/sysroot. When that
# sysroot cannot be built the script says why and exits with 77 (skipped).
#
# libssl: a multiarch libssl-dev:ARCH must have exactly the version of the
# host's libssl-dev, and apt offers only the newest of Debian 12's OpenSSL
# 3.0 series for the target. The script ACCEPTS the upgrade of the host's
# libssl that follows (it installs libssl-dev for the host and the target
# together, and says so when the host's version changes). Pinning the old
# version fails as soon as Debian's archive has moved past it, while the
# newer one is the same 3.0 series with Debian's fixes, and the tests use
# OpenSSL only as an oracle through its stable interface.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
arch=${1:-}

case "$arch" in
  aarch64) deb=arm64 triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  armhf) deb=armhf triple=arm-linux-gnueabihf qemu=qemu-arm ;;
  s390x) deb=s390x triple=s390x-linux-gnu qemu=qemu-s390x ;;
  *)
    echo "usage: tools/cross-test.sh aarch64|armhf|s390x" >&2
    exit 2
    ;;
esac
build=$root/build-cross-$arch
say() { echo "== cross-test $arch: $*"; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# Other apt runs on the machine are waited for, not failed on.
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }
updated=0
apt_update() {
  [ $updated -eq 1 ] && return 0
  say "apt-get update"
  apt_get update -qq
  updated=1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# available PKG - true when Debian offers PKG (NAME or NAME:ARCH).
available() { apt-cache show --no-all-versions "$1" >/dev/null 2>&1; }
# install PKG... - installs the packages that are not installed yet; a
# package that Debian does not offer is named and ends the script.
install() {
  local need=() pkg
  for pkg in "$@"; do installed "$pkg" || need+=("$pkg"); done
  [ ${#need[@]} -eq 0 ] && return 0
  apt_update
  for pkg in "${need[@]}"; do
    if ! available "$pkg"; then
      echo "cross-test $arch: Debian offers no package $pkg; it is needed for the $arch build" >&2
      exit 1
    fi
  done
  say "installing ${need[*]}"
  apt_get install -y -qq "${need[@]}"
}
add_arch() {
  if ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx "$deb"; then
    say "dpkg --add-architecture $deb"
    $SUDO dpkg --add-architecture "$deb"
    updated=0
    apt_update
  fi
}
ssl_version() { dpkg-query -W -f='${Version}' "libssl-dev:$(dpkg --print-architecture)" 2>/dev/null || true; }

install cmake "g++-$triple" qemu-user tshark
mkdir -p "$build"
sysroot_args=()
if [ "$arch" = s390x ]; then
  # The sysroot holds OpenSSL and GoogleTest of the target; the cross
  # compiler's packages provide the C library and the C++ run-time.
  sysroot=$build/sysroot
  stamp=$sysroot/.complete
  if [ ! -f "$stamp" ]; then
    add_arch
    debs=$build/debs
    rm -rf "$debs" "$sysroot"
    mkdir -p "$debs" "$sysroot"
    for pkg in libssl3 libssl-dev libgtest-dev; do
      if ! (cd "$debs" && apt-get download -qq "$pkg:$deb" >/dev/null 2>&1); then
        echo "cross-test $arch: SKIPPED: apt-get download $pkg:$deb failed, so no sysroot for $arch"
        exit 77
      fi
    done
    for f in "$debs"/*.deb; do dpkg-deb -x "$f" "$sysroot"; done
    touch "$stamp"
    say "sysroot from $(cd "$debs" && ls -- *.deb | tr '\n' ' ')"
  fi
  sysroot_args=(-DQUORV_SYSROOT="$sysroot")
else
  before=$(ssl_version)
  if ! installed "libssl-dev:$deb" || ! installed "libgtest-dev:$deb"; then
    add_arch
    # The host's libssl-dev goes along, so that both have the same version.
    install libssl-dev "libssl-dev:$deb" "libgtest-dev:$deb"
  fi
  after=$(ssl_version)
  [ "$before" != "$after" ] && say "host libssl-dev upgraded from $before to $after (accepted, see above)"
fi

bench=OFF
if [ -e "/usr/lib/$triple/libbenchmark.a" ] || [ -e "/usr/lib/$triple/libbenchmark.so" ]; then bench=ON; fi

say "configure and build (benchmarks $bench)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON -DQUORV_BENCH=$bench \
  "${sysroot_args[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
say "tests under $qemu"
rc=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE fuzz | tee "$build/ctest.out" || rc=$?
tools/ctest-skipped.sh "$build" "$build/ctest.out" || true
[ "$rc" -eq 0 ] || exit "$rc"
say "all tests passed (${SECONDS} s)"
