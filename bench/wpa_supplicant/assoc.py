# SPDX-License-Identifier: BSD-3-Clause
"""assoc.py SETUP ROUNDS - wpa_supplicant's CPU time and the time from the
first frame to completed, per association, for each mode of SETUP.

Runs in the stations' network namespace (run.sh sets everything up). SETUP
is a JSON file: {"wpas": wpa_supplicant, "cpu": core of the
supplicants, "modes": [{"name", "iface", "conf", "ctrl", "peer": command
line of the AE for one association, or null when the AE runs already
(hostapd) or there is none, "frames": false for an open network}, ...]}.

Each mode gets a wpa_supplicant of its own, pinned to the same core. A
round runs one association of every mode, the order rotating from round to
round. One association: the supplicant disconnected and idle; its CPU time
(the sum of its threads' sum_exec_runtime, /proc/PID/task/*/schedstat);
REASSOCIATE; the AE started (WAPI) or already listening (EAP-TLS); the
first WAI or EAPOL frame on the station's interface (a packet socket sees
both directions); the CTRL-EVENT-CONNECTED event on the control interface;
the AE's exit; the CPU time again. Nothing polls the supplicant in between.
An open network (key_mgmt=NONE) sends no frame: its time runs from
REASSOCIATE, and its CPU time is what an association costs the supplicant
before any security. Printed: per mode the median and mean of both, the
ratios of the medians to the last mode's (EAP-TLS), and the CPU medians
above the open network's.
"""
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import time

ETH_P_ALL = 0x0003
ETHERTYPES = (0x88B4, 0x888E)  # WAI, EAPOL


def now():
    return time.monotonic_ns()


def cpu_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


class Ctrl:
    """One control-interface socket of wpa_supplicant."""

    def __init__(self, path, local):
        self.local = local
        if os.path.exists(local):
            os.unlink(local)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(local)
        self.sock.connect(path)

    def request(self, cmd, timeout=5.0):
        self.sock.send(cmd.encode())
        self.sock.settimeout(timeout)
        while True:
            reply = self.sock.recv(8192).decode(errors="replace")
            if not reply.startswith("<"):
                return reply

    def close(self):
        self.sock.close()
        os.unlink(self.local)


class Station:
    def __init__(self, mode, setup, workdir):
        self.name = mode["name"]
        self.peer = mode["peer"]
        self.frames = mode.get("frames", True)
        self.out = open(os.path.join(workdir, f"wpa.{self.name}.out"), "w")
        self.proc = subprocess.Popen(
            ["taskset", "-c", str(setup["cpu"]), setup["wpas"], "-D", "wired", "-i",
             mode["iface"], "-c", mode["conf"]],
            stdout=self.out, stderr=subprocess.STDOUT)
        path = os.path.join(mode["ctrl"], mode["iface"])
        for _ in range(200):
            if os.path.exists(path) or self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(path):
            self.out.flush()
            with open(self.out.name) as f:
                sys.stderr.write(f.read())
            sys.exit(f"{self.name}: wpa_supplicant did not open {path}")
        self.cmd = Ctrl(path, os.path.join(workdir, f"cmd.{self.name}"))
        self.mon = Ctrl(path, os.path.join(workdir, f"mon.{self.name}"))
        if self.mon.request("ATTACH").strip() != "OK":
            sys.exit(f"{self.name}: ATTACH refused")
        self.mon.sock.setblocking(False)
        self.pkt = socket.socket(socket.AF_PACKET, socket.SOCK_RAW,
                                 socket.htons(ETH_P_ALL))
        self.pkt.bind((mode["iface"], 0))
        self.pkt.setblocking(False)
        self.cpu = []
        self.latency = []

    def state(self):
        for line in self.cmd.request("STATUS").splitlines():
            if line.startswith("wpa_state="):
                return line[10:]
        return None

    def wait_state(self, want, seconds=10):
        for _ in range(seconds * 100):
            if self.state() == want:
                return
            time.sleep(0.01)
        sys.exit(f"{self.name}: wpa_state is not {want}")

    def drain(self):
        for s in (self.mon.sock, self.pkt):
            try:
                while s.recv(65536):
                    pass
            except BlockingIOError:
                pass

    def associate(self):
        self.drain()
        time.sleep(0.02)
        cpu0 = cpu_ns(self.proc.pid)
        start = now()
        self.cmd.request("REASSOCIATE")
        peer = None
        if self.peer:
            # The supplicant is associated within a millisecond (ap_scan=0);
            # the AE opens the exchange once it runs.
            time.sleep(0.02)
            peer = subprocess.Popen(self.peer, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        first = done = None
        deadline = start + 20 * 10**9
        while done is None:
            left = (deadline - now()) / 1e9
            if left <= 0:
                sys.exit(f"{self.name}: no CTRL-EVENT-CONNECTED")
            ready, _, _ = select.select([self.mon.sock, self.pkt], [], [], left)
            t = now()
            if self.pkt in ready:
                try:
                    while True:
                        frame = self.pkt.recv(65536)
                        if (first is None and len(frame) >= 14 and
                                int.from_bytes(frame[12:14], "big") in ETHERTYPES):
                            first = t
                except BlockingIOError:
                    pass
            if self.mon.sock in ready:
                try:
                    while True:
                        ev = self.mon.sock.recv(8192).decode(errors="replace")
                        if "CTRL-EVENT-CONNECTED" in ev:
                            done = t
                except BlockingIOError:
                    pass
        if peer and peer.wait(timeout=20) != 0:
            sys.exit(f"{self.name}: the AE failed ({peer.returncode})")
        time.sleep(0.02)
        cpu1 = cpu_ns(self.proc.pid)
        if not self.frames:
            first = start
        elif first is None:
            sys.exit(f"{self.name}: no WAI or EAPOL frame seen")
        self.cpu.append((cpu1 - cpu0) / 1e3)
        self.latency.append((done - first) / 1e6)
        self.cmd.request("DISCONNECT")
        self.wait_state("DISCONNECTED")

    def stop(self):
        self.cmd.request("TERMINATE")
        self.proc.wait(timeout=10)
        self.cmd.close()
        self.mon.close()


def main():
    setup_path, rounds = sys.argv[1], int(sys.argv[2])
    with open(setup_path) as f:
        setup = json.load(f)
    workdir = os.path.dirname(os.path.abspath(setup_path))
    stations = [Station(m, setup, workdir) for m in setup["modes"]]
    for st in stations:
        st.cmd.request("DISCONNECT")
        st.wait_state("DISCONNECTED")
    # One association of each before the count: page cache, first-use costs.
    for st in stations:
        st.associate()
        st.cpu.clear()
        st.latency.clear()
    for r in range(rounds):
        for i in range(len(stations)):
            stations[(r + i) % len(stations)].associate()
    for st in stations:
        st.stop()

    ref = stations[-1]
    med = {st.name: (statistics.median(st.cpu), statistics.median(st.latency)) for st in stations}
    print(f"{rounds} associations of each mode, supplicants pinned to core {setup['cpu']}")
    print(f"{'mode':10} {'CPU median':>11} {'CPU mean':>9} {'x ' + ref.name:>10}"
          f" {'time median':>12} {'time mean':>10} {'x ' + ref.name:>10}")
    for st in stations:
        cpu, lat = med[st.name]
        print(f"{st.name:10} {cpu:8.0f} us {statistics.mean(st.cpu):6.0f} us"
              f" {cpu / med[ref.name][0]:10.2f}", end="")
        if st.frames:
            print(f" {lat:9.2f} ms {statistics.mean(st.latency):7.2f} ms"
                  f" {lat / med[ref.name][1]:10.2f}")
        else:
            print(f" {lat:9.2f} ms {statistics.mean(st.latency):7.2f} ms {'(no frame)':>10}")
    base = [st for st in stations if not st.frames]
    if base:
        b = med[base[0].name][0]
        print(f"CPU above {base[0].name}: " + ", ".join(
            f"{st.name} {med[st.name][0] - b:.0f} us" for st in stations if st.frames) +
            "; " + ", ".join(
            f"{st.name} {(med[st.name][0] - b) / (med[ref.name][0] - b):.2f}x"
            for st in stations if st.frames and st is not ref) + f" {ref.name}")
    with open(os.path.join(workdir, "samples.json"), "w") as f:
        json.dump({st.name: {"cpu_us": st.cpu, "time_ms": st.latency} for st in stations}, f)


if __name__ == "__main__":
    main()
