#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# certcheck_test.sh WAPI_PKI WAPI_CERTCHECK - runs the checker on a PKI made
# by wapi-pki: a good pair loads; a user of another ASU, a key of another
# certificate and a missing key are explained. Both run through
# $QUORV_EMULATOR (a cross build's).
set -euo pipefail
pki=$1
check=$2
read -r -a run <<<"${QUORV_EMULATOR:-}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"${run[@]}" "$pki" -o "$dir/a" >/dev/null
"${run[@]}" "$pki" -o "$dir/b" >/dev/null

expect() {  # expect STATUS TEXT ASU USER
  local status=0 out
  out=$("${run[@]}" "$check" "$3" "$4") || status=$?
  if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "FAIL: $3 $4: status $status (want $1), output:"
    echo "$out"
    exit 1
  fi
}

expect 0 "OK: the credentials load" "$dir/a/asu.pem" "$dir/a/user.pem"
expect 0 "subject:       /C=CN/O=Quorv Test/CN=user" "$dir/a/asu.pem" "$dir/a/user.pem"
expect 1 "was not issued by this ASU" "$dir/b/asu.pem" "$dir/a/user.pem"
expect 1 "holds no EC private key block" "$dir/a/asu.pem" "$dir/a/asu.pem"
# The certificate of one user with the key of another.
sed -n '/BEGIN CERTIFICATE/,/END CERTIFICATE/p' "$dir/a/user.pem" >"$dir/mixed.pem"
sed -n '/BEGIN EC PRIVATE KEY/,/END EC PRIVATE KEY/p' "$dir/a/ae.pem" >>"$dir/mixed.pem"
expect 1 "The private key does not belong to the user certificate" "$dir/a/asu.pem" "$dir/mixed.pem"
expect 2 "" "$dir/a/asu.pem" "$dir/missing.pem" 2>/dev/null
echo "certcheck: all cases passed"
