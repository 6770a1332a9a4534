#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# readme_example_test.sh PROGRAM RECORDING - runs the host example of
# README.md, built from the README's own text (readme_example.sh), through
# the cross build's emulator where there is one ($QUORV_EMULATOR), and
# compares what it prints with the recording of its run.
set -euo pipefail
out=$(${QUORV_EMULATOR:-} "$1")
if [ "$out" != "$(cat "$2")" ]; then
  echo "FAIL: the README's host example printed (- recorded, + now):"
  diff <(cat "$2") <(echo "$out") || true
  exit 1
fi
echo "OK: the README's host example builds as shown and prints its recording ($(wc -l <"$2") lines)"
