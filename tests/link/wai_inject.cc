// SPDX-License-Identifier: BSD-3-Clause
// wai_inject - sends one WAI frame on an interface, from and to the given
// addresses, for the tests of the station host's receive filter and of
// what a third host on the link can do: by default a unicast key
// negotiation request with an all-zero body; with HEX, these bytes after
// the Ethernet header instead ("" sends the bare 14-byte header).
//
//   wai_inject IFACE DST_MAC SRC_MAC [HEX]
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool parse_mac(const char* s, unsigned char out[6]) {
  unsigned v[6];
  char tail;
  if (std::sscanf(s, "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 255) return false;
    out[i] = static_cast<unsigned char>(v[i]);
  }
  return true;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex(const char* s, std::vector<unsigned char>& out) {
  for (; s[0]; s += 2) {
    const int hi = nibble(s[0]), lo = s[1] ? nibble(s[1]) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned char dst[6], src[6];
  // The WAI header (version 1, type 1, subtype 8, length 74, packets_sc 1)
  // and a 62-byte body of zeros, unless given.
  std::vector<unsigned char> wai = {0, 1, 1, 8, 0, 0, 0, 74, 0, 1, 0, 0};
  wai.resize(74, 0);
  if (argc == 5) {
    wai.clear();
    if (!parse_hex(argv[4], wai)) argc = 0;
  }
  if ((argc != 4 && argc != 5) || !parse_mac(argv[2], dst) || !parse_mac(argv[3], src)) {
    std::fprintf(stderr, "usage: wai_inject IFACE DST_MAC SRC_MAC [HEX]\n");
    return 2;
  }
  const int ifindex = static_cast<int>(if_nametoindex(argv[1]));
  const int s = socket(AF_PACKET, SOCK_RAW, htons(0x88B4));
  if (ifindex == 0 || s < 0) {
    std::perror("wai_inject");
    return 1;
  }
  std::vector<unsigned char> f(14, 0);
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, src, 6);
  f[12] = 0x88;
  f[13] = 0xB4;
  f.insert(f.end(), wai.begin(), wai.end());
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(0x88B4);
  to.sll_ifindex = ifindex;
  to.sll_halen = 6;
  std::memcpy(to.sll_addr, dst, 6);
  if (sendto(s, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    std::perror("wai_inject: sendto");
    return 1;
  }
  close(s);
  return 0;
}
