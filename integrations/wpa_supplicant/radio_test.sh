#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# radio_test.sh MODE BUILD AE PKI WORKDIR [EMULATOR]
#
# The patched wpa_supplicant on simulated radios: one boot of the test VM
# (tests/vm/run.sh) per MODE, in which mac80211_hwsim makes three radios
# (wlan0 and wlan1: two hostapd APs, open BSSs whose Beacons carry a WAPI
# element through vendor_elements; wlan2: the station, nl80211). tools/wapi-ae
# runs on the AP's interface, so WAI travels as data frames over the air.
# hwsim has no SMS4 cipher, so its kernel refuses SMS4 keys: the station
# runs with "SET wapi_sms4_test 2" (CONFIG_TESTING_OPTIONS), which takes a
# refused SMS4 key as installed and logs its fingerprint. hwsim0, the
# simulated air, is captured and read back with tshark. MODE:
#   psk      WAPI-PSK chosen from a scan ([WAPI-PSK] in scan_results),
#            association, USK rekeying and MSK renewal with the driver's
#            key fingerprints equal to wapi-ae's; in the capture element 68
#            in the Beacon, the station's element in the Association
#            Request equal to the one the library sends in WAI, the WAI
#            frames dissected; hostapd_cli deauthenticate and disassociate:
#            a new association with new keys; the AP gone without a word
#            (a lost link): CONN_DISASSOC;
#   cert     WAPI-CERT from a scan, the AP with the Privacy bit set:
#            association with rekeying and renewal, wpa_cli status and
#            scan_results; wpa_cli roam to the second AP (same SSID): a
#            fresh WAI with that AE and new keys;
#   select   same SSID everywhere: an open BSS without the element and a
#            WAPI-CERT BSS are not chosen by a WAPI-PSK network, an open
#            network does not choose a WAPI-only BSS; without the test
#            setting the station says once that the driver has no SMS4 and
#            chooses no WAPI network;
#   refuse   wapi_sms4_test 1 (the driver's refusal stands): one warning
#            and one CTRL-EVENT-WAPI-FAILURE reason=KEY_REFUSED per
#            refused key, the network disabled for 10 s then 20 s, one
#            association per attempt.
# Exit 77 (skipped, with the reason) where the VM cannot run (see run.sh),
# under an emulator, or when hostapd or tshark cannot be had.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "radio test skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "${1:-}" != guest ]; then
  mode=$1 build=$2 ae=$3 pki=$4 work=$5 emulator=${6:-}
  [ -z "$emulator" ] || skip "the radio tests run x86-64 programs in the test VM, not under an emulator (${emulator//;/ })"
  [ -z "${QUORV_WPA_SKIP:-}" ] || skip "$QUORV_WPA_SKIP"
  out=$build/wpa_supplicant
  [ -f "$out/skipped" ] && skip "$(cat "$out/skipped")"
  [ -x "$out/wpa/wpa_supplicant/wpa_supplicant" ] || fail "no wpa_supplicant: the test wpa_build did not run or failed"
  hostapd=$out/hostapd/hostapd/hostapd
  [ -x "$hostapd" ] || fail "no $hostapd: the test wpa_build did not build it"
  command -v tshark >/dev/null && command -v dumpcap >/dev/null || skip "tshark is not installed"
  rm -rf "$work" && mkdir -p "$work"
  start=$SECONDS
  QUORV_VM_TIMEOUT=${QUORV_VM_TIMEOUT:-240} \
    "$here/../../tests/vm/run.sh" "$build/vm" "$work" "$here/$(basename "$0")" guest "$mode" "$out" "$hostapd" "$ae" "$pki"
  rc=$?
  echo "radio $mode: $((SECONDS - start)) s with the VM's boot"
  exit $rc
fi

# ---- inside the VM ----
mode=$2 out=$3 hostapd=$4 ae=$5 pki=$6
wpas=$out/wpa/wpa_supplicant/wpa_supplicant
cli=$out/wpa/wpa_supplicant/wpa_cli
hcli=$(dirname "$hostapd")/hostapd_cli
scratch=$PWD
w=/tmp/radio
mkdir -p $w
pids=()
declare -A hostapd_pid
# The logs and the capture go to the scratch folder at the end; sockets stay in /tmp.
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  cp $w/*.log $w/*.out $w/*.conf $w/air.pcapng "$scratch/" 2>/dev/null
}
trap finish EXIT

modprobe mac80211_hwsim radios=3 || fail "cannot load mac80211_hwsim"
for i in 0 1 2; do
  for _ in $(seq 50); do [ -e /sys/class/net/wlan$i ] && break; sleep 0.1; done
  [ -e /sys/class/net/wlan$i ] || fail "no wlan$i after loading mac80211_hwsim"
done
ap1=$(cat /sys/class/net/wlan0/address) ap2=$(cat /sys/class/net/wlan1/address)
sta=$(cat /sys/class/net/wlan2/address)
ip link set hwsim0 up
dumpcap -q -i hwsim0 -w $w/air.pcapng >$w/dumpcap.log 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s $w/air.pcapng ] && break; sleep 0.1; done

ssid=wapi-radio
passphrase='a passphrase for wpa_supplicant'
printf '%s' "$passphrase" >$w/psk
vmdir=$here/../../tests/vm
ie_psk=$("$vmdir/hostapd_conf.sh" --ie psk)
# start_ap IFACE MODE|open [PRIVACY] - a BSS of $ssid on channel 1: the test
# WAPI AP of tests/vm/hostapd_conf.sh for MODE psk or cert, or a plain open
# BSS without the element
start_ap() {
  local ifc=$1 m=$2 privacy=${3:-0}
  if [ "$m" = open ]; then
    "$vmdir/hostapd_conf.sh" "$ifc" "$ssid" psk 0 | grep -v '^vendor_elements=' >$w/$ifc.conf
  else
    "$vmdir/hostapd_conf.sh" "$ifc" "$ssid" "$m" "$privacy" >$w/$ifc.conf
  fi
  "$hostapd" -t -dd $w/$ifc.conf >$w/hostapd.$ifc.log 2>&1 &
  pids+=($!)
  hostapd_pid[$ifc]=$!
  for _ in $(seq 300); do grep -q "AP-ENABLED" $w/hostapd.$ifc.log && return 0; sleep 0.1; done
  tail -20 $w/hostapd.$ifc.log
  fail "hostapd on $ifc did not start"
}

wcli() { "$cli" -p $w/ctrl -i wlan2 "$@"; }

# start_wpas TEST-SETTING NETWORK-LINES... - the station with one network,
# enabled once the test setting is in place.
start_wpas() {
  local t=$1; shift
  { echo "ctrl_interface=$w/ctrl"; echo "network={"; echo "	ssid=\"$ssid\""
    echo "	scan_freq=2412"; echo "	disabled=1"
    for l in "$@"; do printf '\t%s\n' "$l"; done; echo "}"; } >$w/wpa.conf
  mark=0
  "$wpas" -D nl80211 -i wlan2 -c $w/wpa.conf -dd -t -f $w/wpa.log &
  pids+=($!)
  for _ in $(seq 300); do [ -S $w/ctrl/wlan2 ] && break; sleep 0.1; done
  [ -S $w/ctrl/wlan2 ] || fail "wpa_supplicant did not open its control interface"
  [ "$t" = - ] || [ "$(wcli set wapi_sms4_test "$t")" = OK ] || fail "SET wapi_sms4_test $t was refused"
  wcli enable_network 0 >/dev/null
}

wait_state() {  # STATE [SECONDS]
  local s
  for _ in $(seq $((${2:-20} * 10))); do
    s=$(wcli status 2>/dev/null | sed -n 's/^wpa_state=//p')
    [ "$s" = "$1" ] && return 0
    sleep 0.1
  done
  tail -30 $w/wpa.log
  fail "wpa_state is '$s', not $1"
}

wait_log() {  # PATTERN [SECONDS] - in the log written since mark_log
  for _ in $(seq $((${2:-20} * 10))); do
    tail -c +$((mark + 1)) $w/wpa.log | grep -q -- "$1" && return 0
    sleep 0.1
  done
  fail "no '$1' in wpa_supplicant's log"
}

fingerprints() {  # FILE PREFIX -> "kind index fingerprint", sorted
  sed -n "s/^.*$2: \([a-z]*\), index \([0-9]\), 32 bytes, sha256 \([0-9a-f]*\).*/\1 \2 \3/p" "$1" | sort -u
}

mark_log() { mark=$(wc -c <$w/wpa.log); }
# authorized BSSID - the station's controlled port towards BSSID: yes or no
authorized() { iw dev wlan2 station get "$1" | sed -n 's/^[[:space:]]*authorized:[[:space:]]*//p'; }

# associate LABEL AE-IFACE BSSID AE-ARGS... - since mark_log, the station
# associates with BSSID; once it is associated
# with BSSID, wapi-ae runs one association with a USK rekeying and an MSK
# renewal on AE-IFACE; the station's port must be closed before and open
# after, and the station COMPLETED with the five keys wapi-ae reports, all
# new.
: >$w/seen.keys
associate() {
  local label=$1 ifc=$2 bssid=$3; shift 3
  for _ in $(seq 600); do
    wcli status | grep -qx "bssid=$bssid" && wcli status | grep -qx "wpa_state=ASSOCIATED" && break
    sleep 0.1
  done
  wcli status | grep -qx "bssid=$bssid" || fail "$label: not associated with $bssid"
  [ "$(authorized "$bssid")" = no ] || fail "$label: the port is open before WAI"
  "$ae" -i "$ifc" --station "$sta" "$@" --once --rekey-after 1 --timeout 60 >$w/ae.$label.out 2>&1 ||
    { tail -20 $w/ae.$label.out; tail -40 $w/wpa.log; fail "$label: wapi-ae failed"; }
  wait_state COMPLETED 10
  [ "$(authorized "$bssid")" = yes ] || fail "$label: the port is not open after WAI"
  tail -c +$((mark + 1)) $w/wpa.log >$w/wpa.$label.log
  fingerprints $w/wpa.$label.log "taken as installed for tests" >$w/wpa.$label.keys
  fingerprints $w/ae.$label.out "key negotiated" >$w/ae.$label.keys
  if [ "$(wc -l <$w/ae.$label.keys)" -ne 5 ] || ! cmp -s $w/wpa.$label.keys $w/ae.$label.keys; then
    echo "--- wpa_supplicant:"; cat $w/wpa.$label.keys; echo "--- wapi-ae:"; cat $w/ae.$label.keys
    fail "$label: the driver's key fingerprints differ from wapi-ae's (want 5)"
  fi
  cut -d' ' -f3 $w/ae.$label.keys | grep -qxFf $w/seen.keys &&
    fail "$label: keys of an earlier association were installed again"
  cut -d' ' -f3 $w/ae.$label.keys >>$w/seen.keys
  grep -q "WAPI: associated with AE $bssid - starting WAI" $w/wpa.$label.log ||
    fail "$label: WAI did not start with the AE $bssid"
  echo "$label: COMPLETED with $bssid; the 5 keys wapi-ae negotiated over the air reached the driver"
}

# air FILTER FIELDS... - the fields of the captured frames that match
air() {
  local f=$1; shift
  tshark -r $w/air.pcapng -Y "$f" -T fields $(printf -- '-e %s ' "$@") 2>/dev/null
}

make_pki() { "$pki" -o "$1" --user-name "radio station" --ae-name "radio ae" >/dev/null || fail "wapi-pki failed"; }

case "$mode" in
psk)
  start_ap wlan0 psk
  start_wpas 2 "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
  associate first wlan0 "$ap1" --psk-file $w/psk
  wcli scan_results | grep -q "^$ap1	2412	.*	\[WAPI-PSK\]\[ESS\]	$ssid$" ||
    { wcli scan_results; fail "scan_results does not show [WAPI-PSK]"; }
  wcli status | grep -qx "key_mgmt=WAPI-PSK" || fail "status does not show WAPI-PSK"

  # The AP deauthenticates: a new association and a fresh WAI.
  mark_log
  "$hcli" -p /run/hostapd -i wlan0 deauthenticate "$sta" >/dev/null || fail "hostapd_cli deauthenticate failed"
  wait_log "CTRL-EVENT-DISCONNECTED bssid=$ap1"
  associate deauthenticated wlan0 "$ap1" --psk-file $w/psk
  [ "$(grep -c "WAPI: disassociated from AE $ap1" $w/wpa.log)" -ge 1 ] || fail "no CONN_DISASSOC after the deauthentication"
  echo "hostapd_cli deauthenticate: CONN_DISASSOC, a new association and new keys"
  mark_log
  "$hcli" -p /run/hostapd -i wlan0 disassociate "$sta" >/dev/null || fail "hostapd_cli disassociate failed"
  wait_log "WAPI: disassociated from AE $ap1"
  associate disassociated wlan0 "$ap1" --psk-file $w/psk
  echo "hostapd_cli disassociate: CONN_DISASSOC, a new association and new keys"

  # The air: element 68 in the Beacon, the station's element in the
  # Association Request equal to the one the library sends in WAI.
  kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null
  [ "$(air "wlan.fc.type_subtype == 8 && wlan.sa == $ap1" wlan.wapi.akm_suite.type | sort -u)" = 2 ] ||
    fail "no Beacon of $ap1 with a WAPI-PSK element"
  [ "$(air "wlan.fc.type_subtype == 8 && wlan.sa == $ap1" wlan.fixed.capabilities.privacy | sort -u)" = 0 ] ||
    fail "the Beacons of $ap1 carry the Privacy bit"
  assoc=$(tshark -r $w/air.pcapng -Y "wlan.fc.type_subtype == 0 && wlan.sa == $sta" -T json -x 2>/dev/null |
          python3 -c 'import re, sys; print("\n".join(sorted(set(re.findall(r"\"wlan.tag_raw\": \[\s*\"(44[0-9a-f]*)\"", sys.stdin.read())))))')
  wie=$(air "wai.subtype == 9 && wlan.sa == $sta" wai.wie | sort -u)
  [ "$assoc" = "$ie_psk" ] && [ "$assoc" = "4416$wie" ] ||
    fail "the Association Request's element ($assoc) is not the station's WAI element (4416$wie) or $ie_psk"
  echo "the Association Request's WAPI element, as tshark shows it:"
  tshark -r $w/air.pcapng -Y "wlan.fc.type_subtype == 0 && wlan.sa == $sta" -V 2>/dev/null |
    sed -n '/Tag: BSS AC Access Delay\/WAPI/,/No of BKID/p' | head -16
  air "wai" wai.subtype _ws.col.Info | sort | uniq -c | sort -k2n >$w/wai.frames
  for s in 8 9 10 11 12; do
    grep -q "^ *[0-9]* $s	" $w/wai.frames || { cat $w/wai.frames; fail "no WAI frame of subtype $s over the air"; }
  done
  echo "WAI frames over the air (count, subtype, tshark's name):"; sed 's/^/    /' $w/wai.frames

  # The link is lost: the AP goes without a word.
  mark_log
  kill -9 "${hostapd_pid[wlan0]}"; wait "${hostapd_pid[wlan0]}" 2>/dev/null
  iw dev wlan0 del
  wait_log "CTRL-EVENT-DISCONNECTED bssid=$ap1" 60
  wait_log "WAPI: disassociated from AE $ap1"
  echo "lost link: $(tail -c +$((mark + 1)) $w/wpa.log | grep -o "CTRL-EVENT-DISCONNECTED .*" | head -1), CONN_DISASSOC"
  ;;
cert)
  make_pki $w/pki
  cert=(--asu-cert $w/pki/asu.pem --asu-key $w/pki/asu-key.pem --ae-cert $w/pki/ae.pem --station-cert $w/pki/user.pem)
  start_ap wlan0 cert 1
  start_ap wlan1 cert 1
  start_wpas 2 "key_mgmt=WAPI-CERT" "wapi_asu_cert=\"$w/pki/asu.pem\"" "wapi_user_cert=\"$w/pki/user.pem\""
  for _ in $(seq 600); do wcli status | grep -q "^bssid=" && break; sleep 0.1; done
  first=$(wcli status | sed -n 's/^bssid=//p')
  [ "$first" = "$ap1" ] && { fi=wlan0 other=$ap2 oi=wlan1; } || { fi=wlan1 other=$ap1 oi=wlan0; }
  associate first $fi "$first" "${cert[@]}"
  echo "wpa_cli scan_results:"; wcli scan_results | sed 's/^/    /'
  echo "wpa_cli status:"; wcli status | sed 's/^/    /'
  for b in $ap1 $ap2; do
    wcli scan_results | grep -q "^$b	2412	.*	\[WAPI-CERT\]\[ESS\]	$ssid$" || fail "scan_results does not show $b as [WAPI-CERT]"
  done
  wcli status >$w/status.out
  grep -qx "key_mgmt=WAPI-CERT" $w/status.out && grep -qx "pairwise_cipher=SMS4" $w/status.out &&
    grep -qx "group_cipher=SMS4" $w/status.out || fail "status does not show a WAPI-CERT association"
  [ "$(air "wlan.fc.type_subtype == 8 && wlan.sa == $first" wlan.fixed.capabilities.privacy | sort -u)" = 1 ] ||
    fail "the Beacons of $first do not carry the Privacy bit"

  # wpa_cli roam: a fresh WAI with the other AP's AE.
  mark_log
  [ "$(wcli roam "$other")" = OK ] || fail "roam $other was refused"
  associate roamed $oi "$other" "${cert[@]}"
  grep -q "WAPI: disassociated from AE $first" $w/wpa.roamed.log || fail "no CONN_DISASSOC for $first on the roam"
  echo "wpa_cli roam $other: CONN_DISASSOC for $first, a fresh WAI with $other and new keys"
  ;;
select)
  start_ap wlan0 open
  start_ap wlan1 cert 0
  # Without the test setting: said once, over several scans, and no choice.
  make_pki $w/pki
  start_wpas - "key_mgmt=WAPI-CERT" "wapi_asu_cert=\"$w/pki/asu.pem\"" "wapi_user_cert=\"$w/pki/user.pem\""
  for _ in $(seq 900); do [ "$(grep -c "   skip - no SMS4 in the driver" $w/wpa.log)" -ge 3 ] && break; sleep 0.1; done
  [ "$(grep -c "   skip - no SMS4 in the driver" $w/wpa.log)" -ge 3 ] || fail "the WAPI BSS was not met in 3 scans"
  [ "$(grep -c "WAPI: the driver lists no SMS4 cipher suite - WAPI networks are not selected on wlan2" $w/wpa.log)" -eq 1 ] ||
    fail "the driver's missing SMS4 is not said exactly once over 3 scans"
  ! grep -q "Trying to associate" $w/wpa.log || fail "a WAPI network was chosen on a driver without SMS4"
  wcli terminate >/dev/null; wait "${pids[-1]}"
  echo "no SMS4 in the driver: one line over 3 scans, no association"
  mv $w/wpa.log $w/wpa.nosms4.log

  # A WAPI-PSK network: neither the open BSS nor the certificate-only one.
  start_wpas 2 "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
  wait_log "   skip - no WAPI element" 60
  wait_log "   skip - WAPI key mgmt mismatch" 60
  ! grep -q "Trying to associate" $w/wpa.log || fail "a WAPI-PSK network was associated with a BSS without WAPI-PSK"
  wcli terminate >/dev/null; wait "${pids[-1]}"
  mv $w/wpa.log $w/wpa.psk.log
  echo "WAPI-PSK network: the open BSS and the WAPI-CERT BSS of the same SSID are not chosen"

  # An open network bound to the WAPI-only BSS does not choose it.
  start_wpas - "key_mgmt=NONE" "bssid=$ap2"
  wait_log "   skip - WAPI-only BSS for a non-WAPI network" 60
  ! grep -q "Trying to associate" $w/wpa.log || fail "an open network was associated with the WAPI-only BSS"
  echo "open network: the WAPI-only BSS is skipped"
  ;;
refuse)
  start_ap wlan0 psk
  start_wpas 1 "key_mgmt=WAPI-PSK" "psk=\"$passphrase\""
  for n in 1 2; do
    for _ in $(seq 600); do [ "$(grep -c "Trying to associate" $w/wpa.log)" -ge $n ] && break; sleep 0.1; done
    wait_state ASSOCIATED 60
    "$ae" -i wlan0 --station "$sta" --psk-file $w/psk --timeout 15 >$w/ae.refused$n.out 2>&1 &
    apid=$!
    wait_log "CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"$ssid\" auth_failures=$n duration=$((n * 10)) reason=WAPI_KEY_REFUSED" 60
    kill $apid 2>/dev/null; wait $apid 2>/dev/null
  done
  refused=$(grep -c "WAPI: the driver refused the SMS4 unicast key$" $w/wpa.log)
  events=$(grep -c "CTRL-EVENT-WAPI-FAILURE bssid=.* reason=KEY_REFUSED text=\"the driver refused a key\"" $w/wpa.log)
  tries=$(grep -c "Trying to associate" $w/wpa.log)
  [ "$refused" -eq 2 ] && [ "$events" -eq 2 ] && [ "$tries" -eq 2 ] ||
    fail "$tries associations, $refused refusal lines and $events failure events for 2 refused keys"
  grep "CTRL-EVENT-SSID-TEMP-DISABLED" $w/wpa.log | sed 's/^[0-9.]*: /    /'
  echo "refused key: one line each, the network disabled for 10 s then 20 s, one association per attempt"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "passed"
