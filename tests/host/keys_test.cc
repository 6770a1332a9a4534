// SPDX-License-Identifier: BSD-3-Clause
// keys_test.cc - both key installations with every set_key argument, the
// empty-slot cases and the driver's results.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"

namespace {

using quorv::test::RecordingHost;

// Installs unicast and group keys through the library and checks what reaches the driver, whose
// part RecordingHost plays by recording each set_key call. KeysTest brings the library up against
// a host with its slots filled and stores this address as the bssid, so a unicast install has a
// peer to name. The cases then read back the recorded arguments, the log lines and the return
// value. The last test builds its own hosts, because an empty slot has to be chosen at
// construction, before init().
const u8 kAe[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Steps by 7 modulo 256. As 7 is odd, no value repeats within 256 bytes, so a shifted copy cannot
// compare equal. Start 0x80 gives 80 87 8E 95.
std::vector<uint8_t> pattern(size_t n, uint8_t start) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + 7 * i);
  return v;
}

class KeysTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.init(), 0);
    // The address is written after init(), and clear() comes last, so a case starts with a known
    // AE and nothing recorded.
    std::memcpy(s_asue->bssid, kAe, 6);
    host_.clear();
  }
  void TearDown() override { wapi_set_log_level(3); }
  RecordingHost host_;
};

TEST_F(KeysTest, UnicastArguments) {
  const auto key = pattern(32, 0x11);
  for (int idx : {0, 1}) {
    SCOPED_TRACE(idx);
    // Without this the second round would find two recorded calls, and set_keys()[0] would still
    // be the one for index 0.
    host_.clear();
    // The key length argument is not used: 32 bytes always go to the driver.
    EXPECT_EQ(wapi_set_unicastkey(s_asue, key.data(), 16, idx), 0);
    ASSERT_EQ(host_.set_keys().size(), 1u);
    const auto& c = host_.set_keys()[0];
    EXPECT_EQ(c.ctx, host_.host_ctx());
    EXPECT_EQ(c.alg, 7);
    EXPECT_EQ(std::memcmp(c.addr.data(), kAe, 6), 0);
    EXPECT_EQ(c.key_idx, idx);
    EXPECT_EQ(c.set_tx, 1);
    EXPECT_EQ(c.seq_len, 16u);
    // The unicast call takes no sequence argument, yet the driver still gets 16 bytes, all zero.
    EXPECT_EQ(c.seq, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(c.key_len, 32u);
    EXPECT_EQ(c.key, key);
  }
}

TEST_F(KeysTest, GroupArguments) {
  const auto key = pattern(32, 0x23);
  const auto keysc = pattern(16, 0x5C);
  EXPECT_EQ(wapi_set_groupkey(s_asue, key.data(), 32, 1, keysc.data()), 0);
  ASSERT_EQ(host_.set_keys().size(), 1u);
  const auto& c = host_.set_keys()[0];
  EXPECT_EQ(c.ctx, host_.host_ctx());
  EXPECT_EQ(c.alg, 7);
  // A group key goes to the broadcast address, not to the bssid stored in SetUp.
  EXPECT_EQ(c.addr, (std::array<uint8_t, 6>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(c.key_idx, 1);
  EXPECT_EQ(c.set_tx, 1);
  EXPECT_EQ(c.seq_len, 16u);
  EXPECT_EQ(c.seq, keysc);
  EXPECT_EQ(c.key_len, 32u);
  EXPECT_EQ(c.key, key);
}

TEST_F(KeysTest, TraceLinesAndNoKeyBytesInTheLog) {
  // The installation trace is silent at threshold 3, so the gate must be opened before the calls.
  wapi_set_log_level(2);
  const auto key = pattern(32, 0x80);
  const auto keysc = pattern(16, 0x01);
  EXPECT_EQ(wapi_set_unicastkey(s_asue, key.data(), 32, 1), 0);
  EXPECT_EQ(wapi_set_groupkey(s_asue, key.data(), 32, 0, keysc.data()), 0);
  const char* lines[] = {
      "WIFI_unicast_key_set: Installing USK to the driver.",
      "[WAPI libquorv.so !!^_^!!]WIFI_unicast_key_set: alg = 7, key_idx = 1 , rsclen = 16 ,keylen = 32",
      "[WAPI libquorv.so !!^_^!!]WIFI_unicast_key_set: ssid=02:1a:2b:3c:4d:5e",
      "WIFI_unicast_key_set: Installing USK to the driver. Done",
      "\n[WAPI-DEBUG]WIFI_group_key_set: KEYSC(len=16,0x10)\n",
      "\n[WAPI-DEBUG]WIFI_group_key_set: KEY(len=32,0x20)\n",
      "WIFI_unicast_key_set: Installing MSK to the driver.",
      "WIFI_unicast_key_set: Installing MSK to the driver. Done",
  };
  for (const char* l : lines) EXPECT_EQ(host_.count_log_exact(l), 1u) << l;
  // The KEYSC is dumped row by row; the key never is.
  EXPECT_EQ(host_.count_log("0000  01080F16 1D242B32 3940474E 555C636A  "), 1u);
  // Slides a four-byte window over the raw key, 29 positions for 32 bytes.
  for (size_t i = 0; i + 4 <= key.size(); ++i)
    EXPECT_FALSE(host_.log_contains_bytes(key.data() + i, 4)) << i;
  // The hexadecimal form of the same check: these are the first four key bytes, grouped as a dump
  // row would print them.
  EXPECT_FALSE(host_.has_log("80878E95"));
}

struct ResultCase {
  int driver;
  int expected;
};

TEST_F(KeysTest, DriverResults) {
  const auto key = pattern(32, 0x42);
  const auto keysc = pattern(16, 0x00);
  const ResultCase cases[] = {{0, 0}, {1, 0}, {12345, 0}, {-1, -1}, {-22, -1}};
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.driver);
    host_.clear();
    host_.set_key_result(c.driver);
    EXPECT_EQ(wapi_set_unicastkey(s_asue, key.data(), 32, 0), c.expected);
    EXPECT_EQ(wapi_set_groupkey(s_asue, key.data(), 32, 1, keysc.data()), c.expected);
    // A refused unicast key does not hold back the group key, and neither is retried.
    EXPECT_EQ(host_.set_keys().size(), 2u);
    // Only a negative driver result is a refusal: 12345 still yields 0, while -22 becomes -1 and
    // leaves one line per call.
    const size_t refused = c.expected < 0 ? 1u : 0u;
    EXPECT_EQ(host_.count_log_exact("WIFI_unicast_key_set: Failed to set PTK to the driver"), refused);
    EXPECT_EQ(host_.count_log_exact("WPA: Failed to set MSK to the driver."), refused);
    for (const auto& l : host_.logs()) EXPECT_EQ(l.level, 4);
  }
}

TEST_F(KeysTest, RefusedWithoutAContext) {
  const auto key = pattern(32, 0x42);
  const auto keysc = pattern(16, 0x00);
  EXPECT_EQ(wapi_set_unicastkey(nullptr, key.data(), 32, 0), -1);
  EXPECT_EQ(wapi_set_groupkey(nullptr, key.data(), 32, 0, keysc.data()), -1);
  // A missing KEYSC is refused like a missing context, before the driver is called.
  EXPECT_EQ(wapi_set_groupkey(s_asue, key.data(), 32, 0, nullptr), -1);
  EXPECT_TRUE(host_.set_keys().empty());
}

TEST(KeysEmptySlots, NoHostCtxOrNoSetKey) {
  for (unsigned empty : {unsigned{quorv::test::kSlotHostCtx}, unsigned{quorv::test::kSlotSetKey}}) {
    SCOPED_TRACE(empty);
    RecordingHost host(empty);
    ASSERT_EQ(host.init(), 0);
    wapi_set_log_level(2);
    host.clear();
    const auto key = pattern(32, 0x42);
    const auto keysc = pattern(16, 0x00);
    EXPECT_EQ(wapi_set_unicastkey(s_asue, key.data(), 32, 0), -1);
    EXPECT_EQ(host.count_log_exact(
                  "[WAPI libquorv.so !!>_<!!] wpa_s->wapi_cb->set_key is NULL in wapi_set_unicastkey"),
              1u);
    // Taken after the unicast call, so the comparison below counts only lines of the group call.
    const size_t lines = host.logs().size();
    EXPECT_EQ(wapi_set_groupkey(s_asue, key.data(), 32, 0, keysc.data()), -1);
    EXPECT_FALSE(host.has_log("Installing MSK"));
    EXPECT_GT(host.logs().size(), lines);  // the KEYSC and KEY dumps come first
    EXPECT_TRUE(host.set_keys().empty());
    // No fixture cleans up here: the threshold and the library must be put back before the next
    // round's init() with another host.
    wapi_set_log_level(3);
    host.exit();
  }
}

}  // namespace
