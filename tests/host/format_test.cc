// SPDX-License-Identifier: BSD-3-Clause
// format_test.cc - quorv::host::vformat against the C library's snprintf:
// the same bytes, the same result and the same cut for every buffer size,
// over the conversions the library's messages use, their edge values, the
// conversions handed to the C library, and a randomized run; the log lines
// of zel_wpa_printf and of a library routine as the host gets them; and the
// library's own log calls (host/log_gate.h), whose level-3 and level-4
// messages are formatted by code compiled for their format: the host gets
// snprintf's text of the same format and arguments, cut to 255 characters,
// as the argument of "%s", at the caller's level; formats and arguments the
// compiled code leaves alone go through zel_wpa_printf with the same
// result; and the gate drops a message without evaluating its arguments.
#include "host/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"
#include "wai/quorv_wai.h"

// Formats are handed over as variables on purpose.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

namespace {

using quorv::test::RecordingHost;

// The formats reach both sides as plain pointers: neither compiler check
// nor constant folding stands between the two.
std::string oracle(size_t size, const char* fmt, ...) {
  std::vector<char> buf(size + 1, '\x55');
  va_list ap;
  va_start(ap, fmt);
  const int r = std::vsnprintf(size ? buf.data() : nullptr, size, fmt, ap);
  va_end(ap);
  return std::to_string(r) + "|" + std::string(buf.data(), buf.size());
}

std::string ours(size_t size, const char* fmt, ...) {
  std::vector<char> buf(size + 1, '\x55');
  va_list ap;
  va_start(ap, fmt);
  const int r = quorv::host::vformat(size ? buf.data() : nullptr, size, fmt, ap);
  va_end(ap);
  return std::to_string(r) + "|" + std::string(buf.data(), buf.size());
}

// Some object whose address the %p cases print.
int g_object;
void* const kPtr = &g_object;

// Compares result, stored bytes and the untouched byte after the buffer at
// sizes 0, 1, 2, half the text, the text without and with its terminator,
// and 256; a buffer one byte too short cuts exactly the last character.
template <class... A>
void same(const char* fmt, A... args) {
  SCOPED_TRACE(testing::Message() << "format \"" << fmt << "\"");
  char full[8192];
  const int n = std::snprintf(full, sizeof full, fmt, args...);
  const size_t len = n >= 0 ? static_cast<size_t>(n) : 16;  // -1: a broken format
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, len / 2, len, len + 1, size_t{256}}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ours(size, fmt, args...), oracle(size, fmt, args...));
  }
}

TEST(Format, ConversionsOfTheLibrarysMessages) {
  same("");
  same("plain text, no conversion\n");
  same("100%% sure %%");
  same("[WAPI libquorv.so] unicast 1/3 in %s", "zel_wapi_sm_rx_wai");
  same("WPA: in %s:%d, len=%d, wpa_s->flag=%d", "waigroup_cert_3_3", 259, 1218, 0);
  same("WPA: WAI frame length(%u) received frame len(%u)", 74u, 74u);
  same("ssid=%02x:%02x:%02x:%02x:%02x:%02x", 0, 1, 0xab, 0xff, 0x10, 0x7);
  same("\n%s(len=%d,0x%X)\n", "BK", 16, 16u);
  same("%.4zX  ", size_t{0x1a2});
  same("%.2X%.2X %02X", 0u, 0xffu, 0xau);
  same("cert_obj address \t%p\n", kPtr);
  same("%s%s%s", "", "a", "");
  same("%c%c%c", 'a', 0xe9, '%');
}

TEST(Format, EdgeValuesFlagsWidthsPrecisions) {
  same("%d %d %d %i", INT_MIN, INT_MAX, 0, -1);
  same("%u %u %x %X", 0u, UINT_MAX, UINT_MAX, 0xdeadbeefu);
  same("%zu %zx %zd %zd", SIZE_MAX, SIZE_MAX, static_cast<ptrdiff_t>(PTRDIFF_MIN),
       static_cast<ptrdiff_t>(-5));
  same("%ld %lu %lld %llu %llX", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, ULLONG_MAX);
  same("%jd %ju %td %tx", INTMAX_MIN, UINTMAX_MAX, static_cast<ptrdiff_t>(-1),
       static_cast<ptrdiff_t>(-1));
  same("%hhd %hhu %hhx %hd %hu %hX", 200, 300, -1, 70000, -1, 0x12345);
  same("[%8d][%-8d][%08d][%+d][% d][%+ d][%-+08d]", -42, -42, -42, 42, 42, 42, 42);
  same("[%.0d][%.0u][%.0x][%#.0x][%+.0d][% .0d][%5.0d]", 0, 0u, 0u, 0u, 0, 0, 0);
  same("[%.5d][%8.5d][%-8.5d][%08.5d][%.1d]", -42, -42, -42, -42, 0);
  same("[%#x][%#X][%#x][%#08x][%#-8x][%#8.4x][%#.0x]", 0x2au, 0x2au, 0u, 0x2au, 0x2au, 1u, 1u);
  same("[%+u][% x][%#d][%0-5u]", 5u, 5u, 5, 5u);
  same("[%*d][%-*d][%*d][%.*d][%.*d][%*.*x]", 6, 1, 6, 1, -6, 1, 4, 7, -3, 7, -8, 3, 0xau);
  same("[%10s][%-10s][%.2s][%10.3s][%-*s][%.0s][%.*s]", "abc", "abc", "abc", "abcdef", 5, "x",
       "abc", -1, "neg");
  same("[%5c][%-5c][%*c]", 'x', 'y', -3, 'z');
  same("[%20p][%-20p]", kPtr, kPtr);
  same("[%4095d][%.4095u]", 1, 2u);
  // A precision bounds the read of an unterminated string.
  const char unterminated[3] = {'a', 'b', 'c'};
  same("%.3s|%.2s", unterminated, unterminated);
}

TEST(Format, ConversionsLeftToTheCLibrary) {
  // Each one after a directly formatted conversion, so the restart must
  // see all arguments from the first.
  same("%d %f %s", 7, 2.5, "after");
  same("%s %e %g %a %d", "x", 1e300, -0.0, 1.0, 9);
  same("%d %o %#o %s", 1, 8u, 8u, "oct");
  same("%d %2$s %1$d", 3, "pos");
  same("%d %lc %ls", 1, static_cast<wint_t>(L'w'), L"wide");
  same("%d [%s] [%10s] [%.3s]", 4, static_cast<const char*>(nullptr),
       static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  same("%d [%p] [%10p]", 5, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
  same("%d [%05s] [%+s] [%#c] [%.1c] [%+p] [%08p] [%.3p] [%hs]", 6, "s", "s", 'c', 'c', kPtr, kPtr,
       kPtr, "h");
  same("%d [%4096d] [%.4096d] [%*d]", 1, 2, 3, 4096, 4);
  same("%d %Lf %qd %Zu %'d %Id", 1, 1.5L, 2LL, size_t{3}, 1234567, 8);
  same("%d %m %s", 1, "m");
  same("%d %y %s", 1, "unknown conversion");
  same("%d trailing %", 1);
  same("%d trailing %-08.", 1);
  same("%d %*5d", 1, 2, 3);
  int written_ours = -1;
  int written_libc = -1;
  char a[64];
  char b[64];
  EXPECT_EQ(quorv::host::format(a, sizeof a, "%d%s%n!", 12345, "abc", &written_ours),
            std::snprintf(b, sizeof b, "%d%s%n!", 12345, "abc", &written_libc));
  EXPECT_STREQ(a, b);
  EXPECT_EQ(written_ours, written_libc);
  EXPECT_EQ(written_ours, 8);
}

// One conversion with random flags, width, precision and length modifier
// over random values, between random literal text; both sides get the
// same arguments in the same types.
TEST(Format, RandomizedAgainstSnprintf) {
  std::mt19937_64 rng(20261224);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto value = [&]() -> uint64_t {
    switch (pick(5)) {
      case 0:
        return pick(3);
      case 1:
        return rng() % 1000;
      case 2:
        return ~uint64_t{0} - pick(3);
      case 3:
        return uint64_t{1} << pick(64);
      default:
        return rng();
    }
  };
  const char* const texts[] = {"", "a", "WPA: ", " len=", "%%", "\t[x]\n"};
  const char* const strings[] = {"", "s", "zel_wapi_sm_rx_wai", "100% %d %s %n", "\xC3\xA9"};
  const char* const lengths[] = {"", "hh", "h", "l", "ll", "z", "j", "t"};
  for (int i = 0; i < 4000; ++i) {
    std::string f = texts[pick(std::size(texts))];
    f += '%';
    const char conv = "diuxXscp"[pick(8)];
    const bool integer = std::strchr("diuxX", conv) != nullptr;
    // Mostly '-' alone on %s %c %p, the one flag formatted directly there.
    const bool any_flag = integer || pick(8) == 0;
    for (char flag : std::string("-+ 0#"))
      if (pick(4) == 0 && (any_flag || flag == '-')) f += flag;
    const bool star_w = pick(5) == 0;
    const bool star_p = pick(5) == 0;
    if (star_w)
      f += '*';
    else if (pick(2))
      f += std::to_string(pick(pick(8) == 0 ? 300 : 12));
    if (star_p)
      f += ".*";
    else if (pick(3) == 0)
      f += "." + std::to_string(pick(pick(8) == 0 ? 300 : 12));
    const int w = static_cast<int>(pick(41)) - 20;
    const int p = static_cast<int>(pick(31)) - 10;
    const size_t l = integer ? pick(std::size(lengths)) : 0;
    f += lengths[l];
    f += conv;
    f += texts[pick(std::size(texts))];
    SCOPED_TRACE(i);
    auto run = [&](auto v) {
      if (star_w && star_p)
        same(f.c_str(), w, p, v);
      else if (star_w)
        same(f.c_str(), w, v);
      else if (star_p)
        same(f.c_str(), p, v);
      else
        same(f.c_str(), v);
    };
    const uint64_t v = value();
    switch (conv) {
      case 's':
        run(strings[pick(std::size(strings))]);
        break;
      case 'c':
        run(static_cast<int>(v & 0xff));
        break;
      case 'p':
        run(reinterpret_cast<void*>(static_cast<uintptr_t>(v)));
        break;
      default:
        if (l <= 2)
          run(static_cast<int>(v));  // hh, h: promoted to int
        else if (l == 3)
          run(static_cast<long>(v));
        else if (l == 4)
          run(static_cast<long long>(v));
        else if (l == 5)
          run(static_cast<size_t>(v));
        else if (l == 6)
          run(static_cast<intmax_t>(v));
        else
          run(static_cast<ptrdiff_t>(v));
    }
    if (testing::Test::HasFailure()) return;
  }
}

TEST(Format, ManyPartsCutAtEveryPosition) {
  // A message of several conversions, cut inside a literal run, inside a
  // number, inside padding and inside a string.
  const char* fmt = "%s:%-6d|%08X|%+.5d|%10s|%c|%zu end";
  char full[128];
  const int n =
      std::snprintf(full, sizeof full, fmt, "head", -12, 0xbeefu, 42, "tail", 'q', SIZE_MAX);
  ASSERT_GT(n, 0);
  for (size_t size = 0; size <= static_cast<size_t>(n) + 1; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ours(size, fmt, "head", -12, 0xbeefu, 42, "tail", 'q', SIZE_MAX),
              oracle(size, fmt, "head", -12, 0xbeefu, 42, "tail", 'q', SIZE_MAX));
  }
}

class FormatLogTest : public testing::Test {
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

// zel_wpa_printf keeps the first 255 characters of a message made of
// several parts, whichever part the cut falls in.
TEST_F(FormatLogTest, LongMultiPartMessagesCutAt255) {
  for (size_t head : {240u, 250u, 251u, 252u, 253u, 254u, 255u, 256u, 300u}) {
    SCOPED_TRACE(head);
    const std::string h(head, 'h');
    host_.clear();
    const char* fmt = "%s|%5d|%s";
    (zel_wpa_printf)(3, fmt, h.c_str(), -7, "tail");
    char want[256];
    std::snprintf(want, sizeof want, fmt, h.c_str(), -7, "tail");
    ASSERT_EQ(host_.logs().size(), 1u);
    EXPECT_EQ(host_.logs()[0].format, "%s");
    EXPECT_EQ(host_.logs()[0].text, want);
    EXPECT_LE(host_.logs()[0].text.size(), 255u);
  }
}

// The lines of zel_wpa_defrag about a broken header, as the host gets
// them: each the C library's text of the routine's own format.
TEST_F(FormatLogTest, ReassemblyDiagnosticsReachTheHostAsSnprintfText) {
  // Version 0xBEEF, type 0x77, declared length 0xFFFF, 12 bytes received.
  uint8_t frame[12] = {0xBE, 0xEF, 0x77, 0, 0, 0, 0xFF, 0xFF, 0, 1, 0, 0};
  wai_buf buf{frame, static_cast<int>(sizeof frame), 0};
  ASSERT_NE(zel_wpa_defrag(s_asue, &buf), nullptr);
  auto text = [](const char* fmt, unsigned a, unsigned b) {
    char out[256];
    std::snprintf(out, sizeof out, fmt, a, b);
    return std::string(out);
  };
  std::vector<std::string> want = {
      text("zel_wpa_defrag: WPA: WAI frame Version(%u) is wrong", 0xBEEF, 0),
      text("zel_wpa_defrag - WPA: WAI frame type(%u) is wrong", 0x77, 0),
      text("WPA: WAI frame length(%u) is wrong", 0xFFFF, 0),
      text("WPA: WAI frame length(%u) received frame len(%u)", 0xFFFF, 12),
      text("Severe error WPA: WAI frame length(%u) received frame len(%u)", 0xFFFF, 12),
  };
  std::vector<std::string> got;
  for (const auto& l : host_.logs()) got.push_back(l.text);
  EXPECT_EQ(got, want);
}

template <class... A>
std::string snprintf_text(const char* fmt, A... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

// The library's call, then snprintf of the same literal format and
// arguments.
#define EXPECT_LINE(level, fmt, ...)                                                      \
  do {                                                                                    \
    SCOPED_TRACE(fmt);                                                                    \
    zel_wpa_printf(level, fmt __VA_OPT__(, ) __VA_ARGS__);                                \
    EXPECT_EQ(line(level), snprintf_text(fmt __VA_OPT__(, ) __VA_ARGS__));                \
  } while (0)

enum Colour { kRed = 7 };

TEST_F(FormatLogTest, CompiledConversionsAreSnprintfText) {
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
TEST_F(FormatLogTest, CompiledLinesCutAt255InEveryKindOfPiece) {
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
TEST_F(FormatLogTest, OtherLinesGoThroughTheRuntimeFormatter) {
  int object = 0;
  EXPECT_LINE(3, "obj address \t\t%p\n", static_cast<void*>(&object));
  EXPECT_LINE(3, "[%.2X][%-5d][%+d][% d][%#x][%c]", 10u, 3, 4, 5, 255u, 'z');
  const char* none = nullptr;
  EXPECT_LINE(3, "in %s failure\n", none);
  EXPECT_LINE(5, "WPA: in %s:%d", "waigroup_cert_3_3", 259);
  wapi_set_log_level(2);
  EXPECT_LINE(2, "plen = '%d', hdr->length = '%d'.", 12, 34);
}

TEST_F(FormatLogTest, GateDropsWithoutEvaluatingAndNoContextLogsNothing) {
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
