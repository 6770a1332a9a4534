#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# PID 1 of the test VM once its root is the host's (see init): mounts
# /proc, /sys and /run, then the scratch folder (9p tag "scratch",
# read-write) at its host path, points /lib/modules at the unpacked kernel
# package, brings up the loopback, runs the command that run.sh wrote into
# SCRATCH/vm/command as root in SCRATCH, writes its exit status to
# SCRATCH/vm/status and powers off. /tmp stays the overlay's: a tree
# under the host's /tmp (a clone made with mktemp -d) is seen at its path,
# and what the guest writes there stays in the guest.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH HOME=/root TERM=dumb LANG=C.UTF-8
arg() { sed -n "s/.*[[:space:]]quorv\.$1=\([^[:space:]]*\).*/\1/p" /proc/cmdline; }
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs -o mode=0755 run /run
mkdir -p /dev/pts /dev/shm /root
mount -t devpts devpts /dev/pts
mount -t tmpfs shm /dev/shm
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
scratch=$(arg scratch) kernel=$(arg kernel)
off() { sync; echo o >/proc/sysrq-trigger; sleep 60; }
mkdir -p "$scratch"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none scratch "$scratch" ||
  { echo "quorv-vm: cannot mount the scratch folder at $scratch"; off; }
mkdir -p /lib/modules
rm -rf "/lib/modules/$(uname -r)"
ln -s "$kernel/lib/modules/$(uname -r)" "/lib/modules/$(uname -r)"
ip link set lo up
echo "quorv-vm: booted $(uname -r) in $(cut -d' ' -f1 /proc/uptime) s"
cd "$scratch" || off
( . "$scratch/vm/command" ) </dev/null
status=$?
echo "$status" >"$scratch/vm/status.new" && mv "$scratch/vm/status.new" "$scratch/vm/status"
echo "quorv-vm: exit status $status after $(cut -d' ' -f1 /proc/uptime) s"
off
