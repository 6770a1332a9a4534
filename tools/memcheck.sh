#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# memcheck.sh BUILD - runs every test program of BUILD (a build without
# sanitizers) under valgrind's memcheck, six at a time: any error, and any
# definite or indirect leak, fails it. The target `memcheck` calls it.
# The reports go to BUILD/memcheck; of an earlier run only the files this
# script writes there are removed.
set -eu -o pipefail
usage() { echo "usage: tools/memcheck.sh BUILD   (a CMake build tree, built without sanitizers)" >&2; exit 2; }
[ $# -eq 1 ] && [ -n "$1" ] || usage
[ -f "$1/CMakeCache.txt" ] || { echo "memcheck: $1 is not a CMake build tree (no CMakeCache.txt)" >&2; usage; }
build=$(cd "$1" && pwd)
command -v valgrind >/dev/null || { echo "memcheck: valgrind not installed"; exit 77; }
logs=$build/memcheck
mkdir -p "$logs"
find "$logs" -maxdepth 1 -type f \( -name '*_test.log' -o -name summary.txt \) -delete
find "$build/tests" -type f -perm -u+x -name '*_test' | sort |
  xargs -P 6 -I{} sh -c '
    n=$(basename "$1"); t0=$(date +%s)
    valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --track-origins=yes --num-callers=30 "$1" >"$2/$n.log" 2>&1
    echo "$n rc=$? $(( $(date +%s) - t0 ))s"' _ {} "$logs" | sort | tee "$logs/summary.txt"
if grep -qv ' rc=0 ' "$logs/summary.txt"; then
  echo "memcheck: reports in $logs (the programs without rc=0 above)"
  exit 1
fi
echo "memcheck: every test program ran clean"
