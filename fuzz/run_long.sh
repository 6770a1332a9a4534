#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# run_long.sh LIST OUT MINUTES WORKERS - runs every fuzz target of LIST
# (lines of name, program, corpus, seeds, options, tab-separated; written
# by fuzz/CMakeLists.txt) at once, each for MINUTES minutes with WORKERS
# libFuzzer workers (-fork), going on past findings. New inputs go to each
# target's corpus in the build tree; logs and findings (crash-*, timeout-*,
# oom-*, leak-*) to OUT/NAME/. Prints per target the executions, the
# coverage reached and the findings; exits 1 when there is any finding.
set -eu
list=$1
out=$2
minutes=$3
workers=$4
seconds=$((minutes * 60))
tab=$(printf '\t')
mkdir -p "$out"

pids=""
while IFS="$tab" read -r name exe corpus seeds options; do
  [ -n "$name" ] || continue
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir" "$corpus"
  echo "fuzz-long: $name for $minutes min with $workers workers"
  # shellcheck disable=SC2086
  (cd "$dir" && exec "$exe" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" $options -artifact_prefix="$dir/" "$corpus" "$seeds" \
     >"$dir/log" 2>&1) &
  pids="$pids $!"
done <"$list"

status=0
for p in $pids; do wait "$p" || true; done

printf '%-14s %14s %8s %8s %9s\n' target execs cov ft findings
while IFS="$tab" read -r name exe corpus seeds options; do
  [ -n "$name" ] || continue
  dir=$out/$name
  # The last status line of the fork mode: "#EXECS: cov: N ft: N corp: ...".
  last=$(grep -E '^#[0-9]+: cov: ' "$dir/log" | tail -n 1 || true)
  execs=$(printf '%s' "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  cov=$(printf '%s' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(printf '%s' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
             -o -name 'leak-*' \) | wc -l)
  printf '%-14s %14s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$findings"
  [ "$findings" -eq 0 ] || status=1
  # A target that never reported a status line did not run: a failure too.
  [ -n "$last" ] || { echo "  $name: no status line in $dir/log (it did not run)"; status=1; }
done <"$list"
echo "logs and findings: $out/NAME/"
exit "$status"
