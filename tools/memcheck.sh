#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# memcheck.sh BUILD - runs every test program of BUILD (a build without
# sanitizers) under valgrind's memcheck, six at a time: any error, and any
# definite or indirect leak, fails it. The target `memcheck` calls it.
set -uo pipefail
build=$(cd "$1" && pwd)
command -v valgrind >/dev/null || { echo "memcheck: valgrind not installed"; exit 77; }
logs=$build/memcheck
rm -rf "$logs"
mkdir -p "$logs"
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
