#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# headers_test.sh SOURCE_DIR HEADERS CC:CXX... - the public headers
# (HEADERS, separated by colons, as the install rules name them) beside a
# supplicant's declarations (supplicant_decls.h, written for this test):
#  - no public header defines, as a macro, a type or an enumerator, a name
#    of the supplicant's (its WPA_* states and key algorithms, enum
#    wpa_states and wpa_alg, u16, u32 and the other fixed-width typedefs)
#    other than the typedef u8, which both declare identically;
#  - beside_supplicant.c, every public header with the supplicant's
#    declarations in both orders, compiles as C11 with each C compiler CC
#    and as C++17 with its C++ driver CXX, under -Wall -Wextra -pedantic
#    -Werror.
set -euo pipefail
src=$1
IFS=: read -r -a headers <<<"$2"
shift 2
here=$src/tests/abi
status=0

# Names the supplicant declares, from the stand-in itself.
names=$(sed -n -e 's/^typedef [a-z0-9_]* \([a-z0-9_]*\);$/\1/p' -e 's/^    \(WPA_[A-Z0-9_]*\),\{0,1\}$/\1/p' \
          -e 's/^enum \([a-z_]*\) {$/\1/p' "$here/supplicant_decls.h" | grep -v -x u8)
cc=${1%%:*}
for h in "${headers[@]}"; do
  grep -qF "#include \"$h\"" "$here/beside_supplicant.c" || {
    echo "FAIL: beside_supplicant.c does not include the public header $h"
    status=1
  }
  # The header as the compiler sees it (comments gone, its macros kept),
  # without what the C library's headers bring along.
  seen=$(printf '#include "%s"\n' "$h" | "$cc" -E -dD -P -I"$src" -x c - |
         sed -n '/QUORV_/,$p')
  for name in $names; do
    if grep -qw -- "$name" <<<"$seen"; then
      echo "FAIL: $h declares $name, a name of the supplicant's: $(grep -w -- "$name" <<<"$seen" | head -1)"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "OK: no public header declares a name of the supplicant's but u8 ($(echo $names | wc -w) names)"

flags=(-Wall -Wextra -pedantic -Werror -I"$src" -I"$here" -fsyntax-only)
count=0
used=()
for pair in "$@"; do
  c=${pair%%:*}
  cxx=${pair#*:}
  used+=("$(basename "$c")/$(basename "$cxx")")
  for order in supplicant-first headers-first; do
    define=()
    [ $order = headers-first ] && define=(-DQUORV_HEADERS_FIRST)
    if ! "$c" -std=c11 -x c "${flags[@]}" "${define[@]}" "$here/beside_supplicant.c"; then
      echo "FAIL: $c -std=c11, $order"
      status=1
    fi
    if ! "$cxx" -std=c++17 -x c++ "${flags[@]}" "${define[@]}" "$here/beside_supplicant.c"; then
      echo "FAIL: $cxx -std=c++17, $order"
      status=1
    fi
    count=$((count + 2))
  done
done
[ $status -eq 0 ] && echo "OK: $count compilations (C11 and C++17, both orders, ${used[*]}) under -Wall -Wextra -pedantic -Werror"
exit $status
