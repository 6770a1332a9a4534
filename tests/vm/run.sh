#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# run.sh VMDIR SCRATCH SCRIPT [ARGS...] - runs SCRIPT ARGS as root inside a
# virtual machine and exits with its status.
#
# The guest runs Debian's own kernel (the image package that
# linux-image-amd64 depends on, fetched with apt-get download and unpacked
# with dpkg-deb into VMDIR, once; later runs reuse it). Its root is the
# host's root, read-only over virtio-9p, under a tmpfs overlay: the guest
# may write anywhere, the host sees none of it, except in SCRATCH, which
# the guest mounts read-write at the same path. SCRIPT runs in SCRATCH
# with /proc, /sys, /dev, /tmp and /run of its own, the loopback up, the
# kernel's modules under /lib/modules (modprobe mac80211_hwsim, sch_netem,
# veth...) and the caller's QUORV_* variables and sanitizer options
# (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS). The network is the
# loopback only.
#
# Left in SCRATCH/vm/: console.log (the guest's console: kernel messages
# and SCRIPT's output, which is also printed here once the guest is off),
# qemu.log (qemu's own messages), command and status. The kernel, its version (VMDIR/kernel.version) and
# the initramfs stay in VMDIR.
#
# Environment:
#   QUORV_VM_ACCEL         auto (default): KVM where /dev/kvm is usable and
#                          the guest boots on it within
#                          QUORV_VM_KVM_BOOT_TIMEOUT (10 s), else TCG; the
#                          verdict is kept in VMDIR; or kvm, or tcg.
#   QUORV_VM_BOOT_TIMEOUT  seconds until the guest must have booted (120).
#   QUORV_VM_TIMEOUT       seconds until SCRIPT must have ended (300).
#   QUORV_VM_MEMORY, QUORV_VM_CPUS   the guest's size (1024 MiB, 2).
#   QUORV_VM_EMULATOR      a cross build's emulator: the test is skipped.
# Exit status: SCRIPT's; 77 (skipped, with the reason) where qemu, the
# kernel package or busybox cannot be had, or under an emulator; 1 for a
# fault of the harness or a timeout. The qemu process never outlives it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "vm: skipped: $*"; exit 77; }
fail() { echo "vm: $*" >&2; exit 1; }
[ $# -ge 3 ] || fail "usage: run.sh VMDIR SCRATCH SCRIPT [ARGS...]"
vmdir=$1 scratch=$2
shift 2

[ -z "${QUORV_VM_EMULATOR:-}" ] ||
  skip "the build's programs run under an emulator ($QUORV_VM_EMULATOR), not in an x86-64 guest"
[ "$(uname -m)" = x86_64 ] || skip "the guest is x86-64 and this machine is $(uname -m)"
qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
[ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 ||
  skip "no static /bin/busybox (Debian package busybox-static)"
for t in cpio dpkg-deb depmod modprobe apt-get flock; do
  command -v $t >/dev/null || skip "$t is not installed"
done
mkdir -p "$vmdir" "$scratch/vm" || fail "cannot create $vmdir or $scratch"
vmdir=$(cd "$vmdir" && pwd) scratch=$(cd "$scratch" && pwd)
case "$vmdir$scratch" in *[[:space:]]*) fail "VMDIR and SCRATCH must have no white space in their paths" ;; esac

# The kernel and the initramfs, made once per VMDIR (under a lock: tests
# run in parallel).
prepare() {
  local pkg ver deb k mods
  if [ ! -f "$vmdir/kernel/.unpacked" ]; then
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
          sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -1)
    [ -n "$pkg" ] || skip "apt knows no linux-image-amd64 (apt-get update?)"
    rm -rf "$vmdir/kernel" "$vmdir/deb"
    mkdir -p "$vmdir/deb"
    # An index older than the archive names a package no longer there:
    # as root, one apt-get update and a second try.
    (cd "$vmdir/deb" && apt-get download -q "$pkg") >"$vmdir/download.log" 2>&1 ||
      { [ "$(id -u)" -eq 0 ] && apt-get update -qq >>"$vmdir/download.log" 2>&1 &&
        pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
              sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -1) &&
        (cd "$vmdir/deb" && apt-get download -q "$pkg") >>"$vmdir/download.log" 2>&1; } ||
      { cat "$vmdir/download.log"; skip "apt-get download $pkg failed"; }
    deb=$(ls "$vmdir"/deb/*.deb)
    dpkg-deb -x "$deb" "$vmdir/kernel" || fail "dpkg-deb -x $deb failed"
    ver=$(ls "$vmdir/kernel/lib/modules")
    depmod -b "$vmdir/kernel" "$ver" || fail "depmod failed"
    echo "$pkg $(dpkg-deb -f "$deb" Version) $ver" >"$vmdir/kernel.version"
    rm -rf "$vmdir/deb"
    touch "$vmdir/kernel/.unpacked"
    echo "vm: kernel $(cat "$vmdir/kernel.version") unpacked in $vmdir/kernel"
  fi
  ver=$(awk '{ print $3 }' "$vmdir/kernel.version")
  k=$vmdir/kernel/lib/modules/$ver
  local stamp
  stamp=$(cat "$here/init" "$here/run.sh" "$vmdir/kernel.version" /bin/busybox | sha256sum | cut -d' ' -f1)
  [ "$(cat "$vmdir/initramfs.stamp" 2>/dev/null)" = "$stamp" ] && return
  rm -rf "$vmdir/initramfs"
  mkdir -p "$vmdir/initramfs/bin" "$vmdir/initramfs/modules"
  cp /bin/busybox "$vmdir/initramfs/bin/"
  ln -s busybox "$vmdir/initramfs/bin/sh"
  cp "$here/init" "$vmdir/initramfs/init"
  mods=$(for m in virtio_pci 9pnet_virtio 9p overlay; do
           modprobe -d "$vmdir/kernel" -S "$ver" --show-depends "$m" || exit 1
         done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }') || fail "modules missing in $k"
  for m in $mods; do
    cp "$m" "$vmdir/initramfs/modules/"
    basename "$m"
  done >"$vmdir/initramfs/modules.list"
  (cd "$vmdir/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$vmdir/initramfs.cpio.gz" ||
    fail "cpio failed"
  echo "$stamp" >"$vmdir/initramfs.stamp"
}

# The command, with the caller's variables named above.
{
  for v in $(compgen -e | grep -E '^(QUORV_.*|[AUL]SAN_OPTIONS)$'); do printf 'export %s=%q\n' "$v" "${!v}"; done
  printf '%q ' "$@"
  echo
} >"$scratch/vm/command"
rm -f "$scratch/vm/status"

qpid=""
stop() { [ -z "$qpid" ] || { kill "$qpid" 2>/dev/null; wait "$qpid" 2>/dev/null; qpid=""; }; }
trap stop EXIT
trap 'stop; exit 130' INT TERM HUP

# boot ACCEL BOOT_TIMEOUT: starts the guest; 0 once it has booted, 1 if
# it has not within the time (it is then stopped).
boot() {
  local accel=$1 limit=$2 cpu=max t0
  [ "$accel" = kvm ] && cpu=host
  : >"$scratch/vm/console.log"
  "$qemu" -nodefaults -no-user-config -display none -no-reboot \
    -machine q35,accel="$accel" -cpu "$cpu" -smp "${QUORV_VM_CPUS:-2}" -m "${QUORV_VM_MEMORY:-1024}" \
    -kernel "$vmdir/kernel/boot/vmlinuz-$ver" -initrd "$vmdir/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 quorv.guest=$here/guest.sh quorv.scratch=$scratch quorv.kernel=$vmdir/kernel" \
    -serial "file:$scratch/vm/console.log" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=scratch,path="$scratch",security_model=none,multidevs=remap \
    -device virtio-9p-pci,fsdev=scratch,mount_tag=scratch </dev/null 2>"$scratch/vm/qemu.log" &
  qpid=$!
  t0=$SECONDS
  while ! grep -q "^quorv-vm: booted" "$scratch/vm/console.log" 2>/dev/null; do
    kill -0 "$qpid" 2>/dev/null || { wait "$qpid" 2>/dev/null; qpid=""; return 1; }
    [ $((SECONDS - t0)) -lt "$limit" ] || { stop; return 1; }
    sleep 0.2
  done
  echo "vm: $(grep -m1 "^quorv-vm: booted" "$scratch/vm/console.log" | cut -d' ' -f2-) ($accel)"
}

# The kernel and the initramfs, and with QUORV_VM_ACCEL=auto whether KVM
# boots, found out by the first run in VMDIR while the others wait.
exec 9>"$vmdir/.lock"
flock 9
prepare
ver=$(awk '{ print $3 }' "$vmdir/kernel.version")
accel=${QUORV_VM_ACCEL:-auto}
booted=""
if [ "$accel" = auto ]; then
  accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    case "$(cat "$vmdir/kvm.verdict" 2>/dev/null)" in
      boots) accel=kvm ;;
      stalls) ;;
      *)
        if boot kvm "${QUORV_VM_KVM_BOOT_TIMEOUT:-10}"; then
          accel=kvm booted=1
          echo boots >"$vmdir/kvm.verdict"
        else
          echo "vm: the guest did not boot on KVM within ${QUORV_VM_KVM_BOOT_TIMEOUT:-10} s: TCG from now on for $vmdir"
          echo stalls >"$vmdir/kvm.verdict"
        fi ;;
    esac
  fi
fi
flock -u 9
exec 9>&-
if [ -z "$booted" ]; then
  boot "$accel" "${QUORV_VM_BOOT_TIMEOUT:-120}" || {
    tail -30 "$scratch/vm/console.log"
    fail "the guest did not boot within ${QUORV_VM_BOOT_TIMEOUT:-120} s ($accel; console: $scratch/vm/console.log)"
  }
fi

limit=${QUORV_VM_TIMEOUT:-300}
t0=$SECONDS
while kill -0 "$qpid" 2>/dev/null && [ $((SECONDS - t0)) -lt "$limit" ]; do sleep 0.2; done
timedout=""
kill -0 "$qpid" 2>/dev/null && timedout=1
stop
sed -n '/^quorv-vm: booted/,/^quorv-vm: exit status/p' "$scratch/vm/console.log" | tail -n +2 | tr -d '\r'
[ -z "$timedout" ] || fail "the guest did not end within $limit s (console: $scratch/vm/console.log)"
[ -f "$scratch/vm/status" ] || fail "the guest ended without an exit status (console: $scratch/vm/console.log)"
exit "$(cat "$scratch/vm/status")"
