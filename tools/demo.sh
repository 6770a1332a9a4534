#!/usr/bin/env bash
# demo.sh - builds wapi-simulate and runs a simulated pre-shared-key
# association between libquorv.so and the test AE, printing the exchange
# and writing the WAI frames to a pcap file.
#   ./tools/demo.sh [wapi-simulate options...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target wapi-simulate -j"$jobs" >/dev/null
pcap=${WAPI_DEMO_PCAP:-$PWD/build/wapi-demo.pcap}
./build/tools/wapi-simulate/wapi-simulate --mode psk --pcap "$pcap" "$@"
echo
echo "The WAI frames of both directions are in $pcap"
if command -v tshark >/dev/null 2>&1; then
  echo "Dissect them with: tshark -r $pcap -V -Y wai"
fi
