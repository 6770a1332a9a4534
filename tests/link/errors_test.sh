#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# errors_test.sh STATION AE WORKDIR [EMULATOR] - how wapi-station and wapi-ae fail
# before there is a link: a missing or unusable credential file (a FIFO
# must be refused at once, not block in open()), a key on the command
# line, and a raw socket without CAP_NET_RAW. Each must end with exit
# status 2 and a message that says what is wrong. And a station that
# nobody answers ends at its --timeout with status 1 and a last line that
# says so, every line behind its time with --timestamps.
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
  # A FIFO that nobody writes: open() would block for ever without
  # O_NONBLOCK (timeout's 124 then fails the case).
  mkfifo -m 600 "$work/fifo"
  expect "station: key file is a FIFO" 2 "the pre-shared key file $work/fifo is not a regular file" \
    timeout 10 "$station" -i lo --psk-file "$work/fifo"
  expect "ae: key file is a FIFO" 2 "the pre-shared key file $work/fifo is not a regular file" \
    timeout 10 "$ae" -i lo --station 02:00:00:00:00:01 --psk-file "$work/fifo"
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
# on the loopback interface, --timeout ends it with status 1, and the last
# line says why. With --timestamps every line, the library's log lines
# included, starts with the monotonic time: "[SECONDS.MICROSECONDS] ", the
# seconds right-aligned in five columns; only the lines the library writes
# to standard output itself (here its BK derivation line) are as it wrote
# them.
if [ "$(id -u)" -eq 0 ]; then
  expect "station: timeout" 1 "timeout: no completed association after 1 s" \
    "$station" -i lo --ae 02:00:00:00:00:01 --psk-file "$work/psk" --once --timeout 1 --log-level 5
  out=$("$station" -i lo --ae 02:00:00:00:00:01 --psk-file "$work/psk" --once --timeout 1 \
        --log-level 3 --timestamps 2>&1 </dev/null)
  stamp='^\[ *[0-9]+\.[0-9]{6}\] '
  own='^\[WAPI libquorv\.so\] BK derivation in ascii wapi_set_user$'
  stamped=$(grep -Ev "$own" <<<"$out")
  if [ "$(grep -cE "$own" <<<"$out")" -ne 1 ] ||
     [ "$(grep -cEv "$stamp" <<<"$stamped")" -ne 0 ] || grep -qEv '^\[.{5,}\.' <<<"$stamped" || ! grep -qE "$stamp\[lib 3\] " <<<"$out" ||
     ! grep -qE "${stamp}failed: no answer from the AE \(no WAI frame came from it\)$" <<<"$out" ||
     ! tail -n 1 <<<"$out" | grep -qE "${stamp}failed: "; then
    echo "FAIL station: --timestamps and the reason line, output:"; echo "$out" | head -8
    fail=1
  else
    echo "ok   station: --timestamps on every line: $(tail -n 1 <<<"$out")"
  fi
fi

# Without the capability: the same user, with CAP_NET_RAW dropped from the
# bounding and inheritable sets (setpriv, or capsh), so the files of the
# build tree stay as reachable as they are for the test itself, wherever
# it lies; a user without the capability lacks it anyway.
drop=()
if command -v setpriv >/dev/null; then
  drop=(setpriv --bounding-set -net_raw --inh-caps -net_raw --ambient-caps -net_raw)
elif command -v capsh >/dev/null; then
  drop=(capsh --drop=cap_net_raw --)
fi
if [ "$(id -u)" -ne 0 ] && ! grep -q '^CapEff:.*[1-9a-f]' /proc/self/status; then
  drop=()  # a user without capabilities
elif [ ${#drop[@]} -eq 0 ]; then
  echo "skip no-capability case: neither setpriv nor capsh is installed"
fi
if [ ${#drop[@]} -gt 0 ] || [ "$(id -u)" -ne 0 ]; then
  if [ "${drop[0]:-}" = capsh ]; then
    run_dropped() { capsh --drop=cap_net_raw -- -c 'exec "$@"' _ "$@"; }
  else
    run_dropped() { "${drop[@]}" "$@"; }
  fi
  expect "station: no CAP_NET_RAW" 2 "CAP_NET_RAW" run_dropped "$station" -i lo --psk-file "$work/psk"
  expect "ae: no CAP_NET_RAW" 2 "CAP_NET_RAW" run_dropped "$ae" -i lo --station 02:00:00:00:00:01 \
    --psk-file "$work/psk"
fi
exit $fail
