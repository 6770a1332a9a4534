#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# readme_example_test.sh SOURCE_DIR - the host example in README.md is the
# marked region of tests/host/c_api_test.c, which is compiled and run.
set -euo pipefail
src=$1
region=$(sed -n '/README-EXAMPLE-BEGIN/,/README-EXAMPLE-END/p' "$src/tests/host/c_api_test.c" | sed '1d;$d')
readme=$(sed -n '/^## How a host drives it/,/^## /p' "$src/README.md" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d')
if [ "$region" != "$readme" ]; then
  echo "FAIL: README.md's host example differs from tests/host/c_api_test.c:"
  diff <(echo "$readme") <(echo "$region") || true
  exit 1
fi
echo "OK: README example matches"
