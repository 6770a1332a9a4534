// SPDX-License-Identifier: BSD-3-Clause
// frame_test.cc - the header reader and writer, the message parsers on
// every truncation, and the MIC check against OpenSSL.
#include <gtest/gtest.h>

#include "test_ae.h"
#include "wai/wai_internal.h"

namespace quorv::test {
namespace {

// Each codec is measured against a second source: the header writer against encode_header, the
// body parsers against minimum lengths given by hand, the MIC check against an OpenSSL HMAC. The
// tests share no state and can run in any order. Body parsers run through one template, which
// feeds them every prefix of a valid body.
TEST(Frame, HeaderRoundTripsThroughTheWriter) {
  uint8_t buf[12];
  ByteWriter w{MutBytes(buf)};
  wai::write_header(w, 9, 150, 0x1234);
  ASSERT_EQ(w.finish().size(), 12u);
  WaiHeader want;
  want.stype = 9;
  want.length = 150;
  want.packets_sc = 0x1234;
  EXPECT_EQ(ByteVec(buf, buf + 12), encode_header(want));
  ByteReader r{Bytes(buf)};
  wai::Header h;
  ASSERT_TRUE(wai::parse_header(r, h));
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.type, 1);
  EXPECT_EQ(h.stype, 9);
  // Only 12 bytes are present, so parse_header accepts a length of 150 without comparing it to
  // what the reader holds.
  EXPECT_EQ(h.length, 150);
  EXPECT_EQ(h.packets_sc, 0x1234);
  // The writer refuses a buffer that is too small, and stays refused.
  uint8_t small[11];
  ByteWriter ws{MutBytes(small)};
  wai::write_header(ws, 9, 150, 1);
  EXPECT_FALSE(ws.ok());
  EXPECT_TRUE(ws.finish().empty());
}

template <typename View, typename Parse>
void every_truncation_fails(const ByteVec& body, size_t min, Parse parse) {
  // The range includes the empty prefix and the whole body; without the latter, a min equal to
  // body.size() would never see a success.
  for (size_t n = 0; n <= body.size(); ++n) {
    SCOPED_TRACE(n);
    ByteReader r{Bytes(body.data(), n)};
    View v;
    const bool ok = parse(r, v);
    EXPECT_EQ(ok, n >= min);
    if (!ok) {
      EXPECT_EQ(r.remaining(), n);  // a failed parse does not move the reader
    }
  }
}

TEST(Frame, ParsersRefuseEveryTruncation) {
  TestAe ae({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, ByteVec{'k'});
  WaiHeader h;
  ByteVec body;
  ASSERT_TRUE(parse_frame(ae.unicast_request(false), h, body));
  // 62 = flag 1 + BKID 16 + USKID 1 + addresses 12 + challenge 32.
  every_truncation_fails<wai::UnicastRequestView>(body, 62, wai::parse_unicast_request);

  // The element's second byte counts what follows it: 2 + 3 = 5 bytes, so the body is 62 + 5 + 20
  // = 87.
  const ByteVec confirm_body = cat({ByteVec(62, 0x11), {0x44, 3, 1, 2, 3}, ByteVec(20, 0x22)});
  every_truncation_fails<wai::UnicastConfirmView>(confirm_body, confirm_body.size(),
                                                  wai::parse_unicast_confirm);
  ByteReader r{Bytes(confirm_body)};
  wai::UnicastConfirmView c;
  ASSERT_TRUE(wai::parse_unicast_confirm(r, c));
  EXPECT_EQ(c.ie.size(), 5u);
  // The MIC covers everything before itself, here 67 bytes.
  EXPECT_EQ(c.covered.size(), confirm_body.size() - 20);
  EXPECT_EQ(c.mic[0], 0x22);

  const ByteVec announce_body = cat({ByteVec(64, 0x33), ByteVec(20, 0x44)});
  every_truncation_fails<wai::MulticastAnnounceView>(announce_body, 84, wai::parse_multicast_announce);
}

TEST(Frame, MicCheckAgreesWithOpenSslAndRefusesEveryByteChange) {
  const ByteVec mak = random_bytes(16);
  const ByteVec msg = random_bytes(118);
  ByteVec mic = ossl_hmac_sha256(mak, msg);
  // HMAC-SHA256 gives 32 bytes; the MIC is the first 20.
  mic.resize(20);
  EXPECT_TRUE(wai::mic_ok_ct(Bytes(msg), Bytes(mak), Bytes(mic)));
  for (size_t i = 0; i < mic.size(); ++i) {
    ByteVec bad = mic;
    bad[i] ^= 0x80;
    EXPECT_FALSE(wai::mic_ok_ct(Bytes(msg), Bytes(mak), Bytes(bad))) << i;
  }
  // Nineteen matching bytes are still refused: the length must be right too.
  EXPECT_FALSE(wai::mic_ok_ct(Bytes(msg), Bytes(mak), Bytes(mic.data(), 19)));
}

}  // namespace
}  // namespace quorv::test
