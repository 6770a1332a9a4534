#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# tables_test.sh SOURCE_DIR OUT - the committed fixed-base tables
# ecc/g_window_table.h and ecc/g_table.h are byte for byte what their
# generator, ecc/gen_tables.py, writes (into OUT). Their values are checked
# against OpenSSL by ecc_scalar_mul_test.
set -euo pipefail
[ $# -eq 2 ] && [ -n "$2" ] || { echo "usage: tables_test.sh SOURCE_DIR OUT" >&2; exit 2; }
src=$1 out=$2
command -v python3 >/dev/null || {
  echo "SKIP: python3 is not installed (ecc/gen_tables.py needs it)"; exit 77; }
rm -rf -- "$out"
mkdir -p -- "$out"
python3 "$src/ecc/gen_tables.py" "$out"
for f in g_window_table.h g_table.h; do
  if ! cmp "$src/ecc/$f" "$out/$f"; then
    echo "FAIL: ecc/$f is not the output of ecc/gen_tables.py (- committed, + generated);"
    echo "      cmake --build BUILD --target ecc_tables writes it anew"
    diff "$src/ecc/$f" "$out/$f" | head -20 || true
    exit 1
  fi
done
echo "OK: ecc/g_window_table.h and ecc/g_table.h are the output of ecc/gen_tables.py"
