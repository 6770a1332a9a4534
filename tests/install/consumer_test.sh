#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# consumer_test.sh BUILD_DIR SOURCE_DIR WORK VERSION CC CXX
#
# Installs the build tree into a prefix with a space in its path and uses it
# as a host project would:
#  - every header is under include/quorv/ and compiles alone (C11 and
#    C++17, -pedantic) as <quorv/...> with nothing but the prefix's include/
#    on the include path, which is all that pkg-config's Cflags add;
#  - QUORV_VERSION_STRING, `pkg-config --modversion quorv` and the version
#    of the CMake package are VERSION, the project's version;
#  - the host example (taken from docs/host-interface.md, away from the source
#    tree) builds with `pkg-config --cflags --libs quorv` and with
#    find_package(quorv), and each binary runs on the installed libquorv.so;
#  - find_package(quorv 99) fails with CMake's version message.
# (Output is taken whole before grep -q looks at it: grep -q stops at the
# first match, and a writer cut off by that fails the pipeline.)
set -euo pipefail
build=$1
src=$2
work=$3
version=$4
cc=$5
cxx=$6

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
prefix="$work/quorv prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

so=$(find "$prefix" -name libquorv.so -print -quit)
pc=$(find "$prefix" -name quorv.pc -print -quit)
[ -n "$so" ] || fail "no libquorv.so under $prefix"
[ -n "$pc" ] || fail "no quorv.pc under $prefix"
lib=$(dirname "$so")
inc="$prefix/include"

# Headers: all under include/quorv/, each one complete on its own.
stray=$(find "$inc" -name '*.h' ! -path "$inc/quorv/*")
[ -z "$stray" ] || fail "headers outside include/quorv: $stray"
headers=$(cd "$inc" && find quorv -name '*.h' | LC_ALL=C sort)
grep -qx 'quorv/host/quorv.h' <<<"$headers" || fail "quorv/host/quorv.h is not installed"
for h in $headers; do
  printf '#include <%s>\nint main(void) { return 0; }\n' "$h" >"$work/one.c"
  "$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$inc" -c "$work/one.c" -o "$work/one.o" ||
    fail "$h does not compile alone as C11"
  "$cxx" -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror -I"$inc" -c "$work/one.c" -o "$work/one.o" ||
    fail "$h does not compile alone as C++17"
done
echo "OK: $(wc -w <<<"$headers") installed headers compile alone: $(echo $headers)"

# One version everywhere.
printf '#include <stdio.h>\n#include <quorv/host/quorv.h>\nint main(void) { puts(QUORV_VERSION_STRING); return 0; }\n' \
  >"$work/version.c"
"$cc" -std=c11 -I"$inc" "$work/version.c" -o "$work/version"
[ "$("$work/version")" = "$version" ] ||
  fail "QUORV_VERSION_STRING is \"$("$work/version")\", the project's version is $version"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
[ "$(pkg-config --modversion quorv)" = "$version" ] || fail "quorv.pc says $(pkg-config --modversion quorv)"
# Only the prefix's include/ on the include path: no folder of the
# library's (host/, base/, crypto/ ...) reaches the host's.
# (pkg-config escapes the space for the shell, which reads it back here.)
eval "set -- $(pkg-config --cflags quorv)"
[ $# -eq 1 ] && [ "$1" = "-I$inc" ] || fail "quorv.pc's Cflags are '$*', not -I of $inc"
# libc is the only dependency, so the file names none.
if grep -E '^(Requires|Libs\.private)' "$pc"; then
  fail "quorv.pc names dependencies"
fi

# The host example, away from the source tree's headers.
"$src/tests/host/readme_example.sh" "$src/docs/host-interface.md" "$work/host.c"
cflags=(-std=c11 -pedantic -Wall -Wextra -Werror)

# Route 1: pkg-config. Its output escapes the space for the shell, which
# reads it here as it would in a make recipe.
eval "set -- $(pkg-config --cflags --libs quorv)"
"$cc" "${cflags[@]}" "$work/host.c" -o "$work/host-pkgconfig" "$@"
grep -qF "libquorv.so => $lib/libquorv.so" <<<"$(LD_LIBRARY_PATH=$lib ldd "$work/host-pkgconfig")" ||
  fail "the pkg-config build does not load $lib/libquorv.so"
LD_LIBRARY_PATH=$lib "$work/host-pkgconfig" >"$work/host-pkgconfig.out" ||
  fail "the pkg-config build failed: $(cat "$work/host-pkgconfig.out")"
echo "OK: built with pkg-config and run"

# Route 2: find_package(quorv) in a small CMake project.
consumer=(-S "$src/tests/install/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$work/host.c"
          -DCMAKE_C_COMPILER="$cc")
cmake "${consumer[@]}" -B "$work/cmake-build" >"$work/cmake.log" 2>&1 ||
  fail "find_package(quorv): $(cat "$work/cmake.log")"
grep -qF -- "-- quorv $version from $prefix/" "$work/cmake.log" ||
  fail "find_package(quorv) did not find version $version in the prefix: $(grep quorv "$work/cmake.log")"
cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1 || fail "$(cat "$work/cmake.log")"
grep -qF "libquorv.so => $lib/libquorv.so" <<<"$(ldd "$work/cmake-build/host")" ||
  fail "the CMake build does not load $lib/libquorv.so"
"$work/cmake-build/host" >"$work/host-cmake.out" || fail "the CMake build failed: $(cat "$work/host-cmake.out")"
echo "OK: built with find_package(quorv) and run"

# A version the package cannot serve.
if cmake "${consumer[@]}" -B "$work/cmake-99" -DQUORV_WANT_VERSION=99 >"$work/cmake-99.log" 2>&1; then
  fail "find_package(quorv 99) succeeded"
fi
# (CMake wraps its message; the words are compared with the lines joined.)
grep -qF 'compatible with requested version "99"' <<<"$(tr -s ' \n' '  ' <"$work/cmake-99.log")" &&
  grep -qF "version: $version" "$work/cmake-99.log" ||
  fail "find_package(quorv 99) failed without the version message: $(cat "$work/cmake-99.log")"
echo "OK: find_package(quorv 99) is refused: $(grep -F 'version: ' "$work/cmake-99.log" | sed 's/^ *//')"
