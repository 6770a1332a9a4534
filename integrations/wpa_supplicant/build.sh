#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# build.sh BUILD [OUT] - wpa_supplicant 2.10 with WAPI, built against the
# libquorv of the CMake build tree BUILD, and upstream hostapd 2.10.
#
#   1. fetch.sh OUT: the upstream source from Debian's source package;
#   2. a copy of it with patches/series applied in order (patch -p1), made
#      again whenever a patch changes;
#   3. BUILD's library and headers installed into OUT/quorv (cmake
#      --install) and found through its quorv.pc (PKG_CONFIG_PATH), with
#      an rpath to that folder;
#   4. make wpa_supplicant wpa_cli with the .config below: the wired and
#      nl80211 drivers (libnl 3), the control interface, the D-Bus
#      interface fi.w1.wpa_supplicant1 (libdbus), CONFIG_WAPI, the IEEE
#      802.1X state machine that holds the controlled port in every build
#      with an EAP method (CONFIG_IEEE8021X_EAPOL), and
#      CONFIG_TESTING_OPTIONS for the SMS4 test doubles of the wired driver
#      and of wapi_sms4_test (its MGMT_TX command needs offchannel.o,
#      which 2.10's Makefile adds only with P2P or GAS: hence
#      NEED_OFFCHANNEL).
#
#   5. hostapd and hostapd_cli, the AP of the simulated-radio tests, from
#      another copy of the same upstream source without the WAPI patches
#      (an open BSS announcing the WAPI element through vendor_elements,
#      with wapi-ae on its interface), plus the test tree's one change
#      tests/vm/hostapd-privacy.patch: the nl80211 and wired drivers, and
#      the internal EAP server with EAP-TLS, the peer of bench/wpa_supplicant.
#
# OUT defaults to BUILD/wpa_supplicant; the programs end up in
# OUT/wpa/wpa_supplicant/ and OUT/hostapd/hostapd/ (and
# OUT/wpa-eap/wpa_supplicant/, see below). Nothing is installed outside
# OUT (missing Debian build dependencies are installed with apt-get when
# run as root).
# Exit status: 0 built, 77 the source package cannot be had, else failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: build.sh BUILD [OUT]}" && pwd)
out=${2:-$build/wpa_supplicant}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${QUORV_WPA_JOBS:-8}

need=()
for pkg in libnl-3-dev libnl-genl-3-dev libnl-route-3-dev libssl-dev libdbus-1-dev pkg-config \
           patch make; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "build.sh: missing build dependencies: ${need[*]} (apt-get install them)" >&2
    exit 1
  fi
  echo "== installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

"$here/fetch.sh" "$out"

# patched_tree DIR - a copy of the source with the series applied, made
# anew when the series or a patch changes.
# Every patch file is in the series, and every entry of the series is a
# file: a patch left behind by a rename would otherwise go unnoticed.
stray=$(cd "$here/patches" && comm -3 <(ls -- *.patch | sort) <(grep -v "^#" series | sort))
[ -z "$stray" ] || { echo "build.sh: patches/ and patches/series differ: $stray" >&2; exit 1; }
stamp=$( (cd "$here/patches" && grep -v "^#" series | xargs cat series) | sha256sum | cut -d" " -f1)
patched_tree() {
  [ "$(cat "$1/.quorv-patches" 2>/dev/null)" != "$stamp" ] || return 0
  rm -rf "$1"
  cp -a "$out/wpa_supplicant-2.10" "$1"
  while read -r p; do
    case "$p" in ''|'#'*) continue ;; esac
    patch -d "$1" -p1 --quiet --forward <"$here/patches/$p" ||
      { echo "build.sh: $p does not apply" >&2; exit 1; }
  done <"$here/patches/series"
  echo "$stamp" >"$1/.quorv-patches"
}
tree=$out/wpa
patched_tree "$tree"

# This build tree's library, where pkg-config finds it.
cmake --install "$build" --prefix "$out/quorv" >"$out/install.log" ||
  { cat "$out/install.log" >&2; exit 1; }
pc=$(find "$out/quorv" -name quorv.pc | head -1)
[ -n "$pc" ] || { echo "build.sh: no quorv.pc under $out/quorv" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quorv)

config=$(cat <<CONF
CONFIG_DRIVER_WIRED=y
CONFIG_DRIVER_NL80211=y
CONFIG_LIBNL32=y
CONFIG_SME=y
CONFIG_CTRL_IFACE=y
CONFIG_CTRL_IFACE_DBUS_NEW=y
CONFIG_BACKEND=file
CONFIG_DEBUG_FILE=y
CONFIG_TLS=openssl
CONFIG_WAPI=y
CONFIG_IEEE8021X_EAPOL=y
CONFIG_TESTING_OPTIONS=y
NEED_OFFCHANNEL=y
LDFLAGS += -Wl,-rpath,$libdir
CONF
)
# make_wpas TREE CONFIG LOG - wpa_supplicant and wpa_cli in TREE with CONFIG.
make_wpas() {
  [ "$(cat "$1/wpa_supplicant/.config" 2>/dev/null)" = "$2" ] ||
    printf '%s\n' "$2" >"$1/wpa_supplicant/.config"
  local start end
  start=$(date +%s.%N)
  make -C "$1/wpa_supplicant" -j"$jobs" -s wpa_supplicant wpa_cli >"$3" 2>&1 ||
    { tail -40 "$3" >&2; exit 1; }
  end=$(date +%s.%N)
  printf '== wpa_supplicant and wpa_cli in %s (make: %.1f s)\n' "$1/wpa_supplicant" \
    "$(echo "$end - $start" | bc 2>/dev/null || awk "BEGIN { print $end - $start }")"
}
make_wpas "$tree" "$config" "$out/make.log"

# hostapd: its own copy of the upstream source, made anew when the test
# tree's patch changes.
hpatch=$here/../../tests/vm/hostapd-privacy.patch
hstamp=$(sha256sum <"$hpatch" | cut -d" " -f1)
htree=$out/hostapd
if [ "$(cat "$htree/.quorv-patches" 2>/dev/null)" != "$hstamp" ]; then
  rm -rf "$htree"
  cp -a "$out/wpa_supplicant-2.10" "$htree"
  patch -d "$htree" -p1 --quiet --forward <"$hpatch" ||
    { echo "build.sh: $hpatch does not apply" >&2; exit 1; }
  echo "$hstamp" >"$htree/.quorv-patches"
fi
hconfig=$(cat <<CONF
CONFIG_DRIVER_NL80211=y
CONFIG_LIBNL32=y
CONFIG_DRIVER_WIRED=y
CONFIG_TLS=openssl
CONFIG_DEBUG_FILE=y
CONFIG_EAP=y
CONFIG_EAP_TLS=y
CONF
)
[ "$(cat "$htree/hostapd/.config" 2>/dev/null)" = "$hconfig" ] ||
  printf '%s\n' "$hconfig" >"$htree/hostapd/.config"
start=$(date +%s.%N)
make -C "$htree/hostapd" -j"$jobs" -s hostapd hostapd_cli >"$out/make-hostapd.log" 2>&1 ||
  { tail -40 "$out/make-hostapd.log" >&2; exit 1; }
end=$(date +%s.%N)
printf '== hostapd and hostapd_cli in %s (make: %.1f s)\n' "$htree/hostapd" \
  "$(echo "$end - $start" | bc 2>/dev/null || awk "BEGIN { print $end - $start }")"

# With QUORV_WPA_EAP=1, for bench/wpa_supplicant: wpa_supplicant once more in
# OUT/wpa-eap with EAP-TLS added. The tests keep a build without it: with
# a TLS method, 2.10's EAP setup loads OpenSSL's legacy provider at start
# and never releases it, which their memcheck runs would report as lost.
if [ "${QUORV_WPA_EAP:-0}" = 1 ]; then
  patched_tree "$out/wpa-eap"
  make_wpas "$out/wpa-eap" "$config
CONFIG_EAP_TLS=y" "$out/make-eap.log"
fi
