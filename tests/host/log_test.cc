// SPDX-License-Identifier: BSD-3-Clause
// log_test.cc - the level gate (where a line is written, without
// evaluating the arguments of a dropped one), the "%s" hand-over to the
// host, the cut at 255 characters, a library routine's lines as the C
// library formats them, and the exact rows of the hex dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"
#include "wai/quorv_wai.h"

namespace {

using quorv::test::RecordingHost;

// Checks what the library's log functions hand to the host: which lines pass the level threshold,
// how a message is cut, and how hex dumps are split into lines. Messages and dumps go through the
// library to RecordingHost, which keeps level, format and text of each line, and texts() reduces
// that record to an ordered list for whole-sequence comparison. The threshold is library state
// shared by the cases, so TearDown puts it back to 3. The DPrint_string tests need no host, as
// that function writes to standard output, which they capture.
class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.init(), 0);
    host_.clear();
  }
  void TearDown() override { wapi_set_log_level(3); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : host_.logs()) out.push_back(l.text);
    return out;
  }

  RecordingHost host_;
};

// A line passes when its level is at or above the threshold: at 3, level 2 is dropped and 3, 4 and
// 5 arrive.
TEST_F(LogTest, LevelGate) {
  EXPECT_EQ(wapi_get_log_level(), 3);
  zel_wpa_printf(2, "two");
  EXPECT_TRUE(host_.logs().empty());
  // The parentheses around the name in the call keep a function-like macro from expanding, so the
  // function itself is exercised.
  for (int level : {3, 4, 5}) {
    host_.clear();
    (zel_wpa_printf)(level, "level %d", level);
    ASSERT_EQ(host_.logs().size(), 1u);
    EXPECT_EQ(host_.logs()[0].level, level);
    EXPECT_EQ(host_.logs()[0].format, "%s");
    EXPECT_EQ(host_.logs()[0].text, "level " + std::to_string(level));
  }
  host_.clear();
  wapi_set_log_level(7);
  EXPECT_EQ(wapi_get_log_level(), 7);
  zel_wpa_printf(5, "five");
  // The library's own trace line from this call is held back by the threshold of 7 as well.
  timer_reset();
  EXPECT_TRUE(host_.logs().empty());
  wapi_set_log_level(-100);  // no range check: everything passes
  (zel_wpa_printf)(-5, "minus five");
  EXPECT_EQ(host_.count_log_exact("minus five"), 1u);
}

// The library's own calls test the level where they are written: a
// dropped line's arguments are not evaluated.
TEST_F(LogTest, GateAtTheCallDropsWithoutEvaluating) {
  int evaluated = 0;
  auto count = [&evaluated] { return ++evaluated; };
  wapi_set_log_level(4);
  zel_wpa_printf(3, "dropped %d", count());
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(host_.logs().empty());
  zel_wpa_printf(4, "kept %d", count());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(texts(), std::vector<std::string>{"kept 1"});
}

TEST_F(LogTest, NoContextNoLog) {
  host_.exit();
  // Cleared after exit(), so that lines logged during shutdown do not count.
  host_.clear();
  zel_wpa_printf(5, "after exit");
  zel_wpa_hexdump(5, "T", reinterpret_cast<const u8*>("A"), 1);
  EXPECT_TRUE(host_.logs().empty());
}

TEST_F(LogTest, LongMessageCutAt255) {
  const std::string longer(300, 'x');
  // 300 characters go in and the first 255 come out, with no mark for the cut.
  zel_wpa_printf(3, "%s", longer.c_str());
  ASSERT_EQ(host_.logs().size(), 1u);
  EXPECT_EQ(host_.logs()[0].text, std::string(255, 'x'));
}

TEST_F(LogTest, PercentInArgumentsIsData) {
  zel_wpa_printf(3, "[%s]", "100% %d %s %n");
  ASSERT_EQ(host_.logs().size(), 1u);
  // The finished text travels as the argument of "%s", so the host's own formatting never
  // interprets the "%n" or "%d" inside it.
  EXPECT_EQ(host_.logs()[0].format, "%s");
  EXPECT_EQ(host_.logs()[0].text, "[100% %d %s %n]");
}

// The lines of zel_wpa_defrag about a broken header, as the host gets
// them: each the C library's text of the routine's own format.
TEST_F(LogTest, ReassemblyDiagnosticsReachTheHostAsSnprintfText) {
  // Version 0xBEEF, type 0x77, declared length 0xFFFF, 12 bytes received.
  uint8_t frame[12] = {0xBE, 0xEF, 0x77, 0, 0, 0, 0xFF, 0xFF, 0, 1, 0, 0};
  wai_buf buf{frame, static_cast<int>(sizeof frame), 0};
  ASSERT_NE(zel_wpa_defrag(s_asue, &buf), nullptr);
  auto text = [](const char* fmt, unsigned a, unsigned b) {
    char out[256];
    std::snprintf(out, sizeof out, fmt, a, b);
    return std::string(out);
  };
  const std::vector<std::string> want = {
      text("zel_wpa_defrag: WPA: WAI frame Version(%u) is wrong", 0xBEEF, 0),
      text("zel_wpa_defrag - WPA: WAI frame type(%u) is wrong", 0x77, 0),
      text("WPA: WAI frame length(%u) is wrong", 0xFFFF, 0),
      text("WPA: WAI frame length(%u) received frame len(%u)", 0xFFFF, 12),
      text("Severe error WPA: WAI frame length(%u) received frame len(%u)", 0xFFFF, 12),
  };
  EXPECT_EQ(texts(), want);
  for (const auto& l : host_.logs()) EXPECT_EQ(l.format, "%s");
}

struct DumpCase {
  const char* name;
  std::vector<uint8_t> data;
  std::vector<std::string> rows;  // row texts; each is followed by a "\n" line
};

// A row is the offset, two spaces, up to four groups of four bytes, then padding to column 43. A
// full row reaches it as 6 + 32 + 3 + 2; the 4-byte row has 6 + 8 and needs 29 spaces. Each
// nonzero byte then appears as a character and a comma, while a zero byte adds neither.
TEST_F(LogTest, HexDumpRows) {
  const std::string sp35(35, ' ');
  const DumpCase cases[] = {
      {"zero bytes", {}, {}},
      {"4 bytes", {0x41, 0x42, 0x43, 0x44}, {"0000  41424344" + std::string(29, ' ') + "A,B,C,D,"}},
      {"8 bytes",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
       {"0000  41424344 45464748" + std::string(20, ' ') + "A,B,C,D,E,F,G,H,"}},
      {"12 bytes",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C},
       {"0000  41424344 45464748 494A4B4C" + std::string(11, ' ') + "A,B,C,D,E,F,G,H,I,J,K,L,"}},
      {"13 bytes",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D},
       {"0000  41424344 45464748 494A4B4C 4D" + std::string(8, ' ') + "A,B,C,D,E,F,G,H,I,J,K,L,M,"}},
      {"16 bytes",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
        0x50},
       {"0000  41424344 45464748 494A4B4C 4D4E4F50  A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,"}},
      {"17 bytes",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
        0x50, 0x51},
       {"0000  41424344 45464748 494A4B4C 4D4E4F50  A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,",
        "0010  51" + sp35 + "Q,"}},
      {"zero byte leaves no trace", {0x41, 0x00, 0x42}, {"0000  410042" + std::string(31, ' ') + "A,B,"}},
      {"all zero", {0, 0, 0, 0, 0}, {"0000  00000000 00" + std::string(26, ' ')}},
      {"raw high bytes", {0xC3, 0xA9}, {"0000  C3A9" + std::string(33, ' ') + "\xC3,\xA9,"}},
  };
  // Dump lines are level 2 and would be dropped at the usual threshold of 3.
  wapi_set_log_level(2);
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clear();
    zel_wpa_hexdump(2, "T", c.data.data(), static_cast<int>(c.data.size()));
    std::vector<std::string> want;
    char header[64];
    std::snprintf(header, sizeof header, "\nT(len=%zu,0x%zX)\n", c.data.size(), c.data.size());
    want.push_back(header);
    // The line break after a row is a log line of its own, so a dump of n rows makes 2n + 2 lines;
    // with zero bytes only header and trailer remain.
    for (const std::string& r : c.rows) {
      want.push_back(r);
      want.push_back("\n");
    }
    want.push_back("\n\n");
    EXPECT_EQ(texts(), want);
    for (const auto& l : host_.logs()) {
      EXPECT_EQ(l.level, 2);
      EXPECT_EQ(l.format, "%s");
    }
    // The character part starts at column 43 in every row.
    for (const std::string& r : c.rows) EXPECT_GE(r.size(), 43u);
  }
}

TEST_F(LogTest, HexDumpHeaderHexAndLongOffsets) {
  // 65537 bytes fill 4096 rows and leave one byte for row 0x1000, the first whose offset needs
  // five digits.
  std::vector<uint8_t> big(0x10001, 0x20);
  wapi_set_log_level(2);
  zel_wpa_hexdump(5, "Big", big.data(), static_cast<int>(big.size()));
  const auto t = texts();
  ASSERT_EQ(t.size(), 1u + 2u * 0x1001u + 1u);
  EXPECT_EQ(t.front(), "\nBig(len=65537,0x10001)\n");
  std::string spaces16;
  for (int i = 0; i < 16; ++i) spaces16 += " ,";
  // Row r sits at index 1 + 2r, after the header and r pairs of row and line break.
  EXPECT_EQ(t[1 + 2u * 0xFFF], "FFF0  20202020 20202020 20202020 20202020  " + spaces16);
  // The fifth offset digit takes one space from the padding, 34 instead of 35, so the character
  // part still starts at column 43.
  EXPECT_EQ(t[1 + 2u * 0x1000], "10000  20" + std::string(34, ' ') + " ,");
}

TEST_F(LogTest, HexDumpGate) {
  // 20 bytes make two rows, hence 1 + 2 * 2 + 1 = 6 lines below.
  const uint8_t data[20] = {1, 2, 3};
  // Threshold 3: every dump line is level 2, so even a level-5 dump is silent.
  zel_wpa_hexdump(5, "T", data, sizeof data);
  zel_wpa_hexdump(2, "T", data, sizeof data);
  print_buf("T", data, sizeof data);
  EXPECT_TRUE(host_.logs().empty());
  // Threshold 2: header, two lines per row, trailer.
  wapi_set_log_level(2);
  zel_wpa_hexdump(5, "T", data, sizeof data);
  EXPECT_EQ(host_.logs().size(), 1u + 2u * 2u + 1u);
  host_.clear();
  // The caller's level still gates: level 1 under threshold 2 is dropped.
  zel_wpa_hexdump(1, "T", data, sizeof data);
  EXPECT_TRUE(host_.logs().empty());
  print_buf("T", data, sizeof data);
  EXPECT_EQ(host_.logs().size(), 6u);
}

TEST_F(LogTest, KeyDumpShowsLabelAndLengthOnly) {
  quorv::log_key(2, "KEY", 32);
  EXPECT_TRUE(host_.logs().empty());
  wapi_set_log_level(2);
  quorv::Secret<16> secret;
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(0xA0 + i);
  quorv::log_key(2, "KEY", secret);
  quorv::log_key(2, "KEY", 32);
  EXPECT_EQ(texts(), (std::vector<std::string>{"\nKEY(len=16,0x10)\n", "\nKEY(len=32,0x20)\n"}));
  EXPECT_FALSE(host_.log_contains_bytes(secret.data(), 4));
}

// A null title leaves out the title line. A line break follows every 16 bytes and one more closes
// the output, so two full rows end in a blank line.
TEST(DPrintString, NullTitleTwoRows) {
  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 9);
  testing::internal::CaptureStdout();
  DPrint_string(nullptr, data.data(), 32);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string want;
  // Two digits, a space and the terminator fill these four bytes exactly.
  char item[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(item, sizeof item, "%02X ", data[i]);
    want += item;
    if (i % 16 == 15) want += "\n";
  }
  want += "\n";
  EXPECT_EQ(out, want);
}

TEST(DPrintString, TitleAndShortAndEmpty) {
  const uint8_t data[3] = {0xAB, 0x00, 0x7F};
  testing::internal::CaptureStdout();
  DPrint_string("T", data, 3);
  DPrint_string("E", data, 0);
  DPrint_string(nullptr, data, -1);
  // The short row keeps its trailing space and gets only the closing break. Length 0 prints title
  // and break, and length -1 without a title prints the break alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "T(3) :\nAB 00 7F \nE(0) :\n\n\n");
}

}  // namespace
