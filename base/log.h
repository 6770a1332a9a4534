// SPDX-License-Identifier: BSD-3-Clause
// log.h - the library's own log lines: the level test where a line is
// written, the hex dumps of public bytes and of key material, and the sink
// through which the finished lines leave (hidden; base/log.cc formats the
// lines, the host's edge registers the sink).
//
// Most of the library's calls are level-2 traces that the initial
// threshold (3) drops: well over a hundred in one association. The macro
// below makes the level test where a line is written, one load of
// zel_debug_level and one comparison, and enters the exported function only
// for a line that will be shown. The arguments of a dropped line are not
// evaluated, so they must have no side effects (none of the library's have:
// sizes, fields, literals). The compiler still checks every format against
// its arguments, through the function's printf attribute.
//
// The macro names the function itself; a macro is not expanded inside its
// own expansion, so the call it makes is the exported function's. The
// function's declaration (base/quorv_base.h) comes before the macro, here
// and wherever this header is included.
//
// The texts of these lines are behaviour the host sees (see base/log.cc):
// they are not to be "cleaned up".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/hidden.h"
#include "base/quorv_base.h"
#include "base/secure.h"

#define zel_wpa_printf(level, ...) \
  ((zel_debug_level <= (level)) ? (zel_wpa_printf)((level), __VA_ARGS__) : (void)0)

namespace quorv {

// LogSink - where the finished lines go: `open` says whether a line would
// reach anyone now (asked before a line is formatted), `write` takes one
// finished line at its level. Both are null until a sink is registered;
// until then every line is dropped.
struct LogSink {
  bool (*open)() = nullptr;
  void (*write)(int level, const char* text) = nullptr;
};

// set_log_sink - the sink of every later line.
QUORV_HIDDEN void set_log_sink(LogSink sink);

// dump_shown - the one level test of a dump asked for at `level`: every
// line of a dump is a level-2 line, so a dump shows nothing unless the
// threshold lets level 2 through as well as the dump's own level.
inline bool dump_shown(int level) { return zel_debug_level <= 2 && zel_debug_level <= level; }

// dump / dump_key_header - the lines of a dump, after the caller's level
// test. dump_counted - the dump of the C interface: len bytes at data
// (none when len is not positive), the header with len as given.
QUORV_HIDDEN void dump(const char* title, std::span<const uint8_t> data);
QUORV_HIDDEN void dump_key_header(const char* title, size_t len);
QUORV_HIDDEN void dump_counted(const char* title, const u8* data, int len);

// hexdump - zel_wpa_hexdump over a span of public bytes.
inline void hexdump(int level, const char* title, std::span<const uint8_t> data) {
  if (dump_shown(level)) dump(title, data);
}
// log_key - the dump of key material: only the header line
// "\n%s(len=%d,0x%X)\n" with the label and the length, under the same level
// test as zel_wpa_hexdump. The bytes themselves never reach the log.
inline void log_key(int level, const char* title, size_t len) {
  if (dump_shown(level)) dump_key_header(title, len);
}
template <size_t N>
inline void log_key(int level, const char* title, const Secret<N>&) {
  log_key(level, title, N);
}

}  // namespace quorv
