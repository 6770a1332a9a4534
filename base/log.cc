// SPDX-License-Identifier: BSD-3-Clause
// log.cc - leveled logging and the hex dumps: the threshold, the line
// formatting, and the finished lines handed to the registered sink (the
// host's log slot, which the host's edge registers).
//
// A message of level L reaches the host only while the sink is open (a
// context with a log slot exists) and zel_debug_level <= L. The text is
// std::vsnprintf's, cut to 255 characters, and the sink hands it to the
// host as the single argument of the format "%s": the host never sees a
// caller's text as a format.
//
// Every text the library logs, here and at every call in the other
// folders, is behaviour: the host shows it, filters on it and reports it,
// and the tests compare it byte for byte. Misspelt, oddly spaced or
// doubled as some of them are ("timer destory", "stype(%u) is wrong "),
// they are not to be "cleaned up".
#include "base/log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/bytes.h"

int zel_debug_level = 3;

namespace quorv {
namespace {

// g_text - the text of the current line, overwritten by the next one.
char g_text[256];

LogSink g_sink;

bool sink_open() { return g_sink.open != nullptr && g_sink.write != nullptr && g_sink.open(); }

// vshow / show - one line to the sink, after the caller's level test: the
// text of format and its arguments in g_text.
[[gnu::format(printf, 2, 0)]] void vshow(int level, const char* format, va_list ap) {
  if (!sink_open()) return;
  std::vsnprintf(g_text, sizeof g_text, format, ap);
  g_sink.write(level, g_text);
}

[[gnu::format(printf, 2, 3)]] void show(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vshow(level, format, ap);
  va_end(ap);
}

// Line buffer of one dump: the header with its title, or one row (at most
// an 8-digit offset, 16 bytes with 3 group spaces and 2 fill spaces, and
// 32 characters of the character part).
constexpr size_t kLineLen = 260;

// Appends printf-formatted text at line[pos], never past the buffer.
[[gnu::format(printf, 3, 4)]] size_t append(char* line, size_t pos, const char* fmt, ...) {
  if (pos >= kLineLen - 1) return pos;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(line + pos, kLineLen - pos, fmt, ap);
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

int dump_len(size_t len) { return static_cast<int>(len < 0x7fffffffu ? len : 0x7fffffffu); }

void dump_header(char* line, const char* title, int len) {
  append(line, 0, "\n%s(len=%d,0x%X)\n", title != nullptr ? title : "", len,
         static_cast<unsigned>(len));
  show(2, "%s", line);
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
  show(2, "%s", line);
  show(2, "\n");
}

// dump_as - the header (with len as given) and the rows of data.
void dump_as(const char* title, int len, Bytes data) {
  if (!sink_open()) return;
  char line[kLineLen] = {};
  dump_header(line, title, len);
  ByteReader in(data);
  size_t offset = 0;
  while (!in.empty()) {
    Bytes row;
    const size_t n = in.remaining() < 16 ? in.remaining() : 16;
    if (!in.bytes(n, row)) break;
    dump_row(line, offset, row);
    offset += n;
  }
  show(2, "\n\n");
}

}  // namespace

void set_log_sink(LogSink sink) { g_sink = sink; }

// Every line of a dump is a level-2 line; the caller has tested the level.
void dump(const char* title, std::span<const uint8_t> data) {
  dump_as(title, dump_len(data.size()), data);
}

void dump_key_header(const char* title, size_t len) {
  if (!sink_open()) return;
  char line[kLineLen] = {};
  dump_header(line, title, dump_len(len));
}

void dump_counted(const char* title, const u8* data, int len) {
  dump_as(title, len, ByteReader(data, len > 0 ? static_cast<size_t>(len) : 0).rest());
}

}  // namespace quorv

extern "C" {

// The name in parentheses: base/log.h defines a macro of it.
void (zel_wpa_printf)(int level, const char* format, ...) {
  // The level test comes first: a suppressed message is never formatted.
  if (zel_debug_level > level || format == nullptr) return;
  va_list ap;
  va_start(ap, format);
  quorv::vshow(level, format, ap);
  va_end(ap);
}

void zel_wpa_hexdump(int level, const char* title, const u8* data, int len) {
  if (quorv::dump_shown(level)) quorv::dump_counted(title, data, len);
}

}  // extern "C"
