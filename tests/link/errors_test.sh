#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# errors_test.sh STATION AE WORKDIR [EMULATOR] - how wapi-station and wapi-ae fail
# before there is a link: a missing or unusable credential file, a key on
# the command line, and a raw socket without CAP_NET_RAW. Each must end
# with exit status 2 and a message that says what is wrong. And a station
# that nobody answers ends at its --timeout with status 1.
set -uo pipefail
station=$1
ae=$2
work=$3
emulator=${4:-}
if [ -n "$emulator" ]; then
  echo "link error test skipped: the tools are not run through an emulator ($emulator)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
fail=0

expect() {  # NAME STATUS PATTERN COMMAND... : COMMAND exits STATUS and says PATTERN
  local name=$1 want=$2 pattern=$3
  shift 3
  local out rc
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $want), output:"
    echo "$out" | head -5
    fail=1
  else
    echo "ok   $name: $(grep -m1 -- "$pattern" <<<"$out")"
  fi
}

# The loopback interface exists in every namespace; opening a raw socket on
# it needs CAP_NET_RAW, which the tests run with unless they run as a user.
if [ "$(id -u)" -eq 0 ]; then
  printf 'secret passphrase' >"$work/psk" && chmod 600 "$work/psk"
  expect "station: missing key file" 2 "cannot read the pre-shared key file $work/nothing" \
    "$station" -i lo --psk-file "$work/nothing"
  mkdir -p "$work/dir"
  expect "station: key file is a directory" 2 "not a regular file" \
    "$station" -i lo --psk-file "$work/dir"
  expect "station: missing certificate file" 2 "cannot read the user certificate file" \
    "$station" -i lo --asu-cert "$work/psk" --user-cert "$work/nothing"
  expect "station: no credentials" 2 "no credentials" "$station" -i lo
  expect "ae: missing key file" 2 "cannot read the pre-shared key file" \
    "$ae" -i lo --station 02:00:00:00:00:01 --psk-file "$work/nothing"
  expect "ae: missing certificate file" 2 "cannot read the ASU certificate file" \
    "$ae" -i lo --station 02:00:00:00:00:01 --asu-cert "$work/nothing" --asu-key "$work/psk" \
    --ae-cert "$work/psk" --station-cert "$work/psk"
fi
expect "station: key on the command line" 2 "not taken from the command line" \
  "$station" -i lo --psk "secret"
expect "ae: key on the command line" 2 "not taken from the command line" \
  "$ae" -i lo --station 02:00:00:00:00:01 --psk "secret"
expect "station: no such interface" 2 "no interface qlk-none" \
  "$station" -i qlk-none --psk-file "$work/psk"

# With the AE given, the station associates at once; with nobody to answer
# on the loopback interface, --timeout ends it with status 1.
if [ "$(id -u)" -eq 0 ]; then
  expect "station: timeout" 1 "timeout: no completed association after 1 s" \
    "$station" -i lo --ae 02:00:00:00:00:01 --psk-file "$work/psk" --once --timeout 1 --log-level 6
fi

# Without the capability: as root, drop it (setpriv); as a user, it is
# missing anyway.
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null; then
    chmod 755 "$work"; chmod 644 "$work/psk"
    drop=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all)
    expect "station: no CAP_NET_RAW" 2 "CAP_NET_RAW" "${drop[@]}" "$station" -i lo --psk-file "$work/psk"
    expect "ae: no CAP_NET_RAW" 2 "CAP_NET_RAW" "${drop[@]}" "$ae" -i lo --station 02:00:00:00:00:01 \
      --psk-file "$work/psk"
  else
    echo "skip no-capability case: setpriv is not installed"
  fi
else
  expect "station: no CAP_NET_RAW" 2 "CAP_NET_RAW" "$station" -i lo --psk-file /dev/null
fi
exit $fail
