// SPDX-License-Identifier: BSD-3-Clause
// host_internal.h - the library frame's internal interface for the other
// subsystems (hidden; nothing here is exported).
//
// The process-wide flags live in namespace quorv::host as ordinary C++
// globals with hidden visibility: they are the library's own state and are
// reached by their plain names, quorv::host::s_init and so on.
//
// The raw wapi_cb slots are called only through the cb_* wrappers below.
// Each one checks that its context has a callback table and that the slot
// is filled; when any of these is missing it does nothing
// (and reports that where the caller may care).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/hidden.h"
#include "base/log.h"
#include "base/secure.h"
#include "host/quorv.h"
#include "wai/station.h"

namespace quorv::host {

// s_init - 1 while the library is initialised (between a successful
// wapi_lib_init and wapi_lib_exit), else 0.
QUORV_HIDDEN extern int s_init;
// little_endian - byte-swap switch of zel_getshort; wapi_lib_init sets it.
QUORV_HIDDEN extern int little_endian;

// callbacks - the callback table of the context s_asue, or null when no
// context or no table exists. Only the log path asks for it: a log line
// goes to whatever context s_asue names when it is written. Everything
// else names its context.
QUORV_HIDDEN wapi_cb* callbacks();

// ---- timer (host/timer.cc) ----

// timer_destroy - logs "[WAPI-Timer] timer destory", cancels a pending tick
// (if the cancel_timeout slot is filled) and resets the timer.
QUORV_HIDDEN void timer_destroy(asue_context& ctx);
// timer_run - the one-second tick handler registered with register_timeout,
// on the context s_asue. Both arguments are the host's opaque timeout
// arguments and are ignored.
QUORV_HIDDEN void timer_run(void* eloop_ctx, void* timeout_ctx);
// timer_store - timer_set: the frame just sent (len bytes) becomes the
// stored frame, awaited as t (1, 2 or 3); a t or a length out of range is
// refused with a level-5 line.
QUORV_HIDDEN void timer_store(asue_context& ctx, int t, const u8* frame, int len);
// timer_clear - timer_reset: the timer idle, the stored frame wiped.
QUORV_HIDDEN void timer_clear(asue_context& ctx);
// timer_retry - timer_resend: the stored frame goes out again, or the
// retry limit gives up.
QUORV_HIDDEN void timer_retry(asue_context& ctx);

// ---- transmit path and deauthentication (host/port.cc) ----

// send_frame - the frame to the host's ether_send slot (the host's own
// result is ignored); false, after the line "fail error in
// zel_wpa_ether_send", when there is no slot. The frame stays the caller's.
QUORV_HIDDEN bool send_frame(const asue_context& ctx, Bytes frame);
// wlan_deauth - sets wapi_state to 0 and uskid to 1; when an AE is known,
// tells the host (deauth slot, reason 3) and forgets the AE's address.
QUORV_HIDDEN void wlan_deauth(asue_context& ctx);
// deauth_and_stop - wlan_deauth, then timer_destroy
// (wlan_deauth_for_otherc); give_up adds the failure's cause to it.
QUORV_HIDDEN void deauth_and_stop(asue_context& ctx);
// give_up - a fatal failure: its cause is the noted refusal
// (WAPI_FAIL_PROTOCOL if none); then deauthenticate, stop the timer and
// leave it idle (wlan_deauth_for_otherc, which records no cause).
QUORV_HIDDEN void give_up(asue_context& ctx);
// send_and_keep - hands the frame to the host (zel_wpa_ether_send) and
// keeps its copy in the retransmission slot as what it awaits (timer_set).
// The frame stays the caller's. It answers a frame of the AE: refusals
// noted before it are forgotten (Failure::accepted).
QUORV_HIDDEN void send_and_keep(asue_context& ctx, Bytes frame, wai::Awaited awaited);

// ---- key installation (host/keys.cc) ----

// install_unicast - wapi_set_unicastkey: uek || uck (32 bytes at key)
// under key_idx; 0 installed, -1 failure.
[[nodiscard]] QUORV_HIDDEN int install_unicast(asue_context* ctx, const u8* key, int key_idx);
// install_group - wapi_set_groupkey: key_len key bytes under key_idx with
// the 16-byte KEYSC; 0 installed, -1 failure.
[[nodiscard]] QUORV_HIDDEN int install_group(asue_context* ctx, const u8* key, int key_len,
                                             int key_idx, const u8* keysc);

// Port - the station's way out (wai/station.h) over the functions above
// and the callback slots (host/port.cc).
class QUORV_HIDDEN Port final : public wai::HostPort {
 public:
  void send_and_keep(asue_context& ctx, Bytes frame, wai::Awaited awaited) override;
  void timer_clear(asue_context& ctx) override;
  void timer_retry(asue_context& ctx) override;
  void give_up(asue_context& ctx) override;
  [[nodiscard]] bool install_unicast(asue_context& ctx, const u8* key, int key_idx) override;
  [[nodiscard]] bool install_group(asue_context& ctx, const u8* key, int key_len, int key_idx,
                                   const u8* keysc) override;
  void event(asue_context& ctx, const char* text) override;
  void report_state(asue_context& ctx, int state) override;
};

// ---- the station (host/context.cc) ----

// station - the one station, with the one Port. Its members are
// meaningful between wapi_lib_init and wapi_lib_exit, except
// bkid_mismatch_count, which lasts as long as the process.
QUORV_HIDDEN wai::Station& station();
// station_open / station_close - the station's per-context members start
// from their initial values with the context (wapi_lib_init) and are wiped
// with it (wapi_lib_exit); bkid_mismatch_count is kept.
QUORV_HIDDEN void station_open();
QUORV_HIDDEN void station_close();

// ---- host slots, each through ctx's table ----

// cb_msg - msg(host_ctx, 3, text) if the slot is filled.
QUORV_HIDDEN void cb_msg(const asue_context& ctx, const char* text);
// cb_set_state - set_state(host_ctx, state) if the slot is filled.
QUORV_HIDDEN void cb_set_state(const asue_context& ctx, int state);
// cb_register_tick - register_timeout(0, 1000000, timer_run, null, null) if
// the slot is filled; returns whether it was called.
QUORV_HIDDEN bool cb_register_tick(const asue_context& ctx);
// cb_cancel_tick - cancel_timeout(timer_run, null, null) if the slot is
// filled; returns whether it was called.
QUORV_HIDDEN bool cb_cancel_tick(const asue_context& ctx);
// tick_pending - whether a registration of timer_run made through
// cb_register_tick has neither fired (tick_fired, called by timer_run on
// entry) nor been cancelled through cb_cancel_tick.
QUORV_HIDDEN bool tick_pending();
QUORV_HIDDEN void tick_fired();
// set_key_ready - whether ctx has a callback table whose set_key and
// host_ctx slots are both filled: the only case in which a key can reach
// the driver.
QUORV_HIDDEN bool set_key_ready(const asue_context* ctx);
// cb_set_key - set_key(host_ctx, alg, addr, key_idx, set_tx, seq, seq_len,
// key, key_len) through ctx's table, and the host's result; -1 without a
// call unless set_key_ready(&ctx).
[[nodiscard]] QUORV_HIDDEN int cb_set_key(const asue_context& ctx, int alg, const u8* addr,
                                          int key_idx, int set_tx, const u8* seq, size_t seq_len,
                                          const u8* key, size_t key_len);
// cb_log - log(level, format, text) through the table of callbacks(), if
// the slot is filled: the host's log call with one string argument (the
// library's lines pass "%s").
QUORV_HIDDEN void cb_log(int level, const char* format, const char* text);
// log_slot - the log sink of base/log.h over that same slot (host/log.cc):
// open while callbacks() has a filled log slot, writing through cb_log
// with the format "%s".
QUORV_HIDDEN LogSink log_slot();
// cb_deauth - deauth(host_ctx, reason) if the slot is filled; returns
// whether it was called.
QUORV_HIDDEN bool cb_deauth(const asue_context& ctx, int reason);
// cb_ether_send - ether_send(host_ctx, frame, len) if the slot is filled;
// returns whether it was called (the host's own result is ignored).
QUORV_HIDDEN bool cb_ether_send(const asue_context& ctx, std::span<const uint8_t> frame);

}  // namespace quorv::host
