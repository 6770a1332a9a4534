// SPDX-License-Identifier: BSD-3-Clause
// log.cc - the host's side of the log: the sink of base/log.h, which hands
// each finished line to the host's log slot, and the log requests of the
// host interface.
//
// A line reaches the host only while a context with a log slot exists; it
// goes over as the single argument of the format "%s" (base/log.cc formats
// it).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/bytes.h"
#include "base/log.h"
#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {
namespace {

bool log_slot_open() {
  const wapi_cb* cb = callbacks();
  return cb != nullptr && cb->log != nullptr;
}

void log_slot_write(int level, const char* text) { cb_log(level, "%s", text); }

}  // namespace

LogSink log_slot() { return LogSink{&log_slot_open, &log_slot_write}; }

}  // namespace quorv::host

extern "C" {

void wapi_set_log_level(int level) { zel_debug_level = level; }

int wapi_get_log_level(void) { return zel_debug_level; }

// Its lines pass the level test of a level-2 line, made once here.
void print_buf(const char* title, const u8* data, int len) {
  if (quorv::dump_shown(2)) quorv::dump_counted(title, data, len);
}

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
