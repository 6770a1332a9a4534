// SPDX-License-Identifier: BSD-3-Clause
// reassembly_test.cc - zel_wpa_defrag on its own: joins, splits at every
// size, broken chains, room and length limits.
#include <gtest/gtest.h>

#include "test_ae.h"
#include "test_host.h"
#include "wai/quorv_wai.h"

namespace quorv::test {
namespace {

class Reassembly : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.init(), 0); }
  wai_buf* feed(ByteVec& f) {
    buf = wai_buf{f.data(), static_cast<int>(f.size()), 0};
    return zel_wpa_defrag(s_asue, &buf);
  }
  ByteVec frame_of(const wai_buf* b) { return ByteVec(b->data, b->data + b->len); }
  RecordingHost host;
  wai_buf buf{};
};

ByteVec sample(size_t body_len, uint16_t seq = 7) {
  ByteVec body(body_len);
  for (size_t i = 0; i < body_len; ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
  return make_frame(8, seq, body);
}

TEST_F(Reassembly, UnfragmentedFrameIsTheVeryRecordPassedIn) {
  ByteVec f = sample(62);
  EXPECT_EQ(feed(f), &buf);
  ByteVec tiny = {1, 2, 3};
  EXPECT_EQ(feed(tiny), &buf);  // too short to be a fragment: passed on whole
  EXPECT_EQ(s_asue->defrag, nullptr);
}

TEST_F(Reassembly, ThreeFragmentsJoinUnderTheFirstHeader) {
  ByteVec whole = sample(50);
  auto fr = fragment_frame(whole, 20);
  ASSERT_EQ(fr.size(), 3u);
  EXPECT_EQ(feed(fr[0]), nullptr);
  EXPECT_EQ(feed(fr[1]), nullptr);
  wai_buf* done = feed(fr[2]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done, s_asue->defrag);
  ByteVec got = frame_of(done);
  ASSERT_EQ(got.size(), whole.size());
  EXPECT_EQ(ByteVec(got.begin(), got.begin() + 6), ByteVec(whole.begin(), whole.begin() + 6));
  EXPECT_EQ(got[6] << 8 | got[7], 62);  // length: 12 + 50
  EXPECT_EQ(got[9], 7);                 // packets_sc
  EXPECT_EQ(got[10], 2);                // frag_sc of the last
  EXPECT_EQ(got[11], 1);                // frag_flag as the first set it
  EXPECT_EQ(ByteVec(got.begin() + 12, got.end()), ByteVec(whole.begin() + 12, whole.end()));
}

TEST_F(Reassembly, EverySplitGivesTheSameBody) {
  const ByteVec whole = sample(62);
  for (size_t max = 1; max < 62; ++max) {
    SCOPED_TRACE(max);
    auto fr = fragment_frame(whole, max);
    wai_buf* done = nullptr;
    for (size_t i = 0; i < fr.size(); ++i) {
      done = feed(fr[i]);
      if (i + 1 < fr.size()) {
        ASSERT_EQ(done, nullptr);
      }
    }
    ASSERT_NE(done, nullptr);
    ByteVec got = frame_of(done);
    EXPECT_EQ(ByteVec(got.begin() + 12, got.end()), ByteVec(whole.begin() + 12, whole.end()));
    EXPECT_EQ(got[6] << 8 | got[7], 74);
  }
}

TEST_F(Reassembly, BrokenChainsAreDiscarded) {
  auto fr = fragment_frame(sample(50), 20);
  // (0,1) then (2,0): the gap discards the reassembly and the fragment.
  EXPECT_EQ(feed(fr[0]), nullptr);
  EXPECT_EQ(feed(fr[2]), nullptr);
  EXPECT_EQ(s_asue->defrag, nullptr);
  // A later fragment with nothing pending.
  EXPECT_EQ(feed(fr[1]), nullptr);
  EXPECT_EQ(s_asue->defrag, nullptr);
  // First fragment of packet 7, then a whole frame of packet 8.
  EXPECT_EQ(feed(fr[0]), nullptr);
  ByteVec other = sample(62, 8);
  EXPECT_EQ(feed(other), &buf);
  EXPECT_EQ(s_asue->defrag, nullptr);
}

TEST_F(Reassembly, RoomAndLengthLimits) {
  // A first fragment of 4000 bytes, then one that does not fit.
  auto big = fragment_frame(sample(4200), 3988);
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(feed(big[0]), nullptr);
  EXPECT_NE(s_asue->defrag, nullptr);
  EXPECT_EQ(feed(big[1]), nullptr);
  EXPECT_EQ(s_asue->defrag, nullptr);
  // A first fragment beyond the buffer never opens a reassembly.
  auto huge = fragment_frame(sample(5000), 4090);
  EXPECT_EQ(feed(huge[0]), nullptr);
  EXPECT_EQ(s_asue->defrag, nullptr);
  // A fragment whose header claims more than was received is dropped.
  auto fr = fragment_frame(sample(50), 20);
  ByteVec lying = fr[0];
  lying[7] = static_cast<uint8_t>(lying[7] + 1);
  EXPECT_EQ(feed(lying), nullptr);
  EXPECT_EQ(s_asue->defrag, nullptr);
  EXPECT_TRUE(host.has_log("exceeds received len"));
  // Pending reassembly left open: wapi_lib_exit releases it (leak check).
  EXPECT_EQ(feed(fr[0]), nullptr);
  EXPECT_NE(s_asue->defrag, nullptr);
}

}  // namespace
}  // namespace quorv::test
