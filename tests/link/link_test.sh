#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# link_test.sh STATION AE PKI RELAY INJECT WORKDIR MODE LINK [EMULATOR]
#
# A real association over a veth pair: wapi-ae in one network namespace,
# wapi-station in another. MODE is psk or cert; LINK is
#   clean  the veth as it is; frames for another station or from another AE
#          must be dropped by the station host (in psk mode the station
#          learns the AE's address from its first frame), and a key hook
#          (key_hook.sh) must get every key;
#   netem  tc netem on both ends: loss 30%, duplicate 10%, reorder 25% with
#          a 40 ms delay (skipped where the kernel has no netem: CTest runs
#          it in the test VM of tests/vm);
#   relay  the same impairment done by tests/link/lossy_relay in a third
#          namespace, for kernels without netem;
#   loss   tc netem on both ends: 10% of the frames lost;
#   delay  tc netem on both ends: every frame delayed by 200 ms +- 50 ms
#          (so also reordered);
#   wrongkey  (psk) the AE holds another passphrase: the station must
#          report it, deauthenticate and exit 1 under --once, its last line
#          saying that the pre-shared key differs from the AE's;
#   keyrefused  (psk) the key hook, where a driver would be, refuses every
#          key: the same, the last line saying that the driver refused a
#          key;
#   otherasu  (cert) the AE's certificate and its ASU come from another
#          PKI than the station's ASU certificate: the same, the last line
#          saying that the AE's certificate was not issued by that ASU;
#   reload  (psk) after a first association the passphrase file changes
#          (first to a FIFO, which the station must refuse without
#          blocking and keep running, then to another passphrase); on
#          SIGHUP the station reads it again, disassociates and associates
#          anew with a second AE that holds the new passphrase;
#   learn  (cert) a third host on the link (a bridge in the AE's namespace,
#          a veth to a third namespace) sends a bare WAI header first: the
#          station, without --ae, learns it as the AE, forgets it when the
#          library has not answered it in 30 s, learns the real AE from its
#          next frame and completes the association;
#   replay (psk) after the association, the third host of "learn" re-sends
#          the AE's multicast key announcement (taken from the station's
#          pcap) under the AE's address with packets_sc 0xFFFF: the station
#          may answer it again, and the AE's USK rekeying and MSK renewal
#          that follow must still complete;
#   jumbo  (cert) an MTU of 9000 and certificates with long names: the AE
#          sends its access authentication response of more than 2300
#          bytes unfragmented, and the run is as on a clean link.
# Otherwise each run is an association, a USK rekeying and an MSK renewal. Both ends
# must report the same key fingerprints, and the capture taken on the
# station's veth must dissect cleanly as WAI in tshark. The run prints
# when the association completed and when the whole exchange did,
# counted from the AE's start.
#
# Why the netem and relay runs allow three attempts: the station's retry
# limit is the library's (two resends, then deauthentication), and no AE
# can rule out a deauthentication when 30% of the frames are lost. At 10%
# loss or 200 ms delay one attempt must do, within the library's resends. The AE is built so that
# it is rare: it repeats only messages that a station which already has
# them ignores, and answers each station frame once. Only an attempt that
# ends with the library's own deauthentication is tried again; any other
# failure (different keys, a dissection error, a hang until the 60-second
# cap, a crash) fails the test at once.
set -uo pipefail
station=$1
ae=$2
pki=$3
relay=$4
inject=$5
work=$6
mode=$7
link=$8
emulator=${9:-}
skip() { echo "link test skipped: $*"; exit 77; }

[ -z "$emulator" ] || skip "raw sockets in network namespaces are not run through an emulator ($emulator)"
command -v ip >/dev/null || skip "iproute2 (ip) is not installed"
command -v tshark >/dev/null && command -v dumpcap >/dev/null || skip "tshark/dumpcap are not installed"

# Names unique to this run: several of these tests run at the same time.
id=$(printf '%x' $$)
ns_ae=qlk$id-ae ns_sta=qlk$id-st ns_mid=qlk$id-md
if_ae=qlk${id}a if_sta=qlk${id}s if_ma=qlk${id}ma if_ms=qlk${id}ms
mac_ae=02:51:4c:00:00:01 mac_sta=02:51:4c:00:00:02
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  ip netns del "$ns_ae" 2>/dev/null
  ip netns del "$ns_sta" 2>/dev/null
  ip netns del "$ns_mid" 2>/dev/null
}
trap cleanup EXIT

ip netns add "$ns_ae" 2>/dev/null || skip "cannot create network namespaces (needs CAP_NET_ADMIN)"
ip netns add "$ns_sta" || exit 1
if [ "$link" = relay ]; then
  ip netns add "$ns_mid" || exit 1
  ip link add "$if_ae" type veth peer name "$if_ma" &&
    ip link add "$if_sta" type veth peer name "$if_ms" &&
    ip link set "$if_ma" netns "$ns_mid" && ip link set "$if_ms" netns "$ns_mid" &&
    ip -n "$ns_mid" link set "$if_ma" up && ip -n "$ns_mid" link set "$if_ms" up || exit 1
else
  ip link add "$if_ae" type veth peer name "$if_sta" || exit 1
fi
ip link set "$if_ae" netns "$ns_ae" && ip link set "$if_sta" netns "$ns_sta" &&
  ip -n "$ns_ae" link set "$if_ae" address $mac_ae up &&
  ip -n "$ns_sta" link set "$if_sta" address $mac_sta up || exit 1

[ "$link" = jumbo ] && { ip -n "$ns_ae" link set "$if_ae" mtu 9000 &&
  ip -n "$ns_sta" link set "$if_sta" mtu 9000 || exit 1; }

netem=()
case "$link" in
  netem) netem=(delay 40ms loss 30% duplicate 10% reorder 25%) ;;
  loss) netem=(loss 10%) ;;
  delay) netem=(delay 200ms 50ms) ;;
esac
if [ ${#netem[@]} -gt 0 ]; then
  for x in "$ns_ae $if_ae" "$ns_sta $if_sta"; do
    set -- $x
    if ! out=$(ip netns exec "$1" tc qdisc add dev "$2" root netem "${netem[@]}" 2>&1); then
      case "$out" in
        *"qdisc kind is unknown"*|*"No such file"*|*"not supported"*) skip "netem is not available in this kernel (tc: $out)" ;;
        *) echo "tc netem failed: $out"; exit 1 ;;
      esac
    fi
  done
fi

rm -rf "$work" && mkdir -p "$work" && chmod 700 "$work"
if [ "$mode" = psk ]; then
  printf 'a passphrase on a real link' >"$work/psk" && chmod 600 "$work/psk"
  sta_cred=(--psk-file "$work/psk")
  ae_cred=(--psk-file "$work/psk")
  ie=441601000100001472020100001472010014720100000000
else
  long=()
  if [ "$link" = jumbo ]; then
    # Long names make long certificates: the response carries both of
    # them, the AE's and the station's identities and two signers' ones.
    name=$(printf 'n%.0s' $(seq 140))
    long=(--org "$(printf 'o%.0s' $(seq 60))" --asu-name "asu $name" --user-name "sta $name"
          --ae-name "ae $name")
  fi
  "$pki" -o "$work/pki" --user-name "link station" --ae-name "link ae" "${long[@]}" >/dev/null ||
    exit 1
  sta_cred=(--asu-cert "$work/pki/asu.pem" --user-cert "$work/pki/user.pem")
  ae_cred=(--asu-cert "$work/pki/asu.pem" --asu-key "$work/pki/asu-key.pem"
           --ae-cert "$work/pki/ae.pem" --station-cert "$work/pki/user.pem")
  ie=441601000100001472010100001472010014720100000000
fi
# After the association: a USK rekeying, then an MSK renewal.
ae_extra=(--rekey-after 1)
attempts=1
case "$link" in clean|jumbo|loss|delay) ;; *) attempts=3 ;; esac

if [ "$link" = relay ]; then
  ip netns exec "$ns_mid" "$relay" "$if_ma" "$if_ms" --loss 30 --duplicate 10 --reorder 25 \
    --delay-ms 40 >"$work/relay.out" 2>&1 &
  pids+=($!)
fi

# The capture on the station's veth, both directions.
cap=$work/link.pcap
ip netns exec "$ns_sta" dumpcap -q -i "$if_sta" -f "ether proto 0x88b4" -P -w "$cap" \
  >"$work/dumpcap.out" 2>&1 &
cap_pid=$!
pids+=($cap_pid)
for _ in $(seq 600); do [ -s "$cap" ] && break; sleep 0.05; done
[ -s "$cap" ] || { echo "dumpcap did not start:"; cat "$work/dumpcap.out"; exit 1; }
sleep 0.2

fingerprints() {  # FILE PREFIX -> "kind index fingerprint", sorted, unique
  sed -n "s/^$2: \([a-z]*\), index \([0-9]\), 32 bytes, sha256 \([0-9a-f]*\).*/\1 \2 \3/p" "$1" | sort -u
}

# failure EXPECTED_LAST_LINE AE_CREDENTIALS... - the station must fail: exit 1
# under --once after the library's deauthentication, its last line the
# reason it gives.
failure() {
  local want=$1 so=$work/station.out src
  shift
  ip netns exec "$ns_sta" "$station" -i "$if_sta" --ae $mac_ae --ae-ie $ie "${sta_cred[@]}" \
    "${sta_extra[@]}" --once --timeout 30 --log-level 5 >"$so" 2>"$work/station.err" &
  spid=$!
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta "$@" --timeout 30 \
    --retransmit-ms 300 >"$work/ae.out" 2>&1 &
  pids+=($spid $!)
  wait $spid; src=$?
  if [ $src -ne 1 ] || ! grep -q '^deauthenticated by the library (reason 3)' "$so" ||
     [ "$(tail -n 1 "$so")" != "failed: $want" ]; then
    echo "the station did not fail as it should (exit $src; want the last line 'failed: $want'):"
    cat "$so"; tail -5 "$work/station.err"
    exit 1
  fi
  echo "the station deauthenticated, exited 1 and said why: $(tail -n 1 "$so")"
}

sta_extra=()
if [ "$link" = keyrefused ]; then
  sta_extra=(--key-hook "$(type -P false)")
  failure "the driver refused a key (the --key-hook program did not exit with status 0)" \
    "${ae_cred[@]}"
  grep -q '(refused by the hook)$' "$work/station.out" || { echo "no refused key reported"; exit 1; }
  exit 0
fi
if [ "$link" = wrongkey ]; then
  # The AE holds another passphrase: the station sees BKIDs it does not
  # know, and at the third the library reports the likely wrong key.
  printf 'another passphrase' >"$work/psk2" && chmod 600 "$work/psk2"
  failure "the pre-shared key differs from the AE's" --psk-file "$work/psk2"
  grep -q '^event: WPA: 4-Way Handshake failed - pre-shared key may be incorrect' "$work/station.out" ||
    { echo "no event line of the wrong key"; exit 1; }
  exit 0
fi
if [ "$link" = otherasu ]; then
  # The AE's certificate and ASU come from another PKI: the verification
  # result it brings is signed by an ASU whose key the station's ASU
  # certificate does not hold.
  "$pki" -o "$work/pki2" --asu-name "other asu" --ae-name "other ae" >/dev/null || exit 1
  failure "the AE's certificate was not issued by the ASU given with --asu-cert (the ASU's signature in the AE's answer does not verify under that certificate)" \
    --asu-cert "$work/pki2/asu.pem" --asu-key "$work/pki2/asu-key.pem" --ae-cert "$work/pki2/ae.pem" \
    --station-cert "$work/pki/user.pem"
  # The library's own line still reaches the station's standard output.
  grep -qx 'ASU sign error!!!' "$work/station.out" ||
    { echo "the library's own line is not on the station's standard output"; exit 1; }
  exit 0
fi
# third_host - a third host on the link, where an attacker would be: the
# AE's end of the veth becomes a port of a bridge in the AE's namespace, the
# AE moves onto the bridge (with its address), and a veth pair joins the
# third namespace to the bridge.
br=qlk${id}b if_x=qlk${id}x mac_x=02:51:4c:00:00:77
third_host() {
  ip netns add "$ns_mid" &&
    ip -n "$ns_ae" link add "$br" type bridge &&
    ip -n "$ns_ae" link set "$if_ae" address 02:51:4c:00:00:a1 master "$br" &&
    ip -n "$ns_ae" link set "$br" address $mac_ae up &&
    ip link add "$if_x" type veth peer name "${if_x}b" &&
    ip link set "$if_x" netns "$ns_mid" && ip link set "${if_x}b" netns "$ns_ae" &&
    ip -n "$ns_ae" link set "${if_x}b" master "$br" up &&
    ip -n "$ns_mid" link set "$if_x" address $mac_x up || exit 1
}
if [ "$link" = learn ]; then
  third_host
  so=$work/station.out
  ip netns exec "$ns_sta" "$station" -i "$if_sta" --ae-ie $ie "${sta_cred[@]}" --once --timeout 90 \
    --log-level 4 >"$so" 2>"$work/station.err" &
  spid=$!
  pids+=($spid)
  for _ in $(seq 600); do grep -q "^waiting for the AE's first WAI frame" "$so" && break; sleep 0.05; done
  # What the third host sends: the Ethernet header of a WAI frame, no more;
  # again every half second until the station has learned it (a new bridge
  # port may drop the first frames, and a loaded machine may bind the
  # station's socket late).
  for _ in $(seq 60); do
    ip netns exec "$ns_mid" "$inject" "$if_x" $mac_sta $mac_x "" || exit 1
    for _ in $(seq 10); do grep -q "^AE $mac_x learned" "$so" && break 2; sleep 0.05; done
  done
  grep -q "^AE $mac_x learned" "$so" || { echo "the station never learned the third host:"; cat "$so"; exit 1; }
  # The real AE's frames are dropped until the station forgets the third
  # host; the AE keeps retransmitting long enough.
  ip netns exec "$ns_ae" "$ae" -i "$br" --station $mac_sta "${ae_cred[@]}" --once --timeout 90 \
    --retries 80 >"$work/ae.out" 2>&1
  arc=$?
  wait $spid; src=$?
  for want in "^AE $mac_x learned from its first WAI frame" \
              "^no answer to AE $mac_x in 30 s: forgetting it; waiting for the AE's first WAI frame" \
              "^AE $mac_ae learned from its first WAI frame" "^association completed with $mac_ae"; do
    grep -q "$want" "$so" || { echo "no line '$want' (AE exit $arc, station exit $src):"; cat "$so"; exit 1; }
  done
  fingerprints "$so" "key installed" >"$work/station.keys"
  fingerprints "$work/ae.out" "key negotiated" >"$work/ae.keys"
  if [ $arc -ne 0 ] || [ $src -ne 0 ] || [ "$(wc -l <"$work/ae.keys")" -ne 2 ] ||
     ! cmp -s "$work/station.keys" "$work/ae.keys"; then
    echo "the association with the real AE did not complete with the same 2 keys (AE exit $arc," \
         "station exit $src):"
    echo "--- station:"; cat "$work/station.keys"; echo "--- AE:"; cat "$work/ae.keys"
    exit 1
  fi
  echo "third host: learned from a bare WAI header, forgotten after 30 s without an answer;" \
       "the real AE was learned next and the association completed with the same 2 keys"
  exit 0
fi
if [ "$link" = replay ]; then
  third_host
  so=$work/station.out
  ip netns exec "$ns_sta" "$station" -i "$if_sta" --ae $mac_ae --ae-ie $ie "${sta_cred[@]}" \
    --pcap "$work/station.pcap" --timeout 60 --log-level 4 >"$so" 2>"$work/station.err" &
  spid=$!
  ip netns exec "$ns_ae" "$ae" -i "$br" --station $mac_sta "${ae_cred[@]}" --once --timeout 60 \
    --rekey-after 3 >"$work/ae.out" 2>&1 &
  apid=$!
  pids+=($spid $apid)
  for _ in $(seq 1200); do grep -q '^association completed' "$so" && break; sleep 0.05; done
  grep -q '^association completed' "$so" || { echo "no first association:"; cat "$so"; exit 1; }
  # The announcement as the station received it, with packets_sc 0xFFFF.
  hex=$(python3 - "$work/station.pcap" $mac_sta <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
sta = bytes.fromhex(sys.argv[2].replace(":", ""))
pos, found = 24, None
while pos + 16 <= len(data):
    n = struct.unpack_from("<I", data, pos + 8)[0]
    f = data[pos + 16:pos + 16 + n]
    pos += 16 + n
    if len(f) >= 26 and f[:6] == sta and f[12:14] == b"\x88\xb4" and f[17] == 11:
        found = f[14:]
print((found[:8] + b"\xff\xff" + found[10:]).hex() if found else "")
PY
)
  [ -n "$hex" ] || { echo "no multicast key announcement in the station's pcap"; exit 1; }
  ip netns exec "$ns_mid" "$inject" "$if_x" $mac_sta $mac_ae "$hex" || exit 1
  wait $apid; arc=$?
  kill -TERM $spid; wait $spid
  fingerprints "$so" "key installed" >"$work/station.keys"
  fingerprints "$work/ae.out" "key negotiated" >"$work/ae.keys"
  if [ $arc -ne 0 ] || [ "$(wc -l <"$work/ae.keys")" -ne 5 ] ||
     ! cmp -s "$work/station.keys" "$work/ae.keys"; then
    echo "after the raised copy the rekeying and renewal did not complete with the same 5 keys" \
         "(AE exit $arc):"
    tail -20 "$work/ae.out"; echo "--- station:"; cat "$so"
    exit 1
  fi
  echo "a copy of the announcement at packets_sc 0xFFFF from a third host; the USK rekeying" \
       "and MSK renewal then completed with the same 5 keys at both ends"
  exit 0
fi
if [ "$link" = reload ]; then
  so=$work/station.out
  # wait_for PATTERN COUNT - until the station has printed COUNT lines like PATTERN.
  wait_for() {
    for _ in $(seq 300); do
      [ "$(grep -c -- "$1" "$so")" -ge "$2" ] && return 0
      kill -0 $spid 2>/dev/null || break
      sleep 0.1
    done
    echo "the station did not print '$1' ($2 times):"; cat "$so"; exit 1
  }
  ip netns exec "$ns_sta" "$station" -i "$if_sta" --ae $mac_ae --ae-ie $ie --psk-file "$work/psk" \
    --log-level 4 >"$so" 2>"$work/station.err" &
  spid=$!
  pids+=($spid)
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta --psk-file "$work/psk" --once \
    --timeout 30 >"$work/ae.1.out" 2>&1 || { echo "the first AE failed:"; cat "$work/ae.1.out"; exit 1; }
  wait_for '^association completed' 1
  # A FIFO in place of the key file: refused at once, the station keeps going.
  mv "$work/psk" "$work/psk.old" && mkfifo -m 600 "$work/psk"
  kill -HUP $spid
  wait_for '^reload failed: the pre-shared key file .* is not a regular file; the station keeps the credentials it had' 1
  rm -f "$work/psk" && printf 'the passphrase after the reload' >"$work/psk" && chmod 600 "$work/psk"
  kill -HUP $spid
  wait_for '^credentials reloaded, pre-shared key mode' 1
  grep -q "^disassociating from $mac_ae to use the new credentials" "$so" ||
    { echo "no disassociation before the new association:"; cat "$so"; exit 1; }
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta --psk-file "$work/psk" --once \
    --timeout 30 >"$work/ae.2.out" 2>&1 || { echo "the second AE failed:"; cat "$work/ae.2.out"; exit 1; }
  wait_for '^association completed' 2
  kill -TERM $spid; wait $spid; src=$?
  [ $src -eq 0 ] || { echo "the station exited $src after SIGTERM:"; cat "$so"; exit 1; }
  sed -n '/^credentials reloaded/,$p' "$so" >"$work/station.2.out"
  fingerprints "$work/station.2.out" "key installed" >"$work/station.keys"
  fingerprints "$work/ae.2.out" "key negotiated" >"$work/ae.keys"
  if [ "$(wc -l <"$work/ae.keys")" -ne 2 ] || ! cmp -s "$work/station.keys" "$work/ae.keys"; then
    echo "after the reload the key fingerprints differ:"
    echo "--- station:"; cat "$work/station.keys"; echo "--- AE:"; cat "$work/ae.keys"
    exit 1
  fi
  echo "reload: a FIFO was refused, the new passphrase was read on SIGHUP and the second" \
       "association completed with the same 2 key fingerprints at both ends"
  exit 0
fi

ok=0
for attempt in $(seq "$attempts"); do
  so=$work/station.$attempt.out ao=$work/ae.$attempt.out
  ae_arg=(--ae $mac_ae)
  [ "$link$mode" = cleanpsk ] && ae_arg=()
  hook_arg=()
  [ "$link" = clean ] && hook_arg=(--key-hook "$(dirname "$0")/key_hook.sh")
  rm -f "$work/hook.log"
  QLK_HOOK_LOG=$work/hook.log ip netns exec "$ns_sta" "$station" -i "$if_sta" "${ae_arg[@]}" \
    --ae-ie $ie "${sta_cred[@]}" "${hook_arg[@]}" --timeout 60 --log-level 4 \
    >"$so" 2>"$work/station.$attempt.err" &
  spid=$!
  dropped=0
  # The AE starts once the station's socket is bound (its first line), so
  # that the times below count from a station that listens.
  for _ in $(seq 600); do grep -q '^wapi-station on' "$so" && break; sleep 0.05; done
  if [ "$link" = clean ]; then
    # Before the AE speaks: a frame for another station, and (when the AE's
    # address is given) one from another sender.
    ip netns exec "$ns_ae" "$inject" "$if_ae" 02:51:4c:00:00:99 $mac_ae && dropped=1
    if [ ${#ae_arg[@]} -gt 0 ]; then
      ip netns exec "$ns_ae" "$inject" "$if_ae" $mac_sta 02:51:4c:00:00:77 && dropped=2
    fi
  fi
  rm -f "$work/assoc.ns"
  start=$(date +%s%N)
  ip netns exec "$ns_ae" "$ae" -i "$if_ae" --station $mac_sta "${ae_cred[@]}" --once --timeout 60 \
    "${ae_extra[@]}" >"$ao" 2>&1 &
  apid=$!
  # When the station says that the association has completed.
  (until grep -q '^association completed' "$so"; do sleep 0.02; done
   echo $(($(date +%s%N) - start)) >"$work/assoc.ns") &
  wpid=$!
  pids+=($spid $apid $wpid)
  wait -n $spid $apid
  kill $wpid 2>/dev/null
  if kill -0 $apid 2>/dev/null; then
    # The station ended first: only a deauthentication is a legitimate end.
    wait $spid; src=$?
    kill $apid 2>/dev/null; wait $apid 2>/dev/null
    if grep -q '^deauthenticated' "$so" && [ "$link" != clean ]; then
      echo "attempt $attempt: the station reached its retry limit and deauthenticated (lossy link)"
      continue
    fi
    echo "attempt $attempt: the station ended first (exit $src):"; cat "$so"; tail -20 "$ao"
    exit 1
  fi
  wait $apid; arc=$?
  done_ns=$(($(date +%s%N) - start))
  kill -TERM $spid 2>/dev/null; wait $spid; src=$?
  if [ $arc -ne 0 ]; then
    if grep -q '^deauthenticated' "$so" && [ "$link" != clean ]; then
      echo "attempt $attempt: the station reached its retry limit and deauthenticated (lossy link)"
      continue
    fi
    echo "attempt $attempt: wapi-ae failed (exit $arc):"; tail -20 "$ao"; echo "--- station:"; cat "$so"
    exit 1
  fi
  if [ $src -ne 0 ] || ! grep -q '^association completed' "$so"; then
    echo "attempt $attempt: the station did not complete (exit $src):"; cat "$so"
    exit 1
  fi
  if [ $dropped -gt 0 ] && ! grep -q "^$dropped frame(s) not for this station dropped" "$so"; then
    echo "attempt $attempt: the station host did not drop the $dropped foreign frame(s):"; cat "$so"
    exit 1
  fi
  fingerprints "$so" "key installed" >"$work/station.keys"
  fingerprints "$ao" "key negotiated" >"$work/ae.keys"
  want=5  # unicast 0 and 1, multicast of the association, the rekeying and the renewal
  if [ "$(wc -l <"$work/ae.keys")" -ne $want ] || ! cmp -s "$work/station.keys" "$work/ae.keys"; then
    echo "attempt $attempt: the key fingerprints differ (want $want keys)"
    echo "--- station:"; cat "$work/station.keys"; echo "--- AE:"; cat "$work/ae.keys"
    exit 1
  fi
  if [ ${#hook_arg[@]} -gt 0 ]; then
    # The hook got every key the station printed, with its address, and
    # the fingerprint it computes from the key bytes is the one printed.
    awk -v ae=$mac_ae '$3 != 32 || ($1 == "unicast" && $4 != ae) ||
                       ($1 == "multicast" && $4 != "ff:ff:ff:ff:ff:ff") { bad = 1 }
                       END { exit bad }' "$work/hook.log" ||
      { echo "attempt $attempt: the key hook got wrong lengths or addresses:"; cat "$work/hook.log"; exit 1; }
    awk '{ print $1, $2, $5 }' "$work/hook.log" | sort -u >"$work/hook.keys"
    cmp -s "$work/hook.keys" "$work/station.keys" ||
      { echo "attempt $attempt: the key hook saw other keys:"; cat "$work/hook.keys"; exit 1; }
  fi
  echo "attempt $attempt: associated; both ends report the same $want key fingerprints" \
       "($(grep -c '^retransmission' "$ao") AE retransmission rounds)"
  awk -v a="$(cat "$work/assoc.ns" 2>/dev/null)" -v d="$done_ns" -v m="$mode" -v l="$link" 'BEGIN {
    printf "%s %s link: association completed in %s s, with the rekeying and renewal in %.2f s\n",
           m, l, a == "" ? "?" : sprintf("%.2f", a / 1e9), d / 1e9 }' 
  ok=1
  break
done
[ $ok -eq 1 ] || { echo "no attempt completed"; exit 1; }
if [ "$link" = jumbo ]; then
  # The AE sent the response whole (no fragments line after it), longer
  # than the 2300 bytes of upstream wpa_supplicant's receive buffer.
  len=$(awk '/^send: access authentication response/ { n = $(NF - 1); next }
             n && /^  in [0-9]+ fragments/ { n = 0 } END { print n + 0 }' "$ao")
  [ "$len" -gt 2300 ] || { echo "no unfragmented access authentication response over 2300 bytes:";
                           cat "$ao"; exit 1; }
  echo "MTU 9000: the station completed with a $len-byte access authentication response"
fi

sleep 0.5  # dumpcap still has the last frames to write
kill -INT $cap_pid 2>/dev/null; wait $cap_pid 2>/dev/null
[ "$link" = relay ] && { kill ${pids[0]} 2>/dev/null; wait ${pids[0]} 2>/dev/null; cat "$work/relay.out"; }

# Dissection: every frame of the capture is WAI, none malformed or with
# expert info, its WAI length is the length on the wire, and every message
# of the mode is there. Two passes (-2): in a single pass tshark reports a
# fragment that the link duplicated as an exception. On a lossy link a
# fragment whose siblings were lost or reordered cannot be reassembled, and
# tshark then reads it as a whole message; that alone is not a fault.
tshark -2 -r "$cap" -T fields -E separator='|' -E occurrence=f -e frame.number -e frame.len \
  -e eth.type -e wai.subtype -e wai.length -e wai.fragm.seq -e wai.flag -e wai.fragment.count \
  -e _ws.malformed -e _ws.expert \
  >"$work/link.tshark" 2>"$work/tshark.err" || { echo "tshark failed:"; cat "$work/tshark.err"; exit 1; }
fail=0
seen=" "
lone=0
while IFS='|' read -r no flen etype stype len fragsc fflag fcount malformed expert; do
  [ "$etype" = 0x88b4 ] || { echo "frame $no: EtherType $etype"; fail=1; }
  [ -n "$stype" ] || { echo "frame $no: not dissected as WAI"; fail=1; }
  if [ -n "$malformed$expert" ]; then
    if [ "$link" != clean ] && { [ "$fragsc" != 0 ] || [ "$fflag" = 0x01 ]; } && [ -z "$fcount" ]; then
      lone=$((lone + 1))  # a fragment whose siblings the link lost or reordered
    else
      echo "frame $no: malformed or expert info: $malformed $expert"; fail=1
    fi
  fi
  [ "$len" = "$((flen - 14))" ] || { echo "frame $no: WAI length $len, $((flen - 14)) bytes on the wire"; fail=1; }
  seen="$seen$stype "
done <"$work/link.tshark"
need="8 9 10 11 12"; [ "$mode" = cert ] && need="3 4 5 $need"
for st in $need; do
  case "$seen" in *" $st "*) ;; *) echo "no frame of subtype $st in the capture"; fail=1 ;; esac
done
n=$(wc -l <"$work/link.tshark")
[ "$fail" -eq 0 ] || { echo "the capture does not dissect cleanly: $cap"; exit 1; }
echo "tshark dissects all $n frames of the capture as WAI ($mode, $link link)" \
     "$([ $lone -eq 0 ] || echo "; $lone fragment(s) without their siblings, not reassembled")"
