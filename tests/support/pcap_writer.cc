// SPDX-License-Identifier: BSD-3-Clause
// pcap_writer.cc - see pcap_writer.h. The file format is the classic
// libpcap one: a 24-byte global header (magic 0xa1b2c3d4 in host order,
// version 2.4, snaplen, link type 1 = Ethernet) and a 16-byte header per
// record.
#include "pcap_writer.h"

namespace quorv::test {

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 2);
}

}  // namespace

bool PcapWriter::open(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) return false;
  std::vector<uint8_t> h;
  put32(h, 0xa1b2c3d4u);  // magic, microsecond time stamps
  put16(h, 2);            // version major
  put16(h, 4);            // version minor
  put32(h, 0);            // thiszone
  put32(h, 0);            // sigfigs
  put32(h, 65535);        // snaplen
  put32(h, 1);            // LINKTYPE_ETHERNET
  return std::fwrite(h.data(), 1, h.size(), f_) == h.size();
}

bool PcapWriter::write_wai(const std::array<uint8_t, 6>& dst, const std::array<uint8_t, 6>& src,
                           const std::vector<uint8_t>& wai, uint64_t usec) {
  if (!f_) return false;
  std::vector<uint8_t> frame(dst.begin(), dst.end());
  frame.insert(frame.end(), src.begin(), src.end());
  frame.push_back(static_cast<uint8_t>(kEtherTypeWai >> 8));
  frame.push_back(static_cast<uint8_t>(kEtherTypeWai & 0xff));
  frame.insert(frame.end(), wai.begin(), wai.end());
  std::vector<uint8_t> rec;
  put32(rec, static_cast<uint32_t>(usec / 1000000));
  put32(rec, static_cast<uint32_t>(usec % 1000000));
  put32(rec, static_cast<uint32_t>(frame.size()));
  put32(rec, static_cast<uint32_t>(frame.size()));
  rec.insert(rec.end(), frame.begin(), frame.end());
  return std::fwrite(rec.data(), 1, rec.size(), f_) == rec.size();
}

void PcapWriter::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

}  // namespace quorv::test
