#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# readme_example_test.sh PROGRAM RECORDING - runs the host example of
# docs/host-interface.md, built from that file's own text
# (readme_example.sh), through
# the cross build's emulator where there is one ($QUORV_EMULATOR), and
# compares what it prints with the recording of its run.
set -euo pipefail
out=$(${QUORV_EMULATOR:-} "$1")
if [ "$out" != "$(cat "$2")" ]; then
  echo "FAIL: the host example of docs/host-interface.md printed (- recorded, + now):"
  diff <(cat "$2") <(echo "$out") || true
  exit 1
fi
echo "OK: the host example of docs/host-interface.md builds as shown and prints its recording ($(wc -l <"$2") lines)"
