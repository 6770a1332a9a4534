#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# demo.sh - builds wapi-simulate and runs two simulated associations
# between libquorv.so and the test AE, pre-shared key first, then
# certificates (test PKI, test ASU), printing each exchange and writing
# the WAI frames of each to a pcap file of its own.
#   ./tools/demo.sh [wapi-simulate options...]   (given to both runs)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The simulator links the test AE (OpenSSL) and the test support library
# (GoogleTest); install what is missing from Debian's packages.
need=()
for pkg in cmake g++ libssl-dev libgtest-dev libgmock-dev libbenchmark-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "== installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target wapi-simulate -j"$jobs" >/dev/null
pcap=${WAPI_DEMO_PCAP:-$PWD/build/wapi-demo.pcap}
cert_pcap=${WAPI_DEMO_CERT_PCAP:-$PWD/build/wapi-demo-cert.pcap}
./build/tools/wapi-simulate/wapi-simulate --mode psk --pcap "$pcap" "$@"
echo
./build/tools/wapi-simulate/wapi-simulate --mode cert --pcap "$cert_pcap" "$@"
echo
echo "The WAI frames of both directions are in $pcap (pre-shared key)"
echo "and $cert_pcap (certificates)"
if command -v tshark >/dev/null 2>&1; then
  echo "Dissect them with: tshark -r $pcap -V -Y wai"
fi
