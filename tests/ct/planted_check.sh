#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# planted_check.sh VALGRIND PROGRAM LOGFILE - runs the planted-fault program
# under memcheck and passes only when memcheck reports exactly its two
# planted faults: the secret-dependent branch and the secret-indexed load,
# each in the function that holds it, and nothing for the branch on the
# declassified value.
set -u
valgrind=$1 program=$2 log=$3
"$valgrind" --tool=memcheck --error-exitcode=99 --track-origins=yes --num-callers=8 \
  --log-file="$log" "$program" >/dev/null
rc=$?
fail() { echo "planted_check: $*"; cat "$log"; exit 1; }
[ "$rc" -eq 99 ] || fail "memcheck's exit code was $rc, not the error exit code 99"
grep -A1 "Conditional jump or move depends on uninitialised value" "$log" | grep -q "planted_branch" ||
  fail "no report of the secret-dependent branch in planted_branch"
grep -A1 "Use of uninitialised value of size" "$log" | grep -q "planted_load" ||
  fail "no report of the secret-indexed load in planted_load"
grep -q "declassified_branch" "$log" && fail "a report for the branch on a declassified value"
grep -q "ERROR SUMMARY: 2 errors from 2 contexts" "$log" || fail "not exactly the two planted reports"
echo "planted_check: memcheck reported the planted branch and the planted load, nothing else"
