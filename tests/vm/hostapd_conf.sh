#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# hostapd_conf.sh IFACE SSID MODE PRIVACY [CHANNEL] - prints the hostapd
# configuration of a test WAPI AP on IFACE: an open BSS (hostapd runs no
# security of its own; wapi-ae on IFACE does WAI) whose Beacon and Probe
# Response frames carry the AE's WAPI element (element 68) through
# vendor_elements, for MODE psk (AKM 00-14-72-02) or cert (00-14-72-01),
# SMS4 (00-14-72-01) as unicast and multicast cipher. PRIVACY 1 sets the
# Privacy bit as a real WAPI AP does (privacy=, from
# tests/vm/hostapd-privacy.patch), 0 leaves it clear. CHANNEL defaults to
# 1. The control interface is /run/hostapd/IFACE.
#
# hostapd_conf.sh --ie MODE prints the element alone, in hex.
set -euo pipefail
ie() {
  case "$1" in
    psk) echo 441601000100001472020100001472010014720100000000 ;;
    cert) echo 441601000100001472010100001472010014720100000000 ;;
    *) echo "hostapd_conf.sh: MODE is psk or cert, not '$1'" >&2; exit 2 ;;
  esac
}
if [ "${1:-}" = --ie ]; then
  ie "${2:?usage: hostapd_conf.sh --ie MODE}"
  exit 0
fi
[ $# -ge 4 ] || { echo "usage: hostapd_conf.sh IFACE SSID MODE PRIVACY [CHANNEL]" >&2; exit 2; }
case "$4" in 0|1) ;; *) echo "hostapd_conf.sh: PRIVACY is 0 or 1" >&2; exit 2 ;; esac
cat <<CONF
interface=$1
driver=nl80211
ctrl_interface=/run/hostapd
ssid=$2
hw_mode=g
channel=${5:-1}
auth_algs=1
wpa=0
vendor_elements=$(ie "$3")
privacy=$4
CONF
