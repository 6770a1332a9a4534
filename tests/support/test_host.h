// SPDX-License-Identifier: BSD-3-Clause
// test_host.h - a recording stand-in for the supplicant.
//
// RecordingHost builds a malloc'd wapi_cb whose slots record everything the
// library does: log lines (formatted text and level), msg events, frames
// sent, set_key calls with every argument, set_state values, deauth
// reasons, timer registrations and cancellations. Registered timeouts are
// kept in a queue; tick() fires the oldest one, as the host's event loop
// would a second later.
//
// The log slot has no context argument, so the host that was constructed
// last is the "current" one and receives all log lines. One host at a time.
//
// Typical use:
//
//   quorv::test::RecordingHost host;          // every slot filled
//   ASSERT_EQ(host.init(), 0);                // wapi_lib_init(new table)
//   ...
//   EXPECT_TRUE(host.tick());                 // fire the pending tick
//   EXPECT_EQ(host.frames().size(), 1u);
//   host.exit();                              // or let the destructor do it
//
// Leave slots empty with a bitmask: RecordingHost host(kSlotDeauth | kSlotHostCtx).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/quorv.h"

namespace quorv::test {

// Bit n stands for slot n of wapi_cb.
enum SlotBit : unsigned {
  kSlotHostCtx = 1u << 0,
  kSlotLog = 1u << 2,
  kSlotMsg = 1u << 3,
  kSlotSetKey = 1u << 4,
  kSlotEtherSend = 1u << 5,
  kSlotSetState = 1u << 6,
  kSlotDeauth = 1u << 8,
  kSlotRegisterTimeout = 1u << 9,
  kSlotCancelTimeout = 1u << 10,
};

struct LogLine {
  int level;
  std::string format;  // the format the library handed over ("%s" from zel_wpa_printf)
  std::string text;    // the formatted text
};

struct MsgEvent {
  void* ctx;
  int level;
  std::string text;
};

struct SetKeyCall {
  void* ctx;
  int alg;
  bool addr_null;
  std::array<uint8_t, 6> addr;
  int key_idx;
  int set_tx;
  bool seq_null;
  std::vector<uint8_t> seq;  // seq_len bytes copied
  size_t seq_len;
  bool key_null;
  std::vector<uint8_t> key;  // key_len bytes copied
  size_t key_len;
};

struct Timeout {
  unsigned secs;
  unsigned usecs;
  wapi_timeout_handler handler;
  void* eloop_data;
  void* user_data;
};

// One entry per host call other than log, in call order.
struct Event {
  enum Kind { kMsg, kSetKey, kEtherSend, kSetState, kDeauth, kRegister, kCancel } kind;
  int value;  // msg: level; set_key: key_idx; ether_send: length; set_state: state;
              // deauth: reason; register/cancel: 0
};

class RecordingHost {
 public:
  // empty_slots: SlotBit mask of slots left null in the tables made.
  explicit RecordingHost(unsigned empty_slots = 0);
  ~RecordingHost() {
    if (initialised_) wapi_lib_exit();
    detach();
  }
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // make_table - a fresh malloc'd table with the chosen slots filled; the
  // caller passes it to wapi_lib_init (which then owns it) or frees it.
  [[nodiscard]] wapi_cb* make_table() const;
  // init - wapi_lib_init with a fresh table; frees the table again when the
  // library refuses it. Returns the library's result.
  int init() {
    wapi_cb* cb = make_table();
    const int r = wapi_lib_init(cb);
    if (r == 0) {
      initialised_ = true;
      table_ = cb;
    } else {
      std::free(cb);
    }
    return r;
  }
  // exit - wapi_lib_exit.
  int exit() {
    initialised_ = false;
    table_ = nullptr;
    return wapi_lib_exit();
  }
  // table - the table handed over by the last successful init() (owned by
  // the library; valid until exit()).
  [[nodiscard]] wapi_cb* table() const { return table_; }
  // host_ctx - the value of slot 0 (this host, unless left empty).
  [[nodiscard]] void* host_ctx() const;

  // clear - forgets everything recorded (pending timeouts are kept).
  void clear();

  // ---- log ----
  [[nodiscard]] const std::vector<LogLine>& logs() const { return logs_; }
  // count_log / has_log - lines whose text contains `part`.
  [[nodiscard]] size_t count_log(std::string_view part) const;
  [[nodiscard]] bool has_log(std::string_view part) const { return count_log(part) > 0; }
  // count_log_exact - lines whose text is exactly `text`.
  [[nodiscard]] size_t count_log_exact(std::string_view text) const;
  // log_text - all log texts concatenated (a dump reads as printed).
  [[nodiscard]] std::string log_text() const;
  // log_bytes_contain - whether the concatenated log contains `bytes`
  // (for checks that key material never reaches the log).
  [[nodiscard]] bool log_contains_bytes(const uint8_t* bytes, size_t n) const;

  // ---- other slots ----
  [[nodiscard]] const std::vector<MsgEvent>& msgs() const { return msgs_; }
  [[nodiscard]] const std::vector<std::vector<uint8_t>>& frames() const { return frames_; }
  [[nodiscard]] const std::vector<uint8_t>& last_frame() const;  // empty if none
  [[nodiscard]] const std::vector<SetKeyCall>& set_keys() const { return set_keys_; }
  [[nodiscard]] const std::vector<int>& states() const { return states_; }
  [[nodiscard]] const std::vector<int>& deauths() const { return deauths_; }
  // causes_at_deauth - wapi_get_fail_cause as each deauth call found it.
  [[nodiscard]] const std::vector<int>& causes_at_deauth() const { return causes_at_deauth_; }
  [[nodiscard]] const std::vector<Timeout>& registrations() const { return registrations_; }
  [[nodiscard]] const std::vector<Timeout>& cancellations() const { return cancellations_; }
  [[nodiscard]] const std::vector<Event>& events() const { return events_; }
  // bad_ctx_calls - calls of slots 3, 4, 5, 6, 8 whose first argument was
  // not slot 0's value.
  [[nodiscard]] size_t bad_ctx_calls() const { return bad_ctx_; }

  // ---- results the slots return ----
  void set_key_result(int r) { set_key_result_ = r; }
  void ether_send_result(int r) { ether_send_result_ = r; }

  // on_send - called with each frame after it has been recorded. It runs
  // inside the library's call: a real host never re-enters the library
  // from ether_send, so queue an answer here and deliver it after the
  // library's call has returned. Cleared by nothing but assignment.
  std::function<void(const std::vector<uint8_t>&)> on_send;

  // ---- the event loop ----
  // pending - registered timeouts not yet fired or cancelled.
  [[nodiscard]] size_t pending() const { return pending_.size(); }
  // tick - fires the oldest pending timeout once (its handler may register
  // again); returns whether one was pending.
  bool tick();
  // tick_n - up to n ticks; returns how many fired (stops when none is
  // pending).
  int tick_n(int n);

  // The host that receives log lines (the last constructed, still alive).
  static RecordingHost* current();

 private:
  static void log_cb(int level, const char* format, ...);
  static void msg_cb(void* ctx, int level, const char* text);
  static int set_key_cb(void* ctx, int alg, const u8* addr, int key_idx, int set_tx, const u8* seq,
                        size_t seq_len, const u8* key, size_t key_len);
  static int ether_send_cb(void* ctx, const u8* frame, size_t len);
  static void set_state_cb(void* ctx, int state);
  static void deauth_cb(void* ctx, int reason);
  static int register_cb(unsigned secs, unsigned usecs, wapi_timeout_handler h, void* e, void* u);
  static int cancel_cb(wapi_timeout_handler h, void* e, void* u);
  static RecordingHost* from(void* ctx);
  void check_ctx(void* ctx);
  void detach();

  unsigned empty_;
  bool initialised_ = false;
  wapi_cb* table_ = nullptr;
  int set_key_result_ = 0;
  int ether_send_result_ = 0;
  size_t bad_ctx_ = 0;
  std::vector<LogLine> logs_;
  std::vector<MsgEvent> msgs_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<SetKeyCall> set_keys_;
  std::vector<int> states_;
  std::vector<int> deauths_;
  std::vector<int> causes_at_deauth_;
  std::vector<Timeout> registrations_;
  std::vector<Timeout> cancellations_;
  std::vector<Timeout> pending_;
  std::vector<Event> events_;
  bool echo_ = false;
};

}  // namespace quorv::test
