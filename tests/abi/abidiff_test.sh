#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# abidiff_test.sh LIBRARY BASELINE ABIDIFF - the built library against the
# committed ABI baseline (cmake/QuorvAbi.cmake): its exported functions and
# variables and every type they reach. Any difference fails: a record's layout or
# size, a function removed or its signature changed, an exported variable's
# type or size, and an interface added without the baseline (a new interface
# comes with a new minor version and `cmake --build BUILD --target
# abi-baseline`). Skipped, with the reason, where abidiff is missing, where
# no baseline exists for the target, or where the library has no debug
# information (abidiff reads the types from it; Release and MinSizeRel
# builds have none).
set -euo pipefail
lib=$1
baseline=$2
abidiff=$3

if [ ! -x "$abidiff" ]; then
  echo "SKIP: abidiff is not installed (Debian package abigail-tools)"
  exit 77
fi
if [ ! -f "$baseline" ]; then
  echo "SKIP: no ABI baseline for this target ($baseline); 'cmake --build BUILD --target abi-baseline' makes one"
  exit 77
fi
if ! readelf -SW "$lib" | grep -q '\.debug_info'; then
  echo "SKIP: $(basename "$lib") has no debug information (build type without -g); abidiff needs it"
  exit 77
fi

set +e
report=$("$abidiff" --fail-no-debug-info --exported-interfaces-only "$baseline" "$lib" 2>&1)
rc=$?
set -e
if [ $rc -ne 0 ]; then
  echo "$report"
  echo "FAIL: the ABI of $(basename "$lib") differs from $baseline (abidiff exit status $rc)."
  echo "An intended addition: refresh the baseline with 'cmake --build BUILD --target abi-baseline'."
  exit 1
fi
echo "OK: the ABI of $(basename "$lib") is that of $(basename "$baseline")"
