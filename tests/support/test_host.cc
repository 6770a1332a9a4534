// SPDX-License-Identifier: BSD-3-Clause
// test_host.cc - the recording stand-in for the supplicant.
#include "test_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorv::test {

namespace {
// Fills a wapi_cb with static callbacks that copy each call's arguments into a RecordingHost,
// where tests read them back. Callbacks with a context find their host through from(); log,
// register and cancel have none and use this pointer, which the constructor sets and detach()
// clears. Timeouts run only when a test calls tick(): register_cb queues them and cancel_cb
// removes them.
RecordingHost* g_current = nullptr;
}

RecordingHost* RecordingHost::current() { return g_current; }

RecordingHost::RecordingHost(unsigned empty_slots) : empty_(empty_slots) {
  g_current = this;
  const char* e = std::getenv("QUORV_TEST_LOG");
  // Echo depends on the first character alone: "1" turns it on, while an unset or empty variable,
  // "0" or "01" leaves it off.
  echo_ = e != nullptr && *e != '\0' && *e != '0';
}

void RecordingHost::detach() {
  // A host constructed later may have taken over; destroying the older one must not cut it off.
  if (g_current == this) g_current = nullptr;
}

void* RecordingHost::host_ctx() const {
  return (empty_ & kSlotHostCtx) ? nullptr : const_cast<RecordingHost*>(this);
}

wapi_cb* RecordingHost::make_table() const {
  // Zeroed memory leaves skipped slots null. It must come from the malloc family because init()
  // releases a refused table with std::free.
  auto* cb = static_cast<wapi_cb*>(std::calloc(1, sizeof(wapi_cb)));
  if (cb == nullptr) std::abort();
  cb->host_ctx = host_ctx();
  if (!(empty_ & kSlotLog)) cb->log = &RecordingHost::log_cb;
  if (!(empty_ & kSlotMsg)) cb->msg = &RecordingHost::msg_cb;
  if (!(empty_ & kSlotSetKey)) cb->set_key = &RecordingHost::set_key_cb;
  if (!(empty_ & kSlotEtherSend)) cb->ether_send = &RecordingHost::ether_send_cb;
  if (!(empty_ & kSlotSetState)) cb->set_state = &RecordingHost::set_state_cb;
  if (!(empty_ & kSlotDeauth)) cb->deauth = &RecordingHost::deauth_cb;
  if (!(empty_ & kSlotRegisterTimeout)) cb->register_timeout = &RecordingHost::register_cb;
  if (!(empty_ & kSlotCancelTimeout)) cb->cancel_timeout = &RecordingHost::cancel_cb;
  return cb;
}

// Configured results, on_send and the echo setting also survive, so a test can clear between
// phases without setting up again.
void RecordingHost::clear() {
  logs_.clear();
  msgs_.clear();
  frames_.clear();
  set_keys_.clear();
  states_.clear();
  deauths_.clear();
  causes_at_deauth_.clear();
  registrations_.clear();
  cancellations_.clear();
  events_.clear();
  bad_ctx_ = 0;
}

size_t RecordingHost::count_log(std::string_view part) const {
  return static_cast<size_t>(std::count_if(logs_.begin(), logs_.end(), [&](const LogLine& l) {
    return l.text.find(part) != std::string::npos;
  }));
}

size_t RecordingHost::count_log_exact(std::string_view text) const {
  return static_cast<size_t>(
      std::count_if(logs_.begin(), logs_.end(), [&](const LogLine& l) { return l.text == text; }));
}

std::string RecordingHost::log_text() const {
  std::string all;
  for (const LogLine& l : logs_) all += l.text;
  return all;
}

bool RecordingHost::log_contains_bytes(const uint8_t* bytes, size_t n) const {
  // Zero bytes count as found, even in an empty log.
  if (n == 0) return true;
  // Texts are joined without separators, so a match may span several log calls.
  const std::string all = log_text();
  const std::string_view needle(reinterpret_cast<const char*>(bytes), n);
  return all.find(needle) != std::string::npos;
}

const std::vector<uint8_t>& RecordingHost::last_frame() const {
  // Static, so the reference returned for an empty list stays valid. A reference to a real frame
  // lasts only until the next send or clear().
  static const std::vector<uint8_t> kNone;
  return frames_.empty() ? kNone : frames_.back();
}

bool RecordingHost::tick() {
  if (pending_.empty()) return false;
  // Copy and remove the entry before the call: the handler may register or cancel, which changes
  // pending_. Delays are ignored; registration order decides.
  const Timeout t = pending_.front();
  pending_.erase(pending_.begin());
  t.handler(t.eloop_data, t.user_data);
  return true;
}

// The bound n ends the loop even when a handler registers itself again each time. With two
// pending, no new registrations and n = 5, it returns 2.
int RecordingHost::tick_n(int n) {
  int fired = 0;
  while (fired < n && tick()) ++fired;
  return fired;
}

RecordingHost* RecordingHost::from(void* ctx) {
  // Slot 0 may be left empty; the current host still records the call.
  return ctx != nullptr ? static_cast<RecordingHost*>(ctx) : g_current;
}

void RecordingHost::check_ctx(void* ctx) {
  // With kSlotHostCtx set the expected value is null, so a null context is then correct.
  if (ctx != host_ctx()) ++bad_ctx_;
}

void RecordingHost::log_cb(int level, const char* format, ...) {
  RecordingHost* h = g_current;
  if (h == nullptr) return;
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  // The measuring pass consumes ap, so the second pass needs its own copy.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own: "abc" gives n = 3 and a
  // limit of 4.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap2);
  va_end(ap2);
  if (h->echo_) std::fprintf(stderr, "[log %d] %s\n", level, text.c_str());
  h->logs_.push_back(LogLine{level, format, std::move(text)});
}

void RecordingHost::msg_cb(void* ctx, int level, const char* text) {
  RecordingHost* h = from(ctx);
  if (h == nullptr) return;
  h->check_ctx(ctx);
  h->msgs_.push_back(MsgEvent{ctx, level, text != nullptr ? text : ""});
  h->events_.push_back(Event{Event::kMsg, level});
}

int RecordingHost::set_key_cb(void* ctx, int alg, const u8* addr, int key_idx, int set_tx,
                              const u8* seq, size_t seq_len, const u8* key, size_t key_len) {
  RecordingHost* h = from(ctx);
  if (h == nullptr) return -1;
  h->check_ctx(ctx);
  SetKeyCall c{};
  c.ctx = ctx;
  c.alg = alg;
  // The null flags tell a null pointer from an empty buffer; the lengths are stored as passed,
  // even with a null pointer.
  c.addr_null = addr == nullptr;
  if (addr != nullptr) std::memcpy(c.addr.data(), addr, 6);
  c.key_idx = key_idx;
  c.set_tx = set_tx;
  c.seq_null = seq == nullptr;
  if (seq != nullptr) c.seq.assign(seq, seq + seq_len);
  c.seq_len = seq_len;
  c.key_null = key == nullptr;
  if (key != nullptr) c.key.assign(key, key + key_len);
  c.key_len = key_len;
  h->set_keys_.push_back(std::move(c));
  h->events_.push_back(Event{Event::kSetKey, key_idx});
  return h->set_key_result_;
}

int RecordingHost::ether_send_cb(void* ctx, const u8* frame, size_t len) {
  RecordingHost* h = from(ctx);
  if (h == nullptr) return -1;
  h->check_ctx(ctx);
  h->frames_.emplace_back(frame, frame + len);
  h->events_.push_back(Event{Event::kEtherSend, static_cast<int>(len)});
  if (h->echo_) std::fprintf(stderr, "[send] %zu bytes\n", len);
  if (h->on_send) {
    // on_send gets a copy because it may call clear(), which would destroy the stored frame.
    const std::vector<uint8_t> copy = h->frames_.back();
    h->on_send(copy);
  }
  // Read after on_send, so the callback can still choose the result of this very send.
  return h->ether_send_result_;
}

void RecordingHost::set_state_cb(void* ctx, int state) {
  RecordingHost* h = from(ctx);
  if (h == nullptr) return;
  h->check_ctx(ctx);
  h->states_.push_back(state);
  h->events_.push_back(Event{Event::kSetState, state});
}

void RecordingHost::deauth_cb(void* ctx, int reason) {
  RecordingHost* h = from(ctx);
  if (h == nullptr) return;
  h->check_ctx(ctx);
  h->deauths_.push_back(reason);
  // Sampled during the call, since the cause may change afterwards. Entry i belongs to
  // deauths_[i].
  h->causes_at_deauth_.push_back(wapi_get_fail_cause(nullptr));
  h->events_.push_back(Event{Event::kDeauth, reason});
}

int RecordingHost::register_cb(unsigned secs, unsigned usecs, wapi_timeout_handler handler,
                               void* eloop_data, void* user_data) {
  RecordingHost* h = g_current;
  if (h == nullptr) return -1;
  const Timeout t{secs, usecs, handler, eloop_data, user_data};
  // registrations_ keeps the history, while pending_ shrinks as timeouts fire or are cancelled.
  // Identical registrations stay separate entries.
  h->registrations_.push_back(t);
  h->pending_.push_back(t);
  h->events_.push_back(Event{Event::kRegister, 0});
  return 0;
}

int RecordingHost::cancel_cb(wapi_timeout_handler handler, void* eloop_data, void* user_data) {
  RecordingHost* h = g_current;
  if (h == nullptr) return 0;
  h->cancellations_.push_back(Timeout{0, 0, handler, eloop_data, user_data});
  h->events_.push_back(Event{Event::kCancel, 0});
  // As the host's event loop does: every matching registration goes.
  const auto before = h->pending_.size();
  std::erase_if(h->pending_, [&](const Timeout& p) {
    return p.handler == handler && p.eloop_data == eloop_data && p.user_data == user_data;
  });
  // The number removed: two matches among three pending give 3 - 1 = 2. A timeout whose handler is
  // running has already left the queue and is not counted.
  return static_cast<int>(before - h->pending_.size());
}

}  // namespace quorv::test
