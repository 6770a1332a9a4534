// SPDX-License-Identifier: BSD-3-Clause
// host_stub.cc - the host of the WAI fuzz targets (host_stub.h).
#include "host_stub.h"

#include <cstdlib>

#include "host/quorv.h"

namespace fuzzhost {
namespace {

// Plays the library's host: start() installs a callback table that records sent frames, queues
// timer handlers and answers key installs from two settable results. Queued handlers fire only
// through run_ticks(). This state is process-wide and carries over between calls.
std::vector<wapi_timeout_handler> g_ticks;
int g_unicast_result = 0;
int g_group_result = 0;

void log_cb(int, const char*, ...) {}
void msg_cb(void*, int, const char*) {}
int set_key_cb(void*, int, const u8* addr, int, int, const u8*, size_t, const u8*, size_t) {
  // Only the first byte is tested; a null address counts as unicast.
  const bool group = addr && addr[0] == 0xff;
  return group ? g_group_result : g_unicast_result;
}
int send_cb(void*, const u8* f, size_t n) {
  sent().emplace_back(f, f + n);
  return 0;
}
void state_cb(void*, int) {}
void deauth_cb(void*, int) {}
int reg_cb(unsigned, unsigned, wapi_timeout_handler h, void*, void*) {
  g_ticks.push_back(h);
  return 0;
}
int cancel_cb(wapi_timeout_handler, void*, void*) {
  g_ticks.clear();
  return 0;
}

}  // namespace

std::vector<Bytes>& sent() {
  static std::vector<Bytes> frames;
  return frames;
}

void start() {
  static bool done = false;
  if (done) return;
  done = true;
  // Heap memory, because the library's exit path frees the table itself.
  auto* cb = static_cast<wapi_cb*>(std::calloc(1, sizeof(wapi_cb)));
  // Must be non-null, or set_key_ready() fails and set_key is never reached.
  cb->host_ctx = &sent();
  cb->log = log_cb;
  cb->msg = msg_cb;
  cb->set_key = set_key_cb;
  cb->ether_send = send_cb;
  cb->set_state = state_cb;
  cb->deauth = deauth_cb;
  cb->register_timeout = reg_cb;
  cb->cancel_timeout = cancel_cb;
  if (wapi_lib_init(cb) != 0) std::abort();
  wapi_set_log_level(2);
}

void set_key_result(int unicast, int group) {
  g_unicast_result = unicast;
  g_group_result = group;
}

void run_ticks(int n) {
  for (int i = 0; i < n && !g_ticks.empty(); ++i) {
    wapi_timeout_handler h = g_ticks.front();
    // Dequeued before the call, since the handler may register or cancel ticks and so change the
    // vector.
    g_ticks.erase(g_ticks.begin());
    h(nullptr, nullptr);
  }
}

}  // namespace fuzzhost
