#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# verdict_test.sh SIMULATOR - the verdict of wapi-simulate covers every
# exchange it runs: with one AE frame lost on the air (the frames of the
# psk scenario: 1 request, 2 confirmation, 3 announcement, 4 rekeying
# request, 5 its confirmation, 6 renewal announcement) the exchange it
# belongs to fails, and so does the run; with nothing lost it completes.
# The simulator runs through $QUORV_EMULATOR (a cross build's).
set -uo pipefail
sim=$1
read -r -a run <<<"${QUORV_EMULATOR:-}"
fail=0
check() {  # LOSE WANT_RC WANT_TEXT
  out=$("${run[@]}" "$sim" --mode psk --lose "$1" 2>&1)
  rc=$?
  if [ "$rc" != "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "--lose $1: exit $rc (want $2), want a line with: $3"
    echo "$out" | tail -5
    fail=1
  fi
}
check 0 0 "== result: association completed"
check 4 1 "did not complete: USK rekeying 1"
check 4 1 "== result: FAILED"
check 6 1 "did not complete: MSK renewal 1"
check 6 1 "== result: FAILED"
exit $fail
