#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# run.sh BUILD [ROUNDS] - WAPI-PSK and WAPI-CERT beside wired 802.1X
# EAP-TLS in the patched wpa_supplicant: its CPU time and the time from the
# first frame to completed, per association, over ROUNDS (default 50)
# associations of each, on veth pairs between two network namespaces;
# beside them an open network (key_mgmt=NONE), what an association costs
# the supplicant before any security.
#
# BUILD is a CMake build tree (cmake --build done); run.sh first runs
# integrations/wpa_supplicant/build.sh with QUORV_WPA_EAP=1, which builds
# (or finds up to date) the patched wpa_supplicant with EAP-TLS added and
# hostapd, in BUILD/wpa_supplicant. All three modes run in that one
# wpa_supplicant program, each in a process of its own. The peers:
# tools/wapi-ae, one run per association, for WAPI; hostapd 2.10 (same
# source, wired driver, its internal EAP server) for EAP-TLS, with P-256
# certificates and ECDHE on P-256 (openssl_ecdh_curves), the TLS version
# of 2.10's defaults (1.2) and no session resumption (tls_session_lifetime
# 0), so that every association is a full handshake. The three
# supplicants are pinned to core QUORV_BENCH_CPU (default 2), the peers
# and the driver (assoc.py) to QUORV_BENCH_PEER_CPU (default 3). Needs
# root (namespaces, packet sockets), python3 and openssl. Every sample
# ends up in BUILD/wpa_supplicant/bench-samples.json. By hand, not in CI:
# the figures depend on the machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD [ROUNDS]}" && pwd)
rounds=${2:-50}
cpu=${QUORV_BENCH_CPU:-2}
peer_cpu=${QUORV_BENCH_PEER_CPU:-3}
QUORV_WPA_EAP=1 "$here/../../integrations/wpa_supplicant/build.sh" "$build" >/dev/null
out=$build/wpa_supplicant
wpas=$out/wpa-eap/wpa_supplicant/wpa_supplicant
hostapd=$out/hostapd/hostapd/hostapd
ae=$build/tools/wapi-ae/wapi-ae
pki=$build/tools/wapi-pki/wapi-pki
for f in "$wpas" "$hostapd" "$ae" "$pki"; do
  [ -x "$f" ] || { echo "run.sh: no $f" >&2; exit 1; }
done

id=$(printf '%x' $$)
ns_sta=qwb$id-st ns_ae=qwb$id-ae
work=$(mktemp -d)
hpid=
cleanup() {
  [ -z "$hpid" ] || kill "$hpid" 2>/dev/null
  wait 2>/dev/null
  ip netns del "$ns_sta" 2>/dev/null
  ip netns del "$ns_ae" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns_sta"
ip netns add "$ns_ae"
n=0
for m in psk cert tls open; do
  n=$((n + 1))
  ip link add "qwb${id}s$n" type veth peer name "qwb${id}a$n"
  ip link set "qwb${id}s$n" netns "$ns_sta"
  ip link set "qwb${id}a$n" netns "$ns_ae"
  ip -n "$ns_sta" link set "qwb${id}s$n" address "02:51:4c:00:0$n:02" up
  ip -n "$ns_ae" link set "qwb${id}a$n" address "02:51:4c:00:0$n:01" up
done

# WAPI: a passphrase and a test PKI of wapi-pki.
passphrase='a passphrase for the benchmark'
printf '%s' "$passphrase" >"$work/psk"
"$pki" -o "$work/wapi" --user-name "bench station" --ae-name "bench ae" >/dev/null
# EAP-TLS: a CA, a server and a client certificate, all P-256, ECDSA-SHA256.
tls=$work/tls
mkdir "$tls"
ec_cert() {  # NAME SUBJECT EXTENSION
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$2" \
    -keyout "$tls/$1-key.pem" -out "$tls/$1.csr" 2>/dev/null
  openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" \
    -CAcreateserial -days 30 -sha256 -extfile <(printf '%s\n' "$3") -out "$tls/$1.pem" 2>/dev/null
}
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=bench ca" \
  -days 30 -sha256 -keyout "$tls/ca-key.pem" -out "$tls/ca.pem" 2>/dev/null
ec_cert server "bench server" "extendedKeyUsage=serverAuth"
ec_cert client "bench station" "extendedKeyUsage=clientAuth"

conf() {  # FILE NETWORK-LINES...
  local f=$1; shift
  { echo "ctrl_interface=$work/ctrl"; echo "ap_scan=0"; echo "network={"
    for l in "$@"; do printf '\t%s\n' "$l"; done; echo "}"; } >"$f"
}
conf "$work/psk.conf" "key_mgmt=WAPI-PSK" "bssid=02:51:4c:00:01:01" "psk=\"$passphrase\""
conf "$work/cert.conf" "key_mgmt=WAPI-CERT" "bssid=02:51:4c:00:02:01" \
  "wapi_asu_cert=\"$work/wapi/asu.pem\"" "wapi_user_cert=\"$work/wapi/user.pem\""
conf "$work/tls.conf" "key_mgmt=IEEE8021X" "eap=TLS" "eapol_flags=0" \
  "identity=\"bench station\"" "ca_cert=\"$tls/ca.pem\"" \
  "client_cert=\"$tls/client.pem\"" "private_key=\"$tls/client-key.pem\""
conf "$work/open.conf" "key_mgmt=NONE"

echo '* TLS' >"$work/eap_user"
cat >"$work/hostapd.conf" <<EOF
interface=qwb${id}a3
driver=wired
logger_stdout=-1
logger_stdout_level=3
ieee8021x=1
eapol_version=2
use_pae_group_addr=1
eap_reauth_period=0
eap_server=1
eap_user_file=$work/eap_user
ca_cert=$tls/ca.pem
server_cert=$tls/server.pem
private_key=$tls/server-key.pem
openssl_ecdh_curves=P-256
tls_session_lifetime=0
EOF
ip netns exec "$ns_ae" taskset -c "$peer_cpu" "$hostapd" "$work/hostapd.conf" >"$work/hostapd.out" 2>&1 &
hpid=$!
sleep 0.5
kill -0 "$hpid" 2>/dev/null || { cat "$work/hostapd.out" >&2; exit 1; }

wapi_ae() {  # N ARGS... -> the AE's command line for mode N, as JSON
  python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' \
    ip netns exec "$ns_ae" taskset -c "$peer_cpu" "$ae" -i "qwb${id}a$1" \
    --station "02:51:4c:00:0$1:02" --once --timeout 20 "${@:2}"
}
cert_ae=(--asu-cert "$work/wapi/asu.pem" --asu-key "$work/wapi/asu-key.pem"
         --ae-cert "$work/wapi/ae.pem" --station-cert "$work/wapi/user.pem")
cat >"$work/setup.json" <<EOF
{"wpas": "$wpas", "cpu": $cpu, "modes": [
 {"name": "open", "iface": "qwb${id}s4", "conf": "$work/open.conf", "ctrl": "$work/ctrl",
  "peer": null, "frames": false},
 {"name": "WAPI-PSK", "iface": "qwb${id}s1", "conf": "$work/psk.conf", "ctrl": "$work/ctrl",
  "peer": $(wapi_ae 1 --psk-file "$work/psk")},
 {"name": "WAPI-CERT", "iface": "qwb${id}s2", "conf": "$work/cert.conf", "ctrl": "$work/ctrl",
  "peer": $(wapi_ae 2 "${cert_ae[@]}")},
 {"name": "EAP-TLS", "iface": "qwb${id}s3", "conf": "$work/tls.conf", "ctrl": "$work/ctrl",
  "peer": null}]}
EOF
echo "== wpa_supplicant $("$wpas" -v | head -1 | cut -d' ' -f2), $(git -C "$here" describe --always --dirty 2>/dev/null || echo "?"); $(openssl version | cut -d' ' -f1-2)"
ip netns exec "$ns_sta" taskset -c "$peer_cpu" python3 "$here/assoc.py" "$work/setup.json" "$rounds"
cp "$work/samples.json" "$out/bench-samples.json"
echo "every sample: $out/bench-samples.json"
