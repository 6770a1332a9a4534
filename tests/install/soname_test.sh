#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# soname_test.sh SOURCE_DIR WORK CC CXX - the distributions' form of the
# library (QUORV_VERSIONED_SONAME=ON), in a build tree of its own (the
# library alone):
#  - the SONAME is libquorv.so.1, and the exported names are those of the
#    export lists, each in its version node (QUORV_1 for the exports.txt
#    lists; tests/host/exports_test.sh);
#  - the runtime component installs the file libquorv.so.1 alone, the dev
#    component the link libquorv.so -> libquorv.so.1;
#  - a host linked with -lquorv needs libquorv.so.1 and runs on it;
#  - the tools component of this tree without tools stops with the advice
#    to configure with -DQUORV_TOOLS=ON.
set -euo pipefail
src=$1
work=$2
cc=$3
cxx=$4

fail() {
  echo "FAIL: $*"
  exit 1
}

build=$work/build
log=$work/build.log
rm -rf -- "${work:?}/runtime" "$work/full" "$work/tools"
mkdir -p "$work"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
{
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_VERSIONED_SONAME=ON \
    -DQUORV_TESTS=OFF -DQUORV_TOOLS=OFF -DQUORV_BENCH=OFF -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" &&
    cmake --build "$build" -j"$jobs" --target quorv
} >"$log" 2>&1 || fail "build failed:
$(tail -40 "$log")"

so=$build/libquorv.so.1
[ -f "$so" ] && [ ! -L "$so" ] || fail "the build made no file libquorv.so.1: $(cd "$build" && ls libquorv*)"
grep -q '(SONAME).*\[libquorv\.so\.1\]' <<<"$(readelf -d "$so")" ||
  fail "SONAME: $(readelf -d "$so" | grep SONAME)"
"$src/tests/host/exports_test.sh" "$so" "$src" 1 QUORV_1 || fail "exported names of libquorv.so.1"

cmake --install "$build" --prefix "$work/runtime" --component runtime >/dev/null
runtime=$(cd "$work/runtime" && find lib ! -type d | LC_ALL=C sort)
[ "$runtime" = "lib/libquorv.so.1" ] || fail "the runtime component installs: $runtime"
[ -f "$work/runtime/share/doc/libquorv1/copyright" ] ||
  fail "the runtime component has no share/doc/libquorv1/copyright: $(cd "$work/runtime" && find share)"
cmake --install "$build" --prefix "$work/full" >/dev/null
link=$work/full/lib/libquorv.so
[ -L "$link" ] && [ "$(readlink "$link")" = "libquorv.so.1" ] ||
  fail "libquorv.so is not the link to libquorv.so.1: $(ls -l "$work/full/lib")"
echo "OK: SONAME libquorv.so.1, runtime: libquorv.so.1, dev: libquorv.so -> libquorv.so.1"

printf '#include <quorv/host/quorv.h>\nint main(void) { return wapi_get_log_level() == 3 ? 0 : 1; }\n' >"$work/host.c"
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$work/full/include" "$work/host.c" \
  -L"$work/full/lib" -lquorv -o "$work/host"
needed=$(readelf -d "$work/host" | sed -n 's/.*(NEEDED).*\[\(libquorv[^]]*\)\]/\1/p')
[ "$needed" = "libquorv.so.1" ] || fail "a host linked with -lquorv needs '$needed'"
LD_LIBRARY_PATH=$work/full/lib "$work/host" || fail "the host does not run on libquorv.so.1"
echo "OK: a host linked with -lquorv needs libquorv.so.1 and runs"

if cmake --install "$build" --prefix "$work/tools" --component tools >"$work/tools.log" 2>&1; then
  fail "cmake --install --component tools succeeded in a tree without tools"
fi
grep -qF -- "-DQUORV_TOOLS=ON" "$work/tools.log" || fail "the tools component failed without the advice: $(cat "$work/tools.log")"
echo "OK: the tools component of a tree without tools says: $(grep -F -- -DQUORV_TOOLS=ON "$work/tools.log" | sed 's/^ *//')"
