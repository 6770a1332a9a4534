#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ap_test.sh VMDIR WORK BUILD STATION AE PKI - hostapd as the WAPI AP of
# the simulated-radio tests, in the test VM: mac80211_hwsim with two
# radios, hostapd (BUILD/wpa_supplicant/hostapd, built by build.sh) on
# wlan0 with the configuration of hostapd_conf.sh, and for each case of
# the table below
#   - iw's scan from wlan1 finds the BSS with the Privacy bit as
#     configured and the AE's WAPI element (element 68) of the mode;
#   - without Privacy: wlan1 joins the open BSS (iw connect), and
#     wapi-station on wlan1 and wapi-ae on hostapd's wlan0 run WAI over
#     the simulated air, as data frames: association, USK rekeying and
#     MSK renewal, with the same key fingerprints at both ends.
# iw connect without keys joins only a BSS whose Privacy bit is clear
# (cfg80211 matches the Privacy of the request), so the BSS with Privacy
# set is joined by wpa_supplicant on nl80211, in the radio tests; the
# station here is tools/wapi-station, which installs no keys in a driver.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cases="psk:0 cert:0 psk:1"

if [ "${1:-}" = guest ]; then
  work=$2 hostapd=$3 station=$4 ae=$5 pki=$6
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT
  fail() { echo "FAIL: $*"; exit 1; }
  modprobe mac80211_hwsim radios=2 || fail "modprobe mac80211_hwsim"
  mac_ap=$(cat /sys/class/net/wlan0/address) mac_sta=$(cat /sys/class/net/wlan1/address)
  ip link set wlan1 up || fail "wlan1 up"
  "$pki" -o "$work/pki" --user-name "radio station" --ae-name "radio ae" >/dev/null || fail "wapi-pki"
  printf 'a passphrase over the air' >"$work/psk"
  for c in $cases; do
    mode=${c%:*} privacy=${c#*:} ssid=quorv-$mode-$privacy
    "$here/hostapd_conf.sh" wlan0 "$ssid" "$mode" "$privacy" >"$work/$ssid.conf"
    "$hostapd" -t -f "$work/$ssid.hostapd.log" "$work/$ssid.conf" &
    hpid=$!
    pids+=($hpid)
    for _ in $(seq 300); do grep -q "AP-ENABLED" "$work/$ssid.hostapd.log" 2>/dev/null && break; sleep 0.1; done
    grep -q "AP-ENABLED" "$work/$ssid.hostapd.log" || { cat "$work/$ssid.hostapd.log"; fail "hostapd did not start"; }
    found=""
    for _ in $(seq 10); do
      iw dev wlan1 scan -u flush freq 2412 >"$work/$ssid.scan" 2>&1 && grep -q "SSID: $ssid\$" "$work/$ssid.scan" &&
        { found=1; break; }
      sleep 0.5
    done
    [ -n "$found" ] || { cat "$work/$ssid.scan"; fail "$ssid: not found by the scan"; }
    # The entry of this BSS: its capability line and element 68.
    sed -n "/^BSS $mac_ap/,/^BSS /p" "$work/$ssid.scan" >"$work/$ssid.bss"
    capab=$(sed -n 's/^\tcapability: \(.*\) (0x.*/\1/p' "$work/$ssid.bss")
    want_ie=$("$here/hostapd_conf.sh" --ie "$mode")
    got_ie=$(sed -n 's/^\tUnknown IE (68): //p' "$work/$ssid.bss" | tr -d ' ')
    [ "$got_ie" = "${want_ie:4}" ] || { cat "$work/$ssid.bss"; fail "$ssid: element 68 is '$got_ie', not ${want_ie:4}"; }
    case " $capab " in
      *" Privacy "*) [ "$privacy" = 1 ] || fail "$ssid: Privacy set ($capab)" ;;
      *) [ "$privacy" = 0 ] || fail "$ssid: Privacy clear ($capab)" ;;
    esac
    echo "$ssid: the scan finds capability '$capab' and element 68 = 4416${got_ie}"
    if [ "$privacy" = 1 ]; then
      kill $hpid; wait $hpid
      continue
    fi
    # mac80211 gives up an authentication or association whose frames
    # time out, which a loaded emulator can make happen: a few tries.
    joined=""
    for _ in 1 2 3; do
      iw dev wlan1 connect "$ssid" 2412 || fail "iw connect"
      for _ in $(seq 100); do
        iw dev wlan1 link | grep -q "^Connected to $mac_ap" && { joined=1; break 2; }
        sleep 0.1
      done
      iw dev wlan1 disconnect 2>/dev/null
    done
    [ -n "$joined" ] || { dmesg | tail -20; fail "$ssid: wlan1 did not join"; }
    if [ "$mode" = psk ]; then
      sta_cred=(--psk-file "$work/psk") ae_cred=(--psk-file "$work/psk")
    else
      sta_cred=(--asu-cert "$work/pki/asu.pem" --user-cert "$work/pki/user.pem")
      ae_cred=(--asu-cert "$work/pki/asu.pem" --asu-key "$work/pki/asu-key.pem"
               --ae-cert "$work/pki/ae.pem" --station-cert "$work/pki/user.pem")
    fi
    so=$work/$ssid.station.out ao=$work/$ssid.ae.out
    start=$(date +%s.%N)
    "$station" -i wlan1 --ae "$mac_ap" --ae-ie "$want_ie" "${sta_cred[@]}" --timeout 60 --log-level 4 \
      >"$so" 2>"$work/$ssid.station.err" &
    spid=$!
    pids+=($spid)
    "$ae" -i wlan0 --station "$mac_sta" "${ae_cred[@]}" --once --timeout 60 --rekey-after 1 >"$ao" 2>&1
    arc=$?
    end=$(date +%s.%N)
    kill -TERM $spid; wait $spid
    [ $arc -eq 0 ] || { tail -20 "$ao"; cat "$so"; fail "$ssid: wapi-ae exited $arc"; }
    grep -q '^association completed' "$so" || { cat "$so"; fail "$ssid: the station did not complete"; }
    keys() { sed -n "s/^$2: \([a-z]*\), index \([0-9]\), 32 bytes, sha256 \([0-9a-f]*\).*/\1 \2 \3/p" "$1" | sort -u; }
    keys "$so" "key installed" >"$work/$ssid.station.keys"
    keys "$ao" "key negotiated" >"$work/$ssid.ae.keys"
    [ "$(wc -l <"$work/$ssid.ae.keys")" -eq 5 ] && cmp -s "$work/$ssid.station.keys" "$work/$ssid.ae.keys" ||
      { cat "$work/$ssid.station.keys" "$work/$ssid.ae.keys"; fail "$ssid: the key fingerprints differ"; }
    printf '%s: WAI over the air completed (association, rekeying, renewal: %.1f s), 5 equal key fingerprints\n' \
      "$ssid" "$(echo "$end - $start" | bc)"
    iw dev wlan1 disconnect
    kill $hpid; wait $hpid
  done
  exit 0
fi

vmdir=$1 work=$2 build=$3 station=$4 ae=$5 pki=$6
hostapd=$build/wpa_supplicant/hostapd/hostapd/hostapd
skipped=$build/wpa_supplicant/skipped
[ -z "${QUORV_VM_EMULATOR:-}" ] || { echo "skipped: a cross build's programs run under an emulator"; exit 77; }
[ ! -f "$skipped" ] || { echo "skipped: $(cat "$skipped")"; exit 77; }
[ -n "${QUORV_WPA_SKIP:-}" ] && { echo "skipped: $QUORV_WPA_SKIP"; exit 77; }
[ -x "$hostapd" ] || { echo "FAIL: no $hostapd: the test wpa_build did not run or failed"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
exec "$here/run.sh" "$vmdir" "$work" "$0" guest "$work" "$hostapd" "$station" "$ae" "$pki"
