// SPDX-License-Identifier: BSD-3-Clause
// pcap_writer.h - a minimal writer of classic pcap files (LINKTYPE_ETHERNET)
// for WAI frames: each record is an Ethernet II frame with EtherType 0x88B4
// (WAI) around one WAI frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorv::test {

class PcapWriter {
 public:
  PcapWriter() = default;
  ~PcapWriter() { close(); }
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // open - creates the file and writes the global header; false on error.
  bool open(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  // write_wai - one Ethernet frame dst | src | 0x88B4 | wai, time-stamped
  // at the given microseconds since the epoch.
  bool write_wai(const std::array<uint8_t, 6>& dst, const std::array<uint8_t, 6>& src,
                 const std::vector<uint8_t>& wai, uint64_t usec);
  void close();

  static constexpr uint16_t kEtherTypeWai = 0x88B4;

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace quorv::test
