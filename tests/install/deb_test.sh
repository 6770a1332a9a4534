#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# deb_test.sh SOURCE_DIR WORK VERSION CC CXX WERROR
#
# Builds the Debian packages as a packager does: a build tree of its own
# (prefix /usr, library, static archive and tools, no tests; the default build type), then
# `cpack -G DEB`. Each package is unpacked with dpkg -x into one scratch
# root and checked:
#  - its files: libquorv the library alone; libquorv-dev the public headers,
#    the static archive, quorv.pc and the CMake package; quorv-tools the
#    tools in usr/bin;
#  - its dependencies: libquorv libc6 alone, libquorv-dev exactly this
#    libquorv, quorv-tools this libquorv and libssl3;
#  - the library's SONAME libquorv.so and NEEDED libc.so.6, quorv.pc's
#    prefix /usr; a C host links the static archive with nothing else;
#  - the tools run from the scratch root on the library next to them.
# The packages stay in WORK/build for lintian_test.sh. (Output is taken
# whole before grep -q looks at it: grep -q stops at the first match, and a
# writer cut off by that fails the pipeline.)
set -euo pipefail
src=$1
work=$2
version=$3
cc=$4
cxx=$5
werror=$6

for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian package dpkg-dev)"
    exit 77
  fi
done

fail() {
  echo "FAIL: $*"
  exit 1
}

build=$work/build
root=$work/root
log=$work/build.log
mkdir -p "$work"
rm -rf "$root" "$work/pki" "$work/host-static"
rm -f "$build"/*.deb
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
{
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUORV_TESTS=OFF -DQUORV_TOOLS=ON -DQUORV_BENCH=OFF -DQUORV_INSTALL_STATIC=ON \
    -DQUORV_WERROR="$werror" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" &&
    cmake --build "$build" -j"$jobs" &&
    (cd "$build" && cpack -G DEB)
} >"$log" 2>&1 || fail "packaging failed:
$(tail -40 "$log")"

ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
libdir=usr/lib/$ma

deb() { echo "$build/$1_${version}_$arch.deb"; }
files() { dpkg-deb --fsys-tarfile "$(deb "$1")" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort; }
depends() { dpkg-deb -f "$(deb "$1")" Depends; }

for pkg in libquorv libquorv-dev quorv-tools; do
  [ -f "$(deb $pkg)" ] || fail "no package $(basename "$(deb $pkg)"); cpack made: $(cd "$build" && ls ./*.deb)"
  dpkg -x "$(deb $pkg)" "$root"
done

# Files.
expect_files() {  # expect_files PACKAGE FILE...
  local pkg=$1
  shift
  local want
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [ "$(files "$pkg")" != "$want" ]; then
    echo "FAIL: files of $pkg (- expected, + packaged):"
    diff <(echo "$want") <(files "$pkg") || true
    exit 1
  fi
}
expect_files libquorv "$libdir/libquorv.so"
expect_files libquorv-dev \
  usr/include/quorv/host/quorv.h usr/include/quorv/base/quorv_base.h \
  usr/include/quorv/crypto/quorv_crypto.h \
  usr/include/quorv/ecc/quorv_ecc.h usr/include/quorv/cert/quorv_cert.h \
  usr/include/quorv/wai/quorv_wai.h \
  "$libdir/libquorv.a" "$libdir/pkgconfig/quorv.pc" \
  "$libdir/cmake/quorv/quorvConfig.cmake" "$libdir/cmake/quorv/quorvConfigVersion.cmake" \
  "$libdir/cmake/quorv/quorvTargets.cmake" "$libdir/cmake/quorv/quorvTargets-relwithdebinfo.cmake" \
  usr/share/man/man3/libquorv.3.gz
tools=$(files quorv-tools)
for t in wapi-simulate wapi-pki wapi-certcheck wapi-station wapi-ae; do
  grep -qx "usr/bin/$t" <<<"$tools" || fail "quorv-tools lacks usr/bin/$t"
done
# (Their manual pages: man/man_test.sh checks them.)
if grep -v '^usr/bin/\|^usr/share/man/man[18]/wapi-[a-z]*\.[18]\.gz$' <<<"$tools"; then
  fail "quorv-tools has files outside usr/bin and its manual pages"
fi
echo "OK: files of libquorv, libquorv-dev, quorv-tools"

# Dependencies.
[[ "$(depends libquorv)" =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] ||
  fail "libquorv depends on '$(depends libquorv)', not on libc6 alone"
[ "$(depends libquorv-dev)" = "libquorv (= $version)" ] ||
  fail "libquorv-dev depends on '$(depends libquorv-dev)', not on 'libquorv (= $version)'"
tools_deps=$(depends quorv-tools | tr ',' '\n' | sed 's/^ *//')
grep -qx "libquorv (= $version)" <<<"$tools_deps" || fail "quorv-tools: no 'libquorv (= $version)' in '$(depends quorv-tools)'"
grep -q '^libssl3\( \|$\)' <<<"$tools_deps" || fail "quorv-tools: no libssl3 in '$(depends quorv-tools)'"
echo "OK: libquorv: $(depends libquorv); libquorv-dev: $(depends libquorv-dev); quorv-tools: $(depends quorv-tools)"

# The library and its pkg-config file.
so=$root/$libdir/libquorv.so
grep -q '(SONAME).*\[libquorv\.so\]' <<<"$(readelf -d "$so")" || fail "SONAME of the packaged library is not libquorv.so"
needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "the packaged library needs: $needed"
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/quorv.pc" || fail "quorv.pc: $(head -1 "$root/$libdir/pkgconfig/quorv.pc")"

# The static archive needs nothing but libc: a C host links it as it is.
cp "$src/tests/host/c_api_test.c" "$work/host.c"
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$root/usr/include/quorv" "$work/host.c" \
  "$root/$libdir/libquorv.a" -o "$work/host-static" || fail "a C host does not link libquorv.a alone"
"$work/host-static" >"$work/host-static.out" || fail "the host linked with libquorv.a failed"
echo "OK: a C host links libquorv.a with nothing else and runs"

# The tools, from the scratch root, on the library unpacked beside them.
loaded=$(ldd "$root/usr/bin/wapi-certcheck" | sed -n 's/^[[:space:]]*libquorv\.so => \(.*\) (0x.*/\1/p')
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$so")" ] ||
  fail "wapi-certcheck does not load $so: $(ldd "$root/usr/bin/wapi-certcheck")"
"$root/usr/bin/wapi-pki" -o "$work/pki" >/dev/null
grep -qF "OK: the credentials load" <<<"$("$root/usr/bin/wapi-certcheck" "$work/pki/asu.pem" "$work/pki/user.pem")" ||
  fail "wapi-certcheck from the package rejects the PKI of wapi-pki"
"$root/usr/bin/wapi-simulate" --mode psk >"$work/simulate.out" || fail "wapi-simulate from the package failed"
echo "OK: the packaged tools run on the packaged library"
