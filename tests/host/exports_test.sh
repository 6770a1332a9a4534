#!/usr/bin/env bash
# exports_test.sh LIBRARY SOURCE_DIR CHECK_NEEDED
#
# The dynamic symbol table of the library lists exactly the names of all
# */exports.txt files, and (with CHECK_NEEDED=1) the library needs libc
# alone at run time.
set -euo pipefail
lib=$1
src=$2
check_needed=${3:-1}

want=$(mktemp)
have=$(mktemp)
trap 'rm -f "$want" "$have"' EXIT

cat "$src"/*/exports.txt | sed -e 's/[[:space:]]*$//' -e '/^$/d' | LC_ALL=C sort -u >"$want"
# Defined dynamic symbols, without the version suffix and the markers the
# linker adds to every shared object.
nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | LC_ALL=C sort -u >"$have"

status=0
if ! diff -u --label exports.txt --label "$(basename "$lib")" "$want" "$have"; then
  echo "FAIL: exported symbols differ from the union of */exports.txt (- missing, + unlisted)"
  status=1
fi

if [ "$check_needed" = 1 ]; then
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
           grep -v -x -E 'ld-linux[^ ]*\.so\.[0-9]+' || true)
  if [ "$needed" != "libc.so.6" ]; then
    echo "FAIL: NEEDED must be libc.so.6 alone, found:"
    echo "$needed"
    status=1
  fi
fi
[ $status -eq 0 ] && echo "OK: $(wc -l <"$have") exported symbols${check_needed:+, NEEDED checked=$check_needed}"
exit $status
