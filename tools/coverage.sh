#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# coverage.sh [--corpora-only] BUILD SOURCE REPLAY=CORPUS... - clang
# source-based coverage of the library: runs the tests of BUILD (a QUORV_COVERAGE build) and each
# fuzz target's replay program over its committed seeds and the corpus its
# fuzz runs left in the build tree, merges the profiles and prints the line
# coverage of every library source file (llvm-profdata / llvm-cov of
# Debian's llvm-14). With --corpora-only the tests do not run: the figures
# are those of the fuzz corpora alone. The targets `coverage` and
# `coverage-corpora` call it. The profiles and
# the log go to BUILD/coverage; of an earlier run only the files this script
# writes there are removed.
set -eu -o pipefail
usage() {
  echo "usage: tools/coverage.sh BUILD SOURCE [REPLAY=CORPUS,...]...   (BUILD: a QUORV_COVERAGE build tree)" >&2
  echo "       tools/coverage.sh --corpora-only BUILD SOURCE [REPLAY=CORPUS,...]...   (the corpora alone, no tests)" >&2
  exit 2
}
corpora_only=0
if [ "${1:-}" = "--corpora-only" ]; then
  corpora_only=1
  shift
fi
[ $# -ge 2 ] && [ -n "$1" ] && [ -n "$2" ] || usage
[ -f "$1/CMakeCache.txt" ] || { echo "coverage: $1 is not a CMake build tree (no CMakeCache.txt)" >&2; usage; }
[ -f "$2/CMakeLists.txt" ] || { echo "coverage: $2 is not the source tree (no CMakeLists.txt)" >&2; usage; }
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
shift 2
profdata_tool=$(command -v llvm-profdata-14 || command -v llvm-profdata) || {
  echo "coverage: llvm-profdata (llvm-14) not found"; exit 1; }
cov_tool=$(command -v llvm-cov-14 || command -v llvm-cov) || {
  echo "coverage: llvm-cov (llvm-14) not found"; exit 1; }

prof=$build/coverage
mkdir -p "$prof"
find "$prof" -maxdepth 1 -type f \( -name '*.profraw' -o -name merged.profdata -o -name ctest.log \) -delete
export LLVM_PROFILE_FILE="$prof/%p-%m.profraw"

programs=("$build/tests" "$build/tools" "$build/fuzz")
if [ "$corpora_only" = 1 ]; then
  echo "== coverage: tests not run (--corpora-only)"
  programs=("$build/fuzz")
else
  echo "== coverage: tests"
  ctest --test-dir "$build" -LE 'fuzz|ct' -j"$(nproc)" >"$prof/ctest.log" 2>&1 ||
    echo "   (some tests failed, see $prof/ctest.log; the coverage is shown all the same)"
  tail -n 3 "$prof/ctest.log"
fi

echo "== coverage: fuzz corpora"
for pair in "$@"; do
  exe=${pair%%=*}
  dirs=${pair#*=}
  # shellcheck disable=SC2086
  "$exe" ${dirs//,/ }
done

"$profdata_tool" merge -sparse "$prof"/*.profraw -o "$prof/merged.profdata"

# Every program that ran: the test binaries, the tools and the replays.
objects=()
while IFS= read -r f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ]; then objects+=("$f"); fi
done < <(find "${programs[@]}" -type f -perm -u+x ! -name '*.so*' 2>/dev/null | sort)
[ ${#objects[@]} -gt 0 ] || { echo "coverage: no programs in $build (build it first)"; exit 1; }
args=()
for o in "${objects[@]:1}"; do args+=(-object "$o"); done

echo "== coverage: lines of the library, per file"
"$cov_tool" report "${objects[0]}" "${args[@]}" -instr-profile "$prof/merged.profdata" \
  "$src/host" "$src/wai" "$src/crypto" "$src/ecc" "$src/cert"
echo "   HTML: $cov_tool show -format=html -output-dir=$prof/html -instr-profile $prof/merged.profdata ${objects[0]} ..."
