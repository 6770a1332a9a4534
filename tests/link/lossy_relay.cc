// SPDX-License-Identifier: BSD-3-Clause
// lossy_relay - forwards WAI frames (EtherType 0x88B4) between two
// interfaces and loses, duplicates and reorders them the way
// "tc qdisc ... netem loss L% duplicate D% reorder R% delay T" does, for
// kernels without netem. It runs in a namespace between the AE's and the
// station's, joined to each by a veth pair.
//
// Each frame is duplicated with probability D; each copy is then lost with
// probability L, or sent at once with probability R, or after T ms. Frames
// sent at once overtake those still waiting: that is the reordering.
//
//   lossy_relay IF_A IF_B [--loss PCT] [--duplicate PCT] [--reorder PCT]
//               [--delay-ms MS] [--seed N]
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kEthWai = 0x88B4;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

struct Pending {
  Clock::time_point due;
  int out;  // index of the side to send on
  std::vector<uint8_t> frame;
};

int open_side(const char* ifname, int& ifindex) {
  ifindex = static_cast<int>(if_nametoindex(ifname));
  if (ifindex == 0) {
    std::fprintf(stderr, "lossy_relay: no interface %s\n", ifname);
    std::exit(2);
  }
  const int s = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(kEthWai));
  if (s < 0) {
    std::perror("lossy_relay: socket");
    std::exit(2);
  }
  sockaddr_ll a{};
  a.sll_family = AF_PACKET;
  a.sll_protocol = htons(kEthWai);
  a.sll_ifindex = ifindex;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("lossy_relay: bind");
    std::exit(2);
  }
  // The frames are addressed to the hosts behind the relay, not to it.
  packet_mreq m{};
  m.mr_ifindex = ifindex;
  m.mr_type = PACKET_MR_PROMISC;
  setsockopt(s, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &m, sizeof m);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lossy_relay IF_A IF_B [--loss PCT] [--duplicate PCT] "
                         "[--reorder PCT] [--delay-ms MS] [--seed N]\n");
    return 2;
  }
  double loss = 30, dup = 10, reorder = 25;
  int delay_ms = 40;
  unsigned seed = std::random_device{}();
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--loss") loss = std::atof(v);
    else if (a == "--duplicate") dup = std::atof(v);
    else if (a == "--reorder") reorder = std::atof(v);
    else if (a == "--delay-ms") delay_ms = std::atoi(v);
    else if (a == "--seed") seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else {
      std::fprintf(stderr, "lossy_relay: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::printf("lossy_relay %s <-> %s: loss %g%% duplicate %g%% reorder %g%% delay %d ms, seed %u\n",
              argv[1], argv[2], loss, dup, reorder, delay_ms, seed);
  std::fflush(stdout);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pct(0.0, 100.0);

  int ifindex[2];
  const int sock[2] = {open_side(argv[1], ifindex[0]), open_side(argv[2], ifindex[1])};
  std::vector<Pending> pending;
  unsigned long stats[4] = {0, 0, 0, 0};  // received, lost, duplicated, sent at once
  std::vector<uint8_t> buf(65536);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  while (!g_stop) {
    int timeout = -1;
    const auto now = Clock::now();
    for (const Pending& p : pending) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1;
      if (timeout < 0 || ms < timeout) timeout = ms < 0 ? 0 : static_cast<int>(ms);
    }
    pollfd pfd[2] = {{sock[0], POLLIN, 0}, {sock[1], POLLIN, 0}};
    if (poll(pfd, 2, timeout) < 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (!(pfd[side].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(sock[side], buf.data(), buf.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0) break;
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        ++stats[0];
        const int copies = pct(rng) < dup ? 2 : 1;
        if (copies == 2) ++stats[2];
        for (int c = 0; c < copies; ++c) {
          if (pct(rng) < loss) {
            ++stats[1];
            continue;
          }
          const bool at_once = pct(rng) < reorder;
          if (at_once) ++stats[3];
          pending.push_back({Clock::now() + std::chrono::milliseconds(at_once ? 0 : delay_ms), 1 - side,
                             std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
        }
      }
    }
    const auto t = Clock::now();
    for (size_t i = 0; i < pending.size();) {
      if (pending[i].due > t) {
        ++i;
        continue;
      }
      const Pending& p = pending[i];
      sockaddr_ll to{};
      to.sll_family = AF_PACKET;
      to.sll_protocol = htons(kEthWai);
      to.sll_ifindex = ifindex[p.out];
      to.sll_halen = 6;
      std::memcpy(to.sll_addr, p.frame.data(), 6);
      sendto(sock[p.out], p.frame.data(), p.frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pending.erase(pending.begin() + static_cast<long>(i));
    }
  }
  std::printf("lossy_relay: %lu frames received, %lu copies lost, %lu duplicated, %lu sent at once\n",
              stats[0], stats[1], stats[2], stats[3]);
  return 0;
}
