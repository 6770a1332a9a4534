#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# wpa_test.sh MODE BUILD AE PKI WORKDIR [EMULATOR]
#
# The patched wpa_supplicant (build.sh) against tools/wapi-ae over a veth
# pair in two network namespaces, driven and watched through wpa_cli.
# BUILD is the CMake build tree; wpa_supplicant is built in
# BUILD/wpa_supplicant. MODE:
#   build          fetch, patch and build wpa_supplicant and wpa_cli
#                  (once per build tree; the other modes use them);
#   psk            WAPI-PSK, the AE's address learned from its first frame:
#                  association, USK rekeying and MSK renewal with the
#                  driver's key fingerprints equal to wapi-ae's and no key
#                  byte in the log (without -K; with -K the same scan finds
#                  them all); disconnect + reassociate; reconfigure to a
#                  64-hex-digit psk; a second WAPI interface refused; a
#                  wrong psk reported on the control interface and
#                  deauthenticated;
#   cert           WAPI-CERT, the AE's address as the network's bssid:
#                  association with rekeying and renewal, wpa_cli status,
#                  disconnect + reassociate, SIGHUP to another PKI;
#   config         networks added with set_network, saved with save_config,
#                  and the supplicant restarted from the saved file
#                  associates; no second hand-over of unchanged
#                  certificates to the library; WAPI key managements and
#                  proto WAPI refused beside others (set_network, load);
#                  unusable certificate files named with their cause, at
#                  load and at set_network, and never tried;
#   quiet          the default log (no -d) of a good association of each
#                  mode and of a wrong psk: the glue's few lines and the
#                  reason, no library trace; 300 forged frames write at
#                  most five lines;
#   failures       each cause the wired tests can make (wrong psk, AE from
#                  another ASU, AE signature, driver refused) on the
#                  control interface, with the network disabled for a while;
#   element        the station's element from the glue equals the one in
#                  the library's unicast key negotiation response;
#   backoff        after a wrong psk, the associations tried in the next
#                  minute are no more than upstream's back-off allows;
#   psk-memcheck, cert-memcheck
#                  one association with rekeying and renewal under valgrind
#                  memcheck, then terminate: no error, no leak.
#   dbus           as a network manager drives it: a private dbus-daemon
#                  in the station's namespace, the interface created and
#                  ap_scan set, a WAPI-PSK and then a WAPI-CERT network added
#                  and selected through fi.w1.wpa_supplicant1 (gdbus), each
#                  completed with wapi-ae's keys; the interface's KeyMgmt
#                  capability lists wapi-psk and wapi-cert;
#   psk-learn      a third host on the link (a bridge in the AE's
#                  namespace, a veth to a third namespace) sends a bare
#                  WAI header first: the glue learns it as the AE, forgets
#                  it when the library has not answered it in 30 s, learns
#                  the real AE from its next frame, and the association
#                  completes (QUORV_WAI_INJECT: tests/link/wai_inject);
#   cert-jumbo     an MTU of 9000 and certificates with long names: the AE
#                  sends its access authentication response of more than
#                  2300 bytes unfragmented, and the association completes.
# Exit 77 (skipped, with the reason) under an emulator, without namespaces
# or when the source package cannot be had.
set -uo pipefail
mode=$1
build=$2
ae=$3
pki=$4
work=$5
emulator=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$build/wpa_supplicant
wpas=$out/wpa/wpa_supplicant/wpa_supplicant
cli=$out/wpa/wpa_supplicant/wpa_cli
skip() { echo "wpa_supplicant test skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ -z "$emulator" ] || skip "wpa_supplicant is not built or run under an emulator (${emulator//;/ })"
[ -z "${QUORV_WPA_SKIP:-}" ] || skip "$QUORV_WPA_SKIP"

if [ "$mode" = build ]; then
  rm -f "$out/skipped"
  mkdir -p "$out"
  start=$(date +%s)
  "$here/build.sh" "$build" "$out"
  rc=$?
  if [ $rc -eq 77 ]; then
    echo "the source package of wpa_supplicant cannot be had" >"$out/skipped"
    skip "$(cat "$out/skipped")"
  fi
  [ $rc -eq 0 ] || fail "build.sh failed ($rc)"
  echo "build.sh took $(($(date +%s) - start)) s"
  exit 0
fi

[ -f "$out/skipped" ] && skip "$(cat "$out/skipped")"
[ -x "$wpas" ] && [ -x "$cli" ] || fail "no $wpas: the test wpa_build did not run or failed"
command -v ip >/dev/null || skip "iproute2 (ip) is not installed"
case "$mode" in *memcheck) command -v valgrind >/dev/null || skip "valgrind is not installed" ;; esac
if [ "$mode" = dbus ]; then
  command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed (package dbus-daemon)"
  command -v gdbus >/dev/null || skip "gdbus is not installed (package libglib2.0-bin)"
fi

# Names unique to this run: several of these tests run at the same time.
id=$(printf '%x' $$)
ns_ae=qwp$id-ae ns_sta=qwp$id-st ns_x=qwp$id-x
if_ae=qwp${id}a if_sta=qwp${id}s if_2=qwp${id}d
mac_ae=02:51:4c:00:01:01 mac_sta=02:51:4c:00:01:02
pids=()
wpid=
clipid=
cleanup() {
  for p in "${pids[@]}" $wpid $clipid; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  ip netns del "$ns_ae" 2>/dev/null
  ip netns del "$ns_sta" 2>/dev/null
  ip netns del "$ns_x" 2>/dev/null
}
trap cleanup EXIT

ip netns add "$ns_ae" 2>/dev/null || skip "cannot create network namespaces (needs CAP_NET_ADMIN)"
ip netns add "$ns_sta" || exit 1
ip link add "$if_ae" type veth peer name "$if_sta" &&
  ip link set "$if_ae" netns "$ns_ae" && ip link set "$if_sta" netns "$ns_sta" &&
  ip -n "$ns_ae" link set "$if_ae" address $mac_ae up &&
  ip -n "$ns_sta" link set "$if_sta" address $mac_sta up || exit 1

rm -rf "$work" && mkdir -p "$work" && chmod 700 "$work"
ctrl=$work/ctrl
conf=$work/wpa.conf
log=$work/wpa.log
events=$work/events
passphrase='a passphrase for wpa_supplicant'
printf '%s' "$passphrase" >"$work/psk" && chmod 600 "$work/psk"

write_conf() {  # KEY-LINES... -> a network block with these lines
  { echo "ctrl_interface=$ctrl"; echo "ap_scan=0"; echo "network={"
    for l in "$@"; do printf '\t%s\n' "$l"; done; echo "}"; } >"$conf"
}

wcli() { "$cli" -p "$ctrl" -i "$if_sta" "$@"; }

# start_wpas [EXTRA...] - wpa_supplicant on the station's end, a wpa_cli
# in interactive mode writing every control-interface event to $events.
start_wpas() {
  local runner=()
  [ -n "${valgrind_log:-}" ] && runner=(valgrind -q --leak-check=full --show-leak-kinds=all
    --errors-for-leak-kinds=all --error-exitcode=99 --track-origins=yes
    --suppressions="$here/wpa_supplicant.supp" --log-file="$valgrind_log")
  local debug=(-dd)
  [ -n "${quiet:-}" ] && debug=()  # the default log
  rm -f "$log"
  ip netns exec "$ns_sta" "${runner[@]}" "$wpas" -D wired -i "$if_sta" -c "$conf" "${debug[@]}" -t -f "$log" "$@" &
  wpid=$!
  for _ in $(seq 600); do [ -S "$ctrl/$if_sta" ] && break; sleep 0.05; done
  [ -S "$ctrl/$if_sta" ] || fail "wpa_supplicant did not open its control interface"
  : >"$events"
  # wpa_cli reads commands from a FIFO that stays open (fd 3) until
  # stop_wpas, and writes the events it gets to $events, a line at a time
  # (its line editor does not flush them).
  rm -f "$work/cli.in" && mkfifo "$work/cli.in"
  stdbuf -oL "$cli" -p "$ctrl" -i "$if_sta" <"$work/cli.in" >>"$events" 2>&1 &
  clipid=$!
  exec 3>"$work/cli.in"
  # It prints "Interactive mode" before it attaches, and reads commands only
  # once attached: its answer to a ping says that no event can be missed.
  echo ping >&3
  for _ in $(seq 600); do grep -q 'PONG' "$events" && break; sleep 0.05; done
  grep -q 'PONG' "$events" || { cat "$events"; fail "wpa_cli did not attach to wpa_supplicant"; }
}

stop_wpas() {
  wcli terminate >/dev/null
  wait $wpid; local rc=$?
  wpid=
  exec 3>&-
  kill $clipid 2>/dev/null; wait $clipid 2>/dev/null
  clipid=
  return $rc
}

wait_state() {  # STATE [SECONDS]
  local s
  for _ in $(seq $((${2:-20} * 10))); do
    s=$(wcli status 2>/dev/null | sed -n 's/^wpa_state=//p')
    [ "$s" = "$1" ] && return 0
    sleep 0.1
  done
  fail "wpa_state is '$s', not $1"
}

wait_event() {  # PATTERN [SECONDS]
  for _ in $(seq $((${2:-20} * 10))); do
    grep -q -- "$1" "$events" && return 0
    sleep 0.1
  done
  echo "--- events:"; tr -d '\r' <"$events"
  fail "no control-interface event '$1'"
}

fingerprints() {  # FILE PREFIX -> "kind index fingerprint", sorted
  sed -n "s/^.*$2: \([a-z]*\), index \([0-9]\), 32 bytes, sha256 \([0-9a-f]*\).*/\1 \2 \3/p" "$1" | sort -u
}

# associate LABEL AE-ARGS... - wapi-ae runs one association with a USK
# rekeying and an MSK renewal; the supplicant must then be COMPLETED with
# the five keys wapi-ae reports, and the keys must be new.
seen_keys=$work/seen.keys
: >"$seen_keys"
associate() {
  local label=$1; shift
  local mark ao=$work/ae.$label.out
  mark=$(wc -c <"$log")
  ip netns exec "$ns_ae" "$ae" -i "${ae_if:-$if_ae}" --station $mac_sta "$@" --once --rekey-after 1 \
    --timeout ${ae_timeout:-30} >"$ao" 2>&1 || { tail -20 "$ao"; tail -40 "$log"; fail "$label: wapi-ae failed"; }
  wait_state COMPLETED 10
  tail -c +$((mark + 1)) "$log" >"$work/wpa.$label.log"
  fingerprints "$work/wpa.$label.log" "wired: SMS4 key installed" >"$work/wpa.$label.keys"
  fingerprints "$ao" "key negotiated" >"$work/ae.$label.keys"
  if [ "$(wc -l <"$work/ae.$label.keys")" -ne 5 ] || ! cmp -s "$work/wpa.$label.keys" "$work/ae.$label.keys"; then
    echo "--- wpa_supplicant:"; cat "$work/wpa.$label.keys"; echo "--- wapi-ae:"; cat "$work/ae.$label.keys"
    fail "$label: the driver's key fingerprints differ from wapi-ae's (want 5)"
  fi
  if cut -d' ' -f3 "$work/ae.$label.keys" | grep -qxFf "$seen_keys"; then
    fail "$label: keys of an earlier association were installed again"
  fi
  cut -d' ' -f3 "$work/ae.$label.keys" >>"$seen_keys"
  echo "$label: COMPLETED; the wired driver installed the 5 keys wapi-ae negotiated"
}

check_status() {  # KEY-MGMT
  local st=$work/status
  wcli status >"$st"
  grep -qx "wpa_state=COMPLETED" "$st" && grep -qx "key_mgmt=$1" "$st" &&
    grep -qx "pairwise_cipher=SMS4" "$st" && grep -qx "group_cipher=SMS4" "$st" ||
    { cat "$st"; fail "wpa_cli status does not show a $1 association"; }
  echo "wpa_cli status:"; sed 's/^/    /' "$st"
}

# disconnect + reassociate: a fresh association (CONN_DISASSOC, then
# CONN_ASSOC again) with fresh keys.
reconnect() {
  local label=$1; shift
  wcli disconnect >/dev/null && wait_state DISCONNECTED 10
  grep -q 'WAPI: disassociated from AE' "$log" || fail "no disassociation reported to the library"
  wcli reassociate >/dev/null && wait_state ASSOCIATED 10
  associate "$label" "$@"
}

key_scan() {  # LOG -> fingerprints of the keys found in it
  python3 "$here/keyscan.py" "$1" $(cut -d' ' -f3 "$work"/ae.*.keys)
}

psk_ae=(--psk-file "$work/psk")
# cert_ae DIR - the AE's certificate options for the PKI in DIR, in cert_args.
cert_ae() { cert_args=(--asu-cert "$1/asu.pem" --asu-key "$1/asu-key.pem" --ae-cert "$1/ae.pem" --station-cert "$1/user.pem"); }
make_pki() { "$pki" -o "$1" --user-name "wpa station" --ae-name "wpa ae" "${@:2}" >/dev/null || fail "wapi-pki failed"; }
# mode_conf psk|cert - the network block of that mode (cert: the PKI of
# $work/pki, the AE named by bssid) and the AE's arguments in ae_args.
mode_conf() {
  if [ "$1" = psk ]; then
    write_conf "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
    ae_args=("${psk_ae[@]}")
  else
    write_conf "key_mgmt=WAPI-CERT" "bssid=$mac_ae" \
      "wapi_asu_cert=\"$work/pki/asu.pem\"" "wapi_user_cert=\"$work/pki/user.pem\""
    ae_args=("${cert_args[@]}")
  fi
}

# third_host - a third host on the link, where an attacker would be: the
# AE's end of the veth becomes a port of a bridge in the AE's namespace, the
# AE moves onto the bridge (with its address), and a veth pair joins a third
# namespace to the bridge. Its interface is $if_x, its address $mac_x.
if_x=qwp${id}x mac_x=02:51:4c:00:01:77
third_host() {
  local br=qwp${id}b
  ip netns add "$ns_x" || exit 1
  ip -n "$ns_ae" link add "$br" type bridge &&
    ip -n "$ns_ae" link set "$if_ae" address 02:51:4c:00:01:a1 master "$br" &&
    ip -n "$ns_ae" link set "$br" address $mac_ae up &&
    ip link add "$if_x" type veth peer name "${if_x}b" &&
    ip link set "$if_x" netns "$ns_x" && ip link set "${if_x}b" netns "$ns_ae" &&
    ip -n "$ns_ae" link set "${if_x}b" master "$br" up &&
    ip -n "$ns_x" link set "$if_x" address $mac_x up || fail "cannot build the bridge to a third host"
  ae_if=$br
}

case "$mode" in
psk)
  write_conf "key_mgmt=WAPI-PSK" "proto=WAPI" "psk=\"$passphrase\""
  start_wpas -g "$work/global"
  wait_state ASSOCIATED
  associate first "${psk_ae[@]}"
  check_status WAPI-PSK
  [ "$(wcli get_network 0 psk)" = "*" ] || fail "get_network shows the psk"
  [ "$(wcli get_network 0 key_mgmt)" = "WAPI-PSK" ] && [ "$(wcli get_network 0 proto)" = "WAPI" ] ||
    fail "get_network does not show key_mgmt WAPI-PSK and proto WAPI"

  # A second interface asking for WAPI is refused; the first goes on.
  ip -n "$ns_sta" link add "$if_2" type veth peer name "${if_2}p" &&
    ip -n "$ns_sta" link set "$if_2" up || exit 1
  sed "s|^ctrl_interface=.*|ctrl_interface=$work/ctrl2|" "$conf" >"$work/wpa2.conf"
  "$cli" -g "$work/global" interface_add "$if_2" "$work/wpa2.conf" wired >/dev/null
  for _ in $(seq 300); do grep -q "WAPI: $if_2 cannot use WAPI while $if_sta does" "$log" && break; sleep 0.1; done
  grep -q "WAPI: $if_2 cannot use WAPI while $if_sta does: the WAPI library serves one interface per process" "$log" ||
    fail "no error for a second WAPI interface"
  "$cli" -g "$work/global" interface_remove "$if_2" >/dev/null
  echo "second interface: refused with the library's one-context error"

  reconnect reassociated "${psk_ae[@]}"

  # reconfigure: the psk becomes 64 hex digits (raw key bytes).
  hex=$(printf 'wapi-psk-as-raw-bytes-0123456789' | od -An -tx1 | tr -d ' \n')
  printf '%s' "$hex" >"$work/psk.hex" && chmod 600 "$work/psk.hex"
  write_conf "key_mgmt=WAPI-PSK" "proto=WAPI" "psk=$hex"
  wcli reconfigure >/dev/null
  wait_state ASSOCIATED 10
  associate reconfigured --psk-hex-file "$work/psk.hex"
  echo "reconfigure: the 64-hex-digit psk was used"

  # A wrong psk: the library's event, then a deauthentication.
  printf 'another passphrase' >"$work/psk.wrong" && chmod 600 "$work/psk.wrong"
  wcli disconnect >/dev/null && wait_state DISCONNECTED 10
  : >"$events"
  wcli reassociate >/dev/null && wait_state ASSOCIATED 10
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta --psk-file "$work/psk.wrong" \
    --retransmit-ms 300 --timeout 20 >"$work/ae.wrong.out" 2>&1 &
  apid=$!
  pids+=($apid)
  wait_event '<3>WPA: 4-Way Handshake failed - pre-shared key may be incorrect'
  wait_event '<3>CTRL-EVENT-DISCONNECTED bssid=.* reason=3 locally_generated=1'
  kill $apid 2>/dev/null
  echo "wrong psk: the library's failure event and a deauthentication on the control interface"

  # No key byte in a log written without -K ...
  stop_wpas || fail "wpa_supplicant exited with an error"
  found=$(key_scan "$log")
  [ -z "$found" ] || fail "key bytes in the log without -K: $found"
  grep -q 'WAPI: key - hexdump(len=32): \[REMOVED\]' "$log" || fail "no key dump of the glue (shown as [REMOVED])"
  ! grep -qF "$passphrase" "$log" || fail "the passphrase is in the log"
  # ... while with -K the same scan finds every key of that run.
  write_conf "key_mgmt=WAPI-PSK" "proto=WAPI" "psk=\"$passphrase\""
  start_wpas -K
  wait_state ASSOCIATED
  associate shown "${psk_ae[@]}"
  stop_wpas
  [ "$(key_scan "$log" | wc -l)" -eq 5 ] || fail "with -K the scan does not find the 5 keys"
  echo "key bytes: none in the logs without -K (5 of 5 found by the same scan with -K)"
  ;;
cert)
  make_pki "$work/pki"
  make_pki "$work/pki2"
  write_conf "key_mgmt=WAPI-CERT" "proto=WAPI" "bssid=$mac_ae" \
    "wapi_asu_cert=\"$work/pki/asu.pem\"" "wapi_user_cert=\"$work/pki/user.pem\""
  start_wpas
  wait_state ASSOCIATED
  cert_ae "$work/pki"
  associate first "${cert_args[@]}"
  check_status WAPI-CERT
  [ "$(wcli get_network 0 wapi_user_cert)" = "\"$work/pki/user.pem\"" ] &&
    [ "$(wcli get_network 0 key_mgmt)" = "WAPI-CERT" ] ||
    fail "get_network does not show wapi_user_cert and key_mgmt"
  reconnect reassociated "${cert_args[@]}"
  # SIGHUP: another PKI altogether.
  write_conf "key_mgmt=WAPI-CERT" "proto=WAPI" "bssid=$mac_ae" \
    "wapi_asu_cert=\"$work/pki2/asu.pem\"" "wapi_user_cert=\"$work/pki2/user.pem\""
  kill -HUP $wpid
  sleep 0.5
  wait_state ASSOCIATED 10
  cert_ae "$work/pki2"
  associate reloaded "${cert_args[@]}"
  echo "SIGHUP: the certificates of the new configuration were used"
  stop_wpas || fail "wpa_supplicant exited with an error"
  found=$(key_scan "$log")
  [ -z "$found" ] || fail "key bytes in the log without -K: $found"
  ;;
config)
  # A network manager's way: add_network, set_network, save_config. The
  # saved file must bring back every field: the supplicant restarted from
  # it associates.
  make_pki "$work/pki"
  make_pki "$work/pki2"
  { echo "ctrl_interface=$ctrl"; echo "ap_scan=0"; echo "update_config=1"; } >"$conf"
  start_wpas
  [ "$(wcli add_network)" = 0 ] || fail "add_network"
  set_net() {  # ID FIELD VALUE - set_network, which must succeed
    [ "$(wcli set_network "$@")" = OK ] || fail "set_network $* failed"
  }
  # proto first, as some managers do: a default key_mgmt does not conflict.
  set_net 0 proto WAPI
  set_net 0 key_mgmt WAPI-CERT
  set_net 0 bssid $mac_ae
  set_net 0 wapi_asu_cert "\"$work/pki/asu.pem\""
  set_net 0 wapi_user_cert "\"$work/pki/user.pem\""
  [ "$(wcli add_network)" = 1 ] || fail "add_network"
  set_net 1 key_mgmt WAPI-PSK
  set_net 1 psk "\"$passphrase\""
  set_net 1 disabled 1
  # Combinations that cannot run: refused, the field left as it was.
  for bad in "0 key_mgmt WAPI-CERT WPA-PSK" "0 key_mgmt WAPI-PSK WAPI-CERT" "0 proto WAPI RSN" \
             "0 key_mgmt WPA-PSK" "1 proto RSN WAPI"; do
    set -- $bad
    r=$(wcli set_network $1 $2 "${*:3}")
    [ "$r" = FAIL ] || fail "set_network $bad was accepted ($r)"
  done
  [ "$(wcli get_network 0 key_mgmt)" = WAPI-CERT ] && [ "$(wcli get_network 0 proto)" = WAPI ] ||
    fail "a refused set_network changed the network"
  grep -q 'Line 0: key_mgmt WAPI-CERT cannot be combined with another key management' "$log" &&
    grep -q 'Line 0: proto WAPI cannot be combined with another protocol' "$log" &&
    grep -q 'Line 0: key_mgmt of a proto WAPI network must be WAPI-PSK or WAPI-CERT' "$log" ||
    fail "no error line for a refused combination"
  echo "set_network: WAPI key managements and proto WAPI refused beside others"
  wcli enable_network 0 >/dev/null
  [ "$(wcli save_config)" = OK ] || fail "save_config failed"
  stop_wpas || fail "wpa_supplicant exited with an error"
  for f in "key_mgmt=WAPI-CERT" "proto=WAPI" "wapi_asu_cert=\"$work/pki/asu.pem\"" \
           "wapi_user_cert=\"$work/pki/user.pem\"" "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""; do
    grep -qxF "	$f" "$conf" || { cat "$conf"; fail "save_config did not write $f"; }
  done
  echo "save_config wrote:"; grep -v '^$' "$conf" | sed "s|$work|WORK|g; s|^|    |"
  cp "$conf" "$work/saved.conf"
  start_wpas
  wait_state ASSOCIATED
  cert_ae "$work/pki"
  associate saved "${cert_args[@]}"
  echo "restarted from the saved file: COMPLETED"
  # The library holds the certificates across a disassociation: a
  # reassociation does not hand them over (and parse them) again.
  reconnect again "${cert_args[@]}"
  [ "$(grep -c 'WAPI: the library holds these credentials already' "$log")" -ge 1 ] ||
    fail "the credentials were handed to the library again for an unchanged network"
  stop_wpas || fail "wpa_supplicant exited with an error"

  # A load with a refused combination fails with the line of the field.
  printf 'ctrl_interface=%s\nap_scan=0\nnetwork={\n\tkey_mgmt=WAPI-PSK WPA-PSK\n\tpsk="%s"\n}\n' \
    "$ctrl" "$passphrase" >"$work/combined.conf"
  if ip netns exec "$ns_sta" "$wpas" -D wired -i "$if_sta" -c "$work/combined.conf" >"$work/combined.out" 2>&1; then
    fail "a configuration with key_mgmt=WAPI-PSK WPA-PSK was loaded"
  fi
  grep -q 'Line 4: key_mgmt WAPI-PSK cannot be combined with another key management' "$work/combined.out" ||
    { cat "$work/combined.out"; fail "no error line for key_mgmt=WAPI-PSK WPA-PSK at load"; }
  echo "load: key_mgmt=WAPI-PSK WPA-PSK refused with its line"

  # Certificate files that cannot be used: one line each, with the field,
  # the path and the cause, when the network is configured; the network
  # is then not selected, so nothing is tried.
  grep -B100 -- '-----END CERTIFICATE-----' "$work/pki/user.pem" >"$work/cert-only.pem"
  sed -n '/BEGIN EC PRIVATE KEY/,/END EC PRIVATE KEY/p' "$work/pki2/user.pem" >"$work/key2.pem"
  cat "$work/cert-only.pem" "$work/key2.pem" >"$work/mismatch.pem"
  mkfifo "$work/fifo.pem"
  bad_files=(
    "wapi_user_cert|$work/missing.pem|cannot read it: No such file or directory"
    "wapi_user_cert|$work/cert-only.pem|no EC private key after the certificate"
    "wapi_user_cert|$work/fifo.pem|not a regular file"
    "wapi_asu_cert|$work/key2.pem|no certificate"
    "wapi_user_cert|$work/mismatch.pem|the EC private key does not belong to the certificate"
    "wapi_user_cert|$work/pki2/user.pem|not issued by the ASU of wapi_asu_cert '$work/pki/asu.pem'"
    "wapi_asu_cert|$work/pki/ae.pem|not signed by its own key (not an ASU certificate)"
  )
  for b in "${bad_files[@]}"; do
    IFS='|' read -r field path cause <<<"$b"
    asu=$work/pki/asu.pem user=$work/pki/user.pem
    [ "$field" = wapi_asu_cert ] && asu=$path || user=$path
    write_conf "key_mgmt=WAPI-CERT" "bssid=$mac_ae" "wapi_asu_cert=\"$asu\"" "wapi_user_cert=\"$user\""
    start_wpas
    sleep 1
    want="Line 8: $field '$path': $cause"
    [ "$(grep -cF -- "$want" "$log")" = 1 ] || { grep -i wapi "$log" | tail; fail "at load, not once: $want"; }
    ! grep -q 'WAPI: associated with AE\|CTRL-EVENT-DISCONNECTED' "$log" "$events" ||
      fail "a network with an unusable $field was tried"
    # set_network with the same file: FAIL and the same cause.
    r=$(wcli set_network 0 "$field" "\"$path\"")
    [ "$r" = FAIL ] && grep -qF -- "WAPI: $field '$path': $cause" "$log" ||
      fail "set_network $field to $path: $r, or no error line"
    echo "    $want"
    stop_wpas
  done
  # set_network mends the last one; the network is selected and associates.
  write_conf "key_mgmt=WAPI-CERT" "bssid=$mac_ae" "wapi_asu_cert=\"$work/pki/asu.pem\"" \
    "wapi_user_cert=\"$work/cert-only.pem\""
  start_wpas
  set_net 0 wapi_user_cert "\"$work/pki/user.pem\""
  wcli reassociate >/dev/null
  wait_state ASSOCIATED 10
  associate mended "${cert_args[@]}"
  stop_wpas || fail "wpa_supplicant exited with an error"
  echo "unusable files: one line each at load and at set_network, never tried; mended by set_network"
  ;;
quiet)
  # The default log (no -d): a good association of each mode, then a
  # failed one, and a flood of forged frames.
  quiet=1
  make_pki "$work/pki"
  cert_ae "$work/pki"
  for m in psk cert; do
    mode_conf $m
    start_wpas
    wait_state ASSOCIATED
    ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta "${ae_args[@]}" --once \
      --rekey-after 1 --timeout 30 >"$work/ae.$m.out" 2>&1 || fail "$m: wapi-ae failed"
    wait_state COMPLETED 10
    if [ $m = cert ]; then
      # 300 frames from the AE's address with a wrong WAI version, each a
      # library error: a few lines at most reach the default log.
      ip netns exec "$ns_ae" python3 - "$if_ae" $mac_sta $mac_ae <<'PY' || fail "cannot send frames"
import socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
dst, src = (bytes.fromhex(a.replace(":", "")) for a in sys.argv[2:4])
for i in range(300):
    s.send(dst + src + b"\x88\xb4" + bytes([0, 2, 1, 8, 0, 0, 0, 12]) + i.to_bytes(2, "big") + b"\0\0")
PY
      for _ in $(seq 50); do
        [ "$(grep -c 'Version(2) is wrong' "$log")" -ge 1 ] && break; sleep 0.1
      done
      sleep 0.5
    fi
    stop_wpas || fail "wpa_supplicant exited with an error"
    sed "s/^[0-9.]*: //; s/^$if_sta: //" "$log" >"$work/quiet.$m.log"
    if [ $m = cert ]; then
      n=$(grep -c 'Version(2) is wrong' "$work/quiet.$m.log")
      [ "$n" -ge 1 ] && [ "$n" -le 5 ] || fail "300 forged frames wrote $n lines to the default log"
      echo "300 forged frames: $n lines in the default log"
      sed -i '/Version(2) is wrong/d' "$work/quiet.$m.log"
    fi
    echo "default log of a good $m association:"; sed 's/^/    /' "$work/quiet.$m.log"
    grep -q "^WAPI: Key negotiation completed with $mac_ae \[WAPI-${m^^} PTK=SMS4 GTK=SMS4\]$" \
      "$work/quiet.$m.log" || fail "$m: no line of the completed key negotiation"
    # The glue's completion line is the only WAPI line: no library trace.
    other=$(grep -v "^WAPI: Key negotiation completed with" "$work/quiet.$m.log" | grep -i 'wapi\|wai\|timer\|cert\|len=')
    [ -z "$other" ] || fail "$m: library trace in the default log: $other"
  done
  # A failed association: its reason, and still no trace.
  printf 'another passphrase' >"$work/psk.wrong" && chmod 600 "$work/psk.wrong"
  write_conf "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
  start_wpas
  wait_state ASSOCIATED
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta --psk-file "$work/psk.wrong" \
    --retransmit-ms 300 --timeout 5 >"$work/ae.wrong.out" 2>&1 &
  pids+=($!)
  wait_event "reason=WRONG_KEY" 15
  stop_wpas
  sed "s/^[0-9.]*: //; s/^$if_sta: //" "$log" >"$work/quiet.wrong.log"
  echo "default log of a wrong psk:"; sed 's/^/    /' "$work/quiet.wrong.log"
  grep -qx "WPA: 4-Way Handshake failed - pre-shared key may be incorrect" "$work/quiet.wrong.log" &&
    grep -q "^CTRL-EVENT-SSID-TEMP-DISABLED .* reason=WRONG_KEY$" "$work/quiet.wrong.log" ||
    fail "the default log does not say why the association failed"
  other=$(grep -i 'wapi\|wai\|timer\|cert\|len=' "$work/quiet.wrong.log")
  [ -z "$other" ] || fail "wrong psk: library trace in the default log: $other"
  ;;
failures)
  # Each cause the wired tests can bring about, on the control interface:
  # a wrong psk as WPA-PSK reports it, every other cause as one
  # CTRL-EVENT-WAPI-FAILURE; each disables the network for a while.
  make_pki "$work/pki"
  "$pki" -o "$work/pki2" --asu-name "other asu" --ae-name "other ae" >/dev/null || fail "wapi-pki failed"
  printf 'another passphrase' >"$work/psk.wrong" && chmod 600 "$work/psk.wrong"
  cert_conf=("key_mgmt=WAPI-CERT" "bssid=$mac_ae" "wapi_asu_cert=\"$work/pki/asu.pem\""
             "wapi_user_cert=\"$work/pki/user.pem\"")
  # run_case LABEL "CONF|LINES" AE-ARGS... - the events wanted are in want.
  run_case() {
    local label=$1 line; shift
    local -a lines; IFS='|' read -ra lines <<<"$1"; shift
    write_conf "${lines[@]}"
    start_wpas
    [ -n "${set_cmd:-}" ] && { wcli $set_cmd >/dev/null; set_cmd=; }
    wait_state ASSOCIATED
    ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta "$@" --retransmit-ms 300 \
      --timeout 8 >"$work/ae.$label.out" 2>&1 &
    local apid=$!
    pids+=($apid)
    for line in "${want[@]}"; do wait_event "$line" 15; done
    echo "$label:"
    tr -d '\r' <"$events" | sed 's/^> //' | grep -E 'WPA: 4-Way|WAPI-FAILURE|TEMP-DISABLED' | sed 's/^/    /'
    [ "$(tr -d '\r' <"$events" | grep -c 'CTRL-EVENT-WAPI-FAILURE')" -le 1 ] ||
      fail "$label: more than one failure event"
    kill $apid 2>/dev/null; wait $apid 2>/dev/null
    stop_wpas
  }
  temp="CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"\" auth_failures=1 duration=10 reason="
  want=("<3>WPA: 4-Way Handshake failed - pre-shared key may be incorrect" "<3>${temp}WRONG_KEY")
  run_case "wrong psk" "key_mgmt=WAPI-PSK|psk=\"$passphrase\"" --psk-file "$work/psk.wrong"
  want=("<3>CTRL-EVENT-WAPI-FAILURE bssid=$mac_ae reason=ASU_SIGNATURE text=\"the ASU's signature does not verify under the ASU certificate\""
        "<3>${temp}AUTH_FAILED")
  run_case "AE from another ASU" "$(IFS='|'; echo "${cert_conf[*]}")" \
    --asu-cert "$work/pki2/asu.pem" --asu-key "$work/pki2/asu-key.pem" --ae-cert "$work/pki2/ae.pem" \
    --station-cert "$work/pki/user.pem"
  want=("<3>CTRL-EVENT-WAPI-FAILURE bssid=$mac_ae reason=AE_SIGNATURE text=\"the AE's signature does not verify under the AE's certificate\""
        "<3>${temp}AUTH_FAILED")
  run_case "AE signature" "$(IFS='|'; echo "${cert_conf[*]}")" \
    --asu-cert "$work/pki/asu.pem" --asu-key "$work/pki/asu-key.pem" --ae-cert "$work/pki/ae.pem" \
    --station-cert "$work/pki/user.pem" --zero-ae-signature
  want=("<3>CTRL-EVENT-WAPI-FAILURE bssid=$mac_ae reason=KEY_REFUSED text=\"the driver refused a key\""
        "<3>${temp}WAPI_KEY_REFUSED")
  set_cmd="set wapi_key_refuse_test 1"
  run_case "driver refused" "key_mgmt=WAPI-PSK|psk=\"$passphrase\"" "${psk_ae[@]}"
  ;;
element)
  # The station's element, which the glue takes from the library, against
  # the one the library announces in its unicast key negotiation response
  # (the frame as wapi-ae captured it).
  make_pki "$work/pki"
  cert_ae "$work/pki"
  for m in psk cert; do
    mode_conf $m
    start_wpas
    wait_state ASSOCIATED
    associate $m "${ae_args[@]}" --pcap "$work/$m.pcap"
    stop_wpas || fail "wpa_supplicant exited with an error"
    glue=$(sed -n "s/.*WAPI: the station's element, also the AE's on a wire - hexdump(len=[0-9]*): //p" "$log" |
           head -1 | tr -d ' ')
    frame=$(python3 - "$work/$m.pcap" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = 24
while pos + 16 <= len(data):
    n = struct.unpack_from("<I", data, pos + 8)[0]
    pkt = data[pos + 16:pos + 16 + n]
    pos += 16 + n
    wai = pkt[14:]
    if pkt[12:14] != b"\x88\xb4" or len(wai) < 12 or wai[3] != 9:
        continue
    # Unicast key negotiation response: flag, BKID, USKID, ADDID, the two
    # challenges, then the station's WAPI element.
    ie = wai[12 + 1 + 16 + 1 + 12 + 32 + 32:]
    print(ie[:2 + ie[1]].hex())
    break
PY
)
    [ -n "$glue" ] && [ "$glue" = "$frame" ] ||
      fail "$m: the glue's element ($glue) is not the one in the station's response ($frame)"
    echo "$m: the element $glue is the one of the station's unicast key negotiation response"
  done
  ;;
backoff)
  # After a wrong psk, upstream's back-off: 10 s, then 20 s, then 30 s.
  # Every association tried in the minute after the first failure is
  # counted (the wired driver's "Associated with" lines).
  printf 'another passphrase' >"$work/psk.wrong" && chmod 600 "$work/psk.wrong"
  write_conf "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
  start_wpas
  wait_state ASSOCIATED
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta --psk-file "$work/psk.wrong" \
    --retransmit-ms 300 --retries 1000 --timeout 100 >"$work/ae.wrong.out" 2>&1 &
  pids+=($!)
  wait_event "reason=WRONG_KEY" 15
  t1=$(sed -n 's/^\([0-9.]*\): .*CTRL-EVENT-SSID-TEMP-DISABLED.*reason=WRONG_KEY.*/\1/p' "$log" | head -1)
  [ -n "$t1" ] || fail "no time of the first failure in the log"
  sleep 61
  stop_wpas
  # Upstream's back-off allows one try per failure, once its duration is
  # over: "allowed" counts the failures whose next try may fall in the
  # minute, "early" the tries made before their failure's time was up.
  # wpas_auth_failed() keeps disabled_until in whole seconds of the
  # monotonic clock, so a try may come up to a second before the
  # failure's log time plus its duration.
  read -r tries allowed early < <(awk -v t1="$t1" '
    { split($1, a, ":"); t = a[1] }
    /CTRL-EVENT-SSID-TEMP-DISABLED/ && t >= t1 && t <= t1 + 60 {
      d = $0; sub(/.* duration=/, "", d); sub(/ .*/, "", d)
      due = t + d - 1; if (due <= t1 + 60) allowed++ }
    /Associated with/ && t > t1 && t <= t1 + 60 { n++; if (t < due) early++ }
    END { print n + 0, allowed + 0, early + 0 }' "$log")
  echo "in the 60 s after the first failure ($(grep -c 'Associated with' "$log") associations in all):"
  awk -v t1="$t1" '/Associated with|TEMP-DISABLED|REENABLED/ { split($1, a, ":");
    printf "    %+6.1f s  %s\n", a[1] - t1, substr($0, index($0, $2)) }' "$log"
  [ "$early" -eq 0 ] || fail "$early association(s) tried before the back-off of the failure before them was over"
  [ "$tries" -le "$allowed" ] ||
    fail "$tries associations tried in the minute after a wrong psk (upstream's back-off allows $allowed)"
  [ "$tries" -ge 1 ] || fail "no association tried again after the back-off"
  echo "associations tried in the minute after the first failure: $tries"
  ;;
psk-memcheck|cert-memcheck)
  valgrind_log=$work/valgrind.log
  ae_timeout=120
  if [ "$mode" = psk-memcheck ]; then
    write_conf "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
    ae_args=("${psk_ae[@]}")
  else
    make_pki "$work/pki"
    write_conf "key_mgmt=WAPI-CERT" "bssid=$mac_ae" \
      "wapi_asu_cert=\"$work/pki/asu.pem\"" "wapi_user_cert=\"$work/pki/user.pem\""
    cert_ae "$work/pki"
    ae_args=("${cert_args[@]}")
  fi
  start_wpas
  wait_state ASSOCIATED 60
  associate memcheck "${ae_args[@]}"
  wcli disconnect >/dev/null && wait_state DISCONNECTED 30
  stop_wpas; rc=$?
  if [ $rc -ne 0 ] || [ -s "$valgrind_log" ]; then
    cat "$valgrind_log"
    fail "valgrind memcheck found errors or leaks (exit $rc)"
  fi
  echo "valgrind memcheck: no error, no leak"
  ;;
dbus)
  # A bus of this test's own, not the system's: wpa_supplicant and gdbus
  # take it as their system bus.
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow own="fi.w1.wpa_supplicant1"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
  ip netns exec "$ns_sta" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile \
    >"$work/bus.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do [ -S "$work/bus" ] && break; sleep 0.05; done
  [ -S "$work/bus" ] || { cat "$work/bus.out"; fail "dbus-daemon did not open $work/bus"; }
  rm -f "$log"
  ip netns exec "$ns_sta" "$wpas" -u -dd -t -f "$log" &
  wpid=$!
  svc=fi.w1.wpa_supplicant1
  bus() {  # OBJECT METHOD ARGS... -> gdbus's reply
    gdbus call --system --timeout 5 --dest $svc --object-path "$1" --method "$2" "${@:3}"
  }
  path() { sed -n "s/^(objectpath '\(.*\)',)\$/\1/p"; }
  for _ in $(seq 600); do
    bus /fi/w1/wpa_supplicant1 org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
    sleep 0.05
  done
  iface=$(bus /fi/w1/wpa_supplicant1 $svc.CreateInterface \
    "{'Ifname': <'$if_sta'>, 'Driver': <'wired'>}" | path)
  [ -n "$iface" ] || fail "CreateInterface gave no interface"
  bus "$iface" org.freedesktop.DBus.Properties.Set $svc.Interface ApScan "<uint32 0>" >/dev/null ||
    fail "cannot set ApScan"
  dbus_state() {
    bus "$iface" org.freedesktop.DBus.Properties.Get $svc.Interface State |
      sed -n "s/^(<'\(.*\)'>,)\$/\1/p"
  }
  wait_dbus_state() {  # STATE [SECONDS]
    local st
    for _ in $(seq $((${2:-20} * 10))); do
      st=$(dbus_state)
      [ "$st" = "$1" ] && return 0
      sleep 0.1
    done
    tail -40 "$log"
    fail "the D-Bus State is '$st', not $1"
  }
  # dbus_associate LABEL PROPERTIES AE-ARGS... - AddNetwork and
  # SelectNetwork, then one association with wapi-ae: State completed with
  # the two keys wapi-ae negotiated.
  dbus_associate() {
    local label=$1 props=$2 net mark ao=$work/ae.$1.out
    shift 2
    net=$(bus "$iface" $svc.Interface.AddNetwork "$props" | path)
    [ -n "$net" ] || fail "$label: AddNetwork gave no network"
    mark=$(wc -c <"$log")
    bus "$iface" $svc.Interface.SelectNetwork "objectpath '$net'" >/dev/null ||
      fail "$label: SelectNetwork failed"
    wait_dbus_state associated 10
    ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta "$@" --once --timeout 30 \
      >"$ao" 2>&1 || { tail -20 "$ao"; tail -40 "$log"; fail "$label: wapi-ae failed"; }
    wait_dbus_state completed 10
    tail -c +$((mark + 1)) "$log" >"$work/wpa.$label.log"
    fingerprints "$work/wpa.$label.log" "wired: SMS4 key installed" >"$work/wpa.$label.keys"
    fingerprints "$ao" "key negotiated" >"$work/ae.$label.keys"
    [ "$(wc -l <"$work/ae.$label.keys")" -eq 2 ] &&
      cmp -s "$work/wpa.$label.keys" "$work/ae.$label.keys" ||
      fail "$label: the driver's key fingerprints differ from wapi-ae's (want 2)"
    echo "$label: added and selected through D-Bus as $net: State completed with wapi-ae's 2 keys"
  }
  dbus_associate psk "{'key_mgmt': <'WAPI-PSK'>, 'psk': <'$passphrase'>}" "${psk_ae[@]}"
  make_pki "$work/pki"
  cert_ae "$work/pki"
  dbus_associate cert "{'key_mgmt': <'WAPI-CERT'>, 'bssid': <'$mac_ae'>,
    'wapi_asu_cert': <'$work/pki/asu.pem'>, 'wapi_user_cert': <'$work/pki/user.pem'>}" \
    "${cert_args[@]}"
  # A file the control interface refuses is refused through AddNetwork too.
  sed -n '/BEGIN CERTIFICATE/,/END CERTIFICATE/p' "$work/pki/user.pem" >"$work/nokey.pem"
  if bus "$iface" $svc.Interface.AddNetwork "{'key_mgmt': <'WAPI-CERT'>,
    'wapi_asu_cert': <'$work/pki/asu.pem'>, 'wapi_user_cert': <'$work/nokey.pem'>}" \
    >"$work/nokey.out" 2>&1; then
    fail "AddNetwork took a user certificate file without its private key"
  fi
  for _ in $(seq 300); do grep -q "wapi_user_cert '$work/nokey.pem': " "$log" && break; sleep 0.1; done
  grep "wapi_user_cert '$work/nokey.pem': " "$log" | cut -d' ' -f2- ||
    fail "no line naming wapi_user_cert, its path and the cause"
  echo "a user certificate file without its key: AddNetwork refused ($(head -1 "$work/nokey.out"))"
  bus "$iface" org.freedesktop.DBus.Properties.Get $svc.Interface Capabilities >"$work/capa"
  keymgmt=$(grep -o "'KeyMgmt': <\[[^]]*\]>" "$work/capa")
  echo "capabilities: $keymgmt"
  grep -q "'wapi-psk'" <<<"$keymgmt" && grep -q "'wapi-cert'" <<<"$keymgmt" ||
    { cat "$work/capa"; fail "the KeyMgmt capability does not list wapi-psk and wapi-cert"; }
  bus /fi/w1/wpa_supplicant1 $svc.RemoveInterface "objectpath '$iface'" >/dev/null ||
    fail "RemoveInterface failed"
  kill $wpid; wait $wpid; wpid=
  ;;
psk-learn)
  inject=${QUORV_WAI_INJECT:?QUORV_WAI_INJECT names tests/link/wai_inject}
  third_host
  write_conf "key_mgmt=WAPI-PSK" "proto=WAPI" "psk=\"$passphrase\""
  start_wpas
  wait_state ASSOCIATED
  # What the attacker sends: the Ethernet header of a WAI frame, no more;
  # again every half second until the glue has learned it (a new bridge
  # port may drop the first frames).
  for _ in $(seq 60); do
    ip netns exec "$ns_x" "$inject" "$if_x" $mac_sta $mac_x "" || fail "wai_inject failed"
    for _ in $(seq 5); do grep -q "WAPI: AE $mac_x learned from its first WAI frame" "$log" && break 2; sleep 0.1; done
  done
  grep -q "WAPI: AE $mac_x learned from its first WAI frame" "$log" ||
    fail "the glue did not learn the third host as the AE"
  # The real AE's frames are dropped until the glue forgets the third host;
  # the AE keeps retransmitting long enough.
  ae_timeout=90 associate learned "${psk_ae[@]}" --retries 80
  grep -q "WAPI: drop a WAI frame from $mac_ae - not the AE" "$log" ||
    fail "the real AE's frames were not dropped while the third host was the AE"
  wait_event "<3>WAPI: no answer to AE $mac_x in 30 s - forgetting it and learning the AE from the next WAI frame" 1
  grep -q "WAPI: AE $mac_ae learned from its first WAI frame" "$log" || fail "the real AE was not learned"
  echo "third host: learned from a bare WAI header, forgotten after 30 s without an answer; the real AE was learned next"
  ;;
cert-jumbo)
  ip -n "$ns_ae" link set "$if_ae" mtu 9000 && ip -n "$ns_sta" link set "$if_sta" mtu 9000 || exit 1
  # Long names make long certificates: the response carries both of them,
  # the AE's and the station's identities and two signers' identities.
  org=$(printf 'o%.0s' $(seq 60)) name=$(printf 'n%.0s' $(seq 140))
  make_pki "$work/pki" --org "$org" --asu-name "asu $name" --user-name "sta $name" --ae-name "ae $name"
  write_conf "key_mgmt=WAPI-CERT" "proto=WAPI" "bssid=$mac_ae" \
    "wapi_asu_cert=\"$work/pki/asu.pem\"" "wapi_user_cert=\"$work/pki/user.pem\""
  start_wpas
  wait_state ASSOCIATED
  cert_ae "$work/pki"
  associate jumbo "${cert_args[@]}"
  # The AE sent the response whole (no fragments line after it), longer
  # than the 2300 bytes that l2_packet used to receive at most, and the
  # glue received it whole (its length with the Ethernet header).
  len=$(awk '/^send: access authentication response/ { n = $(NF - 1); next }
             n && /^  in [0-9]+ fragments/ { n = 0 } END { print n + 0 }' "$work/ae.jumbo.out")
  [ "$len" -gt 2300 ] || { cat "$work/ae.jumbo.out"; fail "no unfragmented access authentication response over 2300 bytes"; }
  grep -q "l2_packet_receive: src=$mac_ae len=$((len + 14))\$" "$work/wpa.jumbo.log" ||
    fail "wpa_supplicant did not receive the $len-byte response whole"
  echo "MTU 9000: the $len-byte access authentication response was received whole"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "passed"
