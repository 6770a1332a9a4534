#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# harness_test.sh VMDIR SCRATCH - the test VM itself: one boot in which the
# guest, as root, loads mac80211_hwsim (two radios), sch_netem and veth,
# joins two network namespaces by a veth pair with netem on it and pings
# across, writes one file into SCRATCH and one beside it, and exits 3.
# The host must see status 3, the file in SCRATCH only, the console log,
# and no qemu left; under an emulator the harness must skip.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = guest ]; then
  set -e
  trap 'echo "in the guest: failed: $BASH_COMMAND"' ERR
  out=$2
  [ "$(id -u)" -eq 0 ]
  modprobe mac80211_hwsim radios=2
  [ "$(iw dev | grep -c Interface)" -eq 2 ]
  ip netns add a
  ip netns add b
  ip link add va netns a type veth peer name vb netns b
  ip -n a addr add 10.99.0.1/24 dev va && ip -n a link set va up
  ip -n b addr add 10.99.0.2/24 dev vb && ip -n b link set vb up
  ip netns exec a tc qdisc add dev va root netem delay 20ms
  ip netns exec a busybox ping -c 2 -W 2 10.99.0.2 >/dev/null
  echo "in the guest: $(uname -r), 2 radios, netem and veth in namespaces"
  echo written >"$out/inside"
  echo written >"$out.beside"
  exit 3
fi
vmdir=$1 scratch=$2
rm -rf "$scratch" "$scratch.beside"
mkdir -p "$scratch"
QUORV_VM_EMULATOR=qemu-arm "$here/run.sh" "$vmdir" "$scratch" true >"$scratch/emulator.out"
rc=$?
[ $rc -eq 77 ] || { echo "under an emulator the harness exited $rc, not 77"; exit 1; }
"$here/run.sh" "$vmdir" "$scratch" "$0" guest "$scratch"
rc=$?
[ $rc -ne 77 ] || exit 77
[ $rc -eq 3 ] || { echo "the harness exited $rc, not the guest's 3"; exit 1; }
[ "$(cat "$scratch/inside" 2>/dev/null)" = written ] || { echo "the guest's file in SCRATCH is missing"; exit 1; }
[ ! -e "$scratch.beside" ] || { echo "the guest wrote to the host beside SCRATCH"; exit 1; }
[ -s "$scratch/vm/console.log" ] || { echo "no console log"; exit 1; }
if pgrep -f -- "path=$scratch," >/dev/null; then echo "a qemu of this run is still there"; exit 1; fi
echo "the status, the scratch folder and the read-only host root are as they should be"
