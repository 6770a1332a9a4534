// log_line_test.cc - the library's own log calls (host/log_gate.h), whose
// level-3 and level-4 messages are formatted by code compiled for their
// format: the host gets the C library's snprintf text of the same format
// and arguments, cut to 255 characters, as the argument of "%s", at the
// caller's level; formats and arguments the compiled code leaves alone go
// through zel_wpa_printf with the same result; and the gate drops a message
// without evaluating its arguments.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"

// The oracle takes the formats as plain pointers; the long cases are cut on
// purpose.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

namespace {

using quorv::test::RecordingHost;

template <class... A>
std::string snprintf_text(const char* fmt, A... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

class LogLineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.init(), 0);
    host_.clear();
  }
  void TearDown() override { wapi_set_log_level(3); }
  // The one line the last call gave the host.
  std::string line(int level) {
    EXPECT_EQ(host_.logs().size(), 1u);
    if (host_.logs().size() != 1) return "<" + std::to_string(host_.logs().size()) + " lines>";
    EXPECT_EQ(host_.logs()[0].level, level);
    EXPECT_EQ(host_.logs()[0].format, "%s");
    std::string text = host_.logs()[0].text;
    host_.clear();
    return text;
  }
  RecordingHost host_;
};

// The library's call, then snprintf of the same literal format and
// arguments.
#define EXPECT_LINE(level, fmt, ...)                                                      \
  do {                                                                                    \
    SCOPED_TRACE(fmt);                                                                    \
    zel_wpa_printf(level, fmt __VA_OPT__(, ) __VA_ARGS__);                                \
    EXPECT_EQ(line(level), snprintf_text(fmt __VA_OPT__(, ) __VA_ARGS__));                \
  } while (0)

enum Colour { kRed = 7 };

TEST_F(LogLineTest, CompiledConversionsAreSnprintfText) {
  EXPECT_LINE(3, "[WAPI-Timer] timer create");
  EXPECT_LINE(3, "100%% sure, %%%d%%", 42);
  EXPECT_LINE(3, "%d|%i|%d|%d|%d", 0, -1, INT_MIN, INT_MAX, -7);
  EXPECT_LINE(3, "%u %u %x %X %x", 0u, UINT_MAX, 0xdeadbeefu, 0xdeadbeefu, 0u);
  EXPECT_LINE(3, "ownaddr%02x:%02x:%02x:%02x", 5u, 0xabu, 0u, 0x100u);
  EXPECT_LINE(3, "[%5d][%05d][%05d][%08X][%3u][%1d][%2d]", -42, -42, 42, 0xbeefu, 7u, 12345, -3);
  EXPECT_LINE(3, "%hhu %hhd %hd %hu %hhx", static_cast<unsigned char>(200),
              static_cast<signed char>(-56), static_cast<short>(-7000),
              static_cast<unsigned short>(65535), static_cast<unsigned char>(0xff));
  EXPECT_LINE(3, "%ld %lu %lld %llu %llx %lX", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX,
              0x0123456789abcdefull, 0xfedcba98ul);
  EXPECT_LINE(3, "%zu %zd %zx", SIZE_MAX, static_cast<ptrdiff_t>(-5), size_t{4096});
  // Arguments as the library passes them: promoted narrow fields, flags.
  const uint16_t length = 0xffff;
  const uint8_t flag = 0x80;
  const bool yes = true;
  const char c = 'A';
  EXPECT_LINE(4, "WPA: WAI frame length(%u) received frame len(%u) %d %d %d %d", length, 12u,
              flag, yes, c, kRed);
  EXPECT_LINE(3, "[WAPI libquorv.so] unicast 1/3 in %s", "zel_wapi_sm_rx_wai");
  EXPECT_LINE(3, "%s%s|%s", "", "ab", "tail\n");
}

// The first 255 characters are kept wherever the cut falls: in a literal
// run longer than the buffer, inside a number or its padding, inside a
// string, at a "%%".
TEST_F(LogLineTest, CutAt255InEveryKindOfPiece) {
  EXPECT_LINE(3,
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
              "and more %d",
              5);
  for (size_t n : {240u, 245u, 250u, 252u, 253u, 254u, 255u, 256u}) {
    SCOPED_TRACE(n);
    const std::string h(n, 'h');
    EXPECT_LINE(3, "%s%d", h.c_str(), -123456789);
    EXPECT_LINE(3, "%s%020u", h.c_str(), 99u);
    EXPECT_LINE(3, "%s%s", h.c_str(), "a string that runs past the end");
    EXPECT_LINE(3, "%s%%x", h.c_str());
  }
  EXPECT_LINE(3, "%s%s", std::string(300, 'x').c_str(), "y");
}

// A null string, and conversions the compiled code does not make, go
// through zel_wpa_printf: the text is still the C library's.
TEST_F(LogLineTest, OtherFormatsGoThroughTheRuntimeFormatter) {
  int object = 0;
  EXPECT_LINE(3, "obj address \t\t%p\n", static_cast<void*>(&object));
  EXPECT_LINE(3, "[%.2X][%-5d][%+d][% d][%#x][%c]", 10u, 3, 4, 5, 255u, 'z');
  const char* none = nullptr;
  EXPECT_LINE(3, "in %s failure\n", none);
  EXPECT_LINE(5, "WPA: in %s:%d", "waigroup_cert_3_3", 259);
  wapi_set_log_level(2);
  EXPECT_LINE(2, "plen = '%d', hdr->length = '%d'.", 12, 34);
}

TEST_F(LogLineTest, GateDropsWithoutEvaluatingAndNoContextLogsNothing) {
  int evaluated = 0;
  auto count = [&evaluated] { return ++evaluated; };
  wapi_set_log_level(4);
  zel_wpa_printf(3, "dropped %d", count());
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(host_.logs().empty());
  zel_wpa_printf(4, "kept %d", count());
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(line(4), "kept 1");
  wapi_set_log_level(3);
  host_.exit();
  host_.clear();
  zel_wpa_printf(3, "after exit %d", 1);
  zel_wpa_printf(3, "after exit");
  EXPECT_TRUE(host_.logs().empty());
}

}  // namespace
