// SPDX-License-Identifier: BSD-3-Clause
// log.cc - leveled logging through the host's log slot, and the hex dumps.
//
// A message of level L reaches the host only while a context with a log
// slot exists and zel_debug_level <= L. The text is formatted here and
// handed over as the single argument of the format "%s": the host never
// sees a caller's text as a format. The text is vsnprintf's, made by
// host/format.h without the stdio machinery.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "host/format.h"
#include "host/host_internal.h"
#include "host/quorv.h"

int zel_debug_level = 3;

namespace quorv::host {

namespace logline {

char g_text[256];
const RuntimePrint runtime_print = &(zel_wpa_printf);

namespace {

void put_chars(Out& o, const char* s, size_t len) {
  const size_t m = len < kRoom - o.n ? len : kRoom - o.n;
  std::memcpy(o.p + o.n, s, m);
  o.n += m;
}

void fill(Out& o, char c, size_t len) {
  const size_t m = len < kRoom - o.n ? len : kRoom - o.n;
  std::memset(o.p + o.n, c, m);
  o.n += m;
}

// The digits, the sign before them and the padding to the width: zeros
// between the sign and the digits under the '0' flag, spaces before the
// sign otherwise (C11 7.21.6.1, no precision).
void put_digits(Out& o, const char* digits, size_t ndigits, bool negative, unsigned width,
                bool zero) {
  const size_t body = ndigits + (negative ? 1 : 0);
  const size_t pad = width > body ? width - body : 0;
  if (!zero) fill(o, ' ', pad);
  if (negative) put_chars(o, "-", 1);
  if (zero) fill(o, '0', pad);
  put_chars(o, digits, ndigits);
}

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

void put_str(Out& o, const char* s) { put_chars(o, s, strnlen(s, kRoom - o.n)); }

void put_dec(Out& o, unsigned long long mag, bool negative, unsigned width, bool zero) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  const size_t n = static_cast<size_t>(end - p);
  if (width == 0 && !negative && n <= kRoom - o.n) {
    // The plain %d and %u of most messages: the digits alone, byte by byte
    // (a few of them; a call of memcpy would cost more).
    for (size_t i = 0; i < n; ++i) o.p[o.n + i] = p[i];
    o.n += n;
    return;
  }
  put_digits(o, p, n, negative, width, zero);
}

void put_hex(Out& o, unsigned long long v, bool upper, unsigned width, bool zero) {
  const char* const hex = upper ? kHexUpper : kHexLower;
  char digits[16];
  char* const end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = hex[v & 15];
    v >>= 4;
  } while (v != 0);
  put_digits(o, p, static_cast<size_t>(end - p), false, width, zero);
}

}  // namespace logline

namespace {

// Line buffer of one dump: the header with its title, or one row (at most
// an 8-digit offset, 16 bytes with 3 group spaces and 2 fill spaces, and
// 32 characters of the character part).
constexpr size_t kLineLen = 260;

// Appends printf-formatted text at line[pos], never past the buffer.
[[gnu::format(printf, 3, 4)]] size_t append(char* line, size_t pos, const char* fmt, ...) {
  if (pos >= kLineLen - 1) return pos;
  va_list ap;
  va_start(ap, fmt);
  const int n = vformat(line + pos, kLineLen - pos, fmt, ap);
  va_end(ap);
  if (n < 0) return pos;
  const size_t end = pos + static_cast<size_t>(n);
  return end < kLineLen - 1 ? end : kLineLen - 1;
}

size_t append_char(char* line, size_t pos, char c) {
  if (pos >= kLineLen - 1) return pos;
  line[pos++] = c;
  line[pos] = '\0';
  return pos;
}

void dump_header(char* line, const char* title, int len) {
  append(line, 0, "\n%s(len=%d,0x%X)\n", title != nullptr ? title : "", len,
         static_cast<unsigned>(len));
  zel_wpa_printf(2, "%s", line);
}

// One row of a dump:
//   "%.4X  " offset, "%.2X" per byte with a space after bytes 3, 7 and 11
//   (unless the row ends there), then "  " after a full row or spaces up to
//   column 43 after a short one, then each non-zero byte as a raw character
//   followed by ",".
void dump_row(char* line, size_t offset, Bytes row) {
  size_t pos = append(line, 0, "%.4zX  ", offset);
  for (size_t i = 0; i < row.size(); ++i) {
    pos = append(line, pos, "%.2X", row[i]);
    if ((i == 3 || i == 7 || i == 11) && i + 1 != row.size()) pos = append_char(line, pos, ' ');
  }
  if (row.size() == 16) {
    pos = append(line, pos, "  ");
  } else {
    while (pos < 43) pos = append_char(line, pos, ' ');
  }
  for (uint8_t b : row) {
    if (b == 0) continue;
    pos = append_char(line, pos, static_cast<char>(b));
    pos = append_char(line, pos, ',');
  }
  zel_wpa_printf(2, "%s", line);
  zel_wpa_printf(2, "\n");
}

// Every line of a dump is a level-2 line: below that threshold nothing of
// it would reach the host, so nothing is formatted.
bool dump_lines_shown() {
  wapi_cb* cb = callbacks();
  return cb != nullptr && cb->log != nullptr && zel_debug_level <= 2;
}

void dump(const char* title, const u8* data, int len) {
  if (!dump_lines_shown()) return;
  char line[kLineLen] = {};
  dump_header(line, title, len);
  ByteReader in(data, len > 0 ? static_cast<size_t>(len) : 0);
  size_t offset = 0;
  while (!in.empty()) {
    Bytes row;
    const size_t n = in.remaining() < 16 ? in.remaining() : 16;
    if (!in.bytes(n, row)) break;
    dump_row(line, offset, row);
    offset += n;
  }
  zel_wpa_printf(2, "\n\n");
}

}  // namespace

void hexdump_lines(int level, const char* title, std::span<const uint8_t> data) {
  const size_t n = data.size() < 0x7fffffffu ? data.size() : 0x7fffffffu;
  zel_wpa_hexdump(level, title, data.data(), static_cast<int>(n));
}

void key_header(const char* title, size_t len) {
  if (!dump_lines_shown()) return;
  char line[kLineLen] = {};
  dump_header(line, title, static_cast<int>(len < 0x7fffffffu ? len : 0x7fffffffu));
}

}  // namespace quorv::host

extern "C" {

void wapi_set_log_level(int level) { zel_debug_level = level; }

int wapi_get_log_level(void) { return zel_debug_level; }

// The name in parentheses: host/log_gate.h defines a macro of it.
void (zel_wpa_printf)(int level, const char* format, ...) {
  // The level test comes first: most calls are level-2 traces that the
  // threshold drops, and a suppressed message is never formatted.
  if (zel_debug_level > level) return;
  wapi_cb* cb = quorv::host::callbacks();
  if (cb == nullptr || cb->log == nullptr) return;
  if (format == nullptr) return;
  char* const text = quorv::host::logline::g_text;
  constexpr size_t size = sizeof quorv::host::logline::g_text;
  va_list ap;
  va_start(ap, format);
  int n = 0;
  const bool done = quorv::host::vformat_direct(text, size, format, &ap, n);
  va_end(ap);
  if (!done) {
    // A conversion left to the C library: the arguments from the first.
    va_start(ap, format);
    std::vsnprintf(text, size, format, ap);
    va_end(ap);
  }
  quorv::host::cb_log(level, "%s", text);
}

void zel_wpa_hexdump(int level, const char* title, const u8* data, int len) {
  if (zel_debug_level <= level) quorv::host::dump(title, data, len);
}

void print_buf(const char* title, const u8* data, int len) { quorv::host::dump(title, data, len); }

void DPrint_string(const char* title, const u8* data, int len) {
  if (title != nullptr) std::printf("%s(%d) :\n", title, len);
  quorv::ByteReader in(data, len > 0 ? static_cast<size_t>(len) : 0);
  for (size_t i = 1; !in.empty(); ++i) {
    uint8_t b = 0;
    if (!in.u8(b)) break;
    std::printf("%02X ", b);
    if (i % 16 == 0) std::putchar('\n');
  }
  std::putchar('\n');
}

}  // extern "C"
