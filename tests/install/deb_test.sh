#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# deb_test.sh SOURCE_DIR WORK VERSION DEB_VERSION CC CXX WERROR
#
# Builds the Debian packages as a packager does: a build tree of its own
# (prefix /usr, library, static archive and tools, no tests; the default build type), then
# `cpack -G DEB`. Each package is unpacked with dpkg -x into one scratch
# root and checked:
#  - its files: libquorv the library alone; libquorv-dev the public headers,
#    the static archive, quorv.pc and the CMake package; quorv-tools the
#    tools in usr/bin; each its usr/share/doc/PACKAGE/ with the licence as
#    a DEP-5 copyright file, changelog.gz (CHANGELOG.md) and
#    changelog.Debian.gz, whose latest entry is the package's version
#    DEB_VERSION (VERSION and a Debian revision);
#  - its dependencies: libquorv libc6 alone, libquorv-dev exactly this
#    libquorv, quorv-tools this libquorv and libssl3;
#  - libquorv has no maintainer scripts (only dpkg's ldconfig trigger), and
#    dpkg -r, into a scratch dpkg database and root, leaves nothing of it
#    (no "rc" state);
#  - the tools component of `cmake --install`, as docs/install.md
#    documents it, installs the five tools, which run on the
#    library installed beside them;
#  - the library's SONAME libquorv.so and NEEDED libc.so.6, quorv.pc's
#    prefix /usr; the host example of docs/host-interface.md links the
#    static archive with nothing else;
#  - the tools run from the scratch root on the library next to them.
# The packages stay in WORK/build for lintian_test.sh. (Output is taken
# whole before grep -q looks at it: grep -q stops at the first match, and a
# writer cut off by that fails the pipeline.)
set -euo pipefail
src=$1
work=$2
version=$3
debversion=$4
cc=$5
cxx=$6
werror=$7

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
rm -rf "$root" "$work/pki" "$work/host-static" "$work/dpkg" "$work/tools-prefix"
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

deb() { echo "$build/$1_${debversion}_$arch.deb"; }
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
docs() { printf "usr/share/doc/$1/%s\n" copyright changelog.gz changelog.Debian.gz; }
expect_files libquorv "$libdir/libquorv.so" $(docs libquorv)
expect_files libquorv-dev $(docs libquorv-dev) \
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
if grep -v '^usr/bin/\|^usr/share/man/man[18]/wapi-[a-z]*\.[18]\.gz$' <<<"$tools" |
   grep -v -x -F "$(docs quorv-tools)"; then
  fail "quorv-tools has files outside usr/bin, its manual pages and its documentation"
fi
echo "OK: files of libquorv, libquorv-dev, quorv-tools"

# Licence and changelogs.
for pkg in libquorv libquorv-dev quorv-tools; do
  d=$root/usr/share/doc/$pkg
  head -1 "$d/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$pkg: the copyright file is not in the DEP-5 format"
  grep -qx 'License: BSD-3-Clause' "$d/copyright" || fail "$pkg: the copyright file names no BSD-3-Clause"
  grep -qF 'Neither the name of the copyright holder' "$d/copyright" || fail "$pkg: the licence text is missing"
  latest=$(zcat "$d/changelog.Debian.gz" | sed -n '1s/^quorv (\([^)]*\)).*/\1/p')
  [ "$latest" = "$debversion" ] ||
    fail "$pkg: the latest entry of changelog.Debian.gz is '$latest', the package is $debversion (packaging/changelog.Debian.in)"
  zcat "$d/changelog.gz" | grep -q "^## \[$version\]" || fail "$pkg: changelog.gz has no entry for $version"
done
echo "OK: DEP-5 copyright file (BSD-3-Clause), changelog.gz and changelog.Debian.gz ($debversion) in each package"

# No maintainer scripts, and nothing left by dpkg -r.
control=$(dpkg-deb --ctrl-tarfile "$(deb libquorv)" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ')
[ "$control" = "control md5sums triggers " ] || fail "libquorv's control files: $control"
if [ "$(id -u)" -eq 0 ]; then
  db=$work/dpkg/admin
  mkdir -p "$db/updates" "$db/info" "$db/triggers" "$work/dpkg/root"
  touch "$db/status"
  dpkgx=(dpkg --admindir="$db" --instdir="$work/dpkg/root" --force-script-chrootless)
  "${dpkgx[@]}" --force-depends -i "$(deb libquorv)" >"$work/dpkg/log" 2>&1 ||
    fail "dpkg -i libquorv: $(cat "$work/dpkg/log")"
  "${dpkgx[@]}" -r libquorv >>"$work/dpkg/log" 2>&1 || fail "dpkg -r libquorv: $(cat "$work/dpkg/log")"
  left=$(dpkg-query --admindir="$db" -W -f='${db:Status-Abbrev}' libquorv 2>/dev/null || true)
  [ -z "$left" ] || fail "after dpkg -r, libquorv is in the state '$left'"
  left=$(cd "$work/dpkg/root" && find . ! -type d)
  [ -z "$left" ] || fail "dpkg -r left: $left"
  echo "OK: libquorv has no maintainer scripts; dpkg -r removes it completely"
else
  echo "NOTE: dpkg -r not tried (it needs root); libquorv has no maintainer scripts"
fi

# The tools component as docs/install.md documents it (this
# tree has no tests and QUORV_TOOLS=ON).
cmake --install "$build" --prefix "$work/tools-prefix" >/dev/null
cmake --install "$build" --prefix "$work/tools-prefix" --component tools >/dev/null
for t in wapi-simulate wapi-pki wapi-certcheck wapi-station wapi-ae; do
  [ -x "$work/tools-prefix/bin/$t" ] || fail "cmake --install --component tools installed no bin/$t"
done
"$work/tools-prefix/bin/wapi-simulate" --mode psk >"$work/tools-prefix.out" ||
  fail "the installed wapi-simulate failed: $(tail -5 "$work/tools-prefix.out")"
echo "OK: cmake --install --component tools installs the five tools, which run on the library beside them"

# Dependencies.
[[ "$(depends libquorv)" =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] ||
  fail "libquorv depends on '$(depends libquorv)', not on libc6 alone"
[ "$(depends libquorv-dev)" = "libquorv (= $debversion)" ] ||
  fail "libquorv-dev depends on '$(depends libquorv-dev)', not on 'libquorv (= $debversion)'"
tools_deps=$(depends quorv-tools | tr ',' '\n' | sed 's/^ *//')
grep -qx "libquorv (= $debversion)" <<<"$tools_deps" || fail "quorv-tools: no 'libquorv (= $debversion)' in '$(depends quorv-tools)'"
grep -q '^libssl3\( \|$\)' <<<"$tools_deps" || fail "quorv-tools: no libssl3 in '$(depends quorv-tools)'"
echo "OK: libquorv: $(depends libquorv); libquorv-dev: $(depends libquorv-dev); quorv-tools: $(depends quorv-tools)"

# The library and its pkg-config file.
so=$root/$libdir/libquorv.so
grep -q '(SONAME).*\[libquorv\.so\]' <<<"$(readelf -d "$so")" || fail "SONAME of the packaged library is not libquorv.so"
needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "the packaged library needs: $needed"
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/quorv.pc" || fail "quorv.pc: $(head -1 "$root/$libdir/pkgconfig/quorv.pc")"

# The static archive needs nothing but libc: a C host links it as it is.
"$src/tests/host/readme_example.sh" "$src/docs/host-interface.md" "$work/host.c"
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$root/usr/include" "$work/host.c" \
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
