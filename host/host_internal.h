// SPDX-License-Identifier: BSD-3-Clause
// host_internal.h - the library frame's internal interface for the other
// subsystems (hidden; nothing here is exported).
//
// The process-wide flags live in namespace quorv::host as ordinary C++
// globals with hidden visibility: they are the library's own state and are
// reached by their plain names, quorv::host::s_init and so on.
//
// The raw wapi_cb slots are called only through the cb_* wrappers below
// (cb_msg and cb_set_state, which the protocol calls as well, are declared
// with the station's way out in wai/station.h).
// Each one checks that a context exists, that it has a callback table and
// that the slot is filled; when any of these is missing it does nothing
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

// callbacks - the callback table of the current context, or null when no
// context or no table exists.
QUORV_HIDDEN wapi_cb* callbacks();

// ---- timer (host/timer.cc) ----

// timer_destroy - logs "[WAPI-Timer] timer destory", cancels a pending tick
// (if the cancel_timeout slot is filled) and resets the timer.
QUORV_HIDDEN void timer_destroy();
// timer_run - the one-second tick handler registered with register_timeout.
// Both arguments are the host's opaque timeout arguments and are ignored.
QUORV_HIDDEN void timer_run(void* eloop_ctx, void* timeout_ctx);
// timer_store - timer_set: the frame just sent (len bytes) becomes the
// stored frame, awaited as t (1, 2 or 3); a t or a length out of range is
// refused with a level-5 line. timer_clear, timer_retry: wai/station.h.
QUORV_HIDDEN void timer_store(int t, const u8* frame, int len);

// ---- transmit path and deauthentication (host/port.cc) ----

// send_frame - the frame to the host's ether_send slot (the host's own
// result is ignored); false, after the line "fail error in
// zel_wpa_ether_send", when there is no slot. The frame stays the caller's.
QUORV_HIDDEN bool send_frame(Bytes frame);
// wlan_deauth - sets wapi_state to 0 and uskid to 1; when an AE is known,
// tells the host (deauth slot, reason 3) and forgets the AE's address.
QUORV_HIDDEN void wlan_deauth();
// deauth_and_stop - wlan_deauth, then timer_destroy
// (wlan_deauth_for_otherc); give_up adds the failure's cause to it.
QUORV_HIDDEN void deauth_and_stop();
// give_up, send_and_keep, the key installation: wai/station.h.

// station_open / station_close - the station's per-context members start
// from their initial values with the context (wapi_lib_init) and are wiped
// with it (wapi_lib_exit); bkid_mismatch_count is kept.
QUORV_HIDDEN void station_open();
QUORV_HIDDEN void station_close();

// ---- host slots (cb_msg, cb_set_state: wai/station.h) ----

// cb_register_tick - register_timeout(0, 1000000, timer_run, null, null) if
// the slot is filled; returns whether it was called.
QUORV_HIDDEN bool cb_register_tick();
// cb_cancel_tick - cancel_timeout(timer_run, null, null) if the slot is
// filled; returns whether it was called.
QUORV_HIDDEN bool cb_cancel_tick();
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
// call unless set_key_ready(&ctx). The table is ctx's own: the exported
// key functions name their context.
[[nodiscard]] QUORV_HIDDEN int cb_set_key(const asue_context& ctx, int alg, const u8* addr,
                                          int key_idx, int set_tx, const u8* seq, size_t seq_len,
                                          const u8* key, size_t key_len);
// cb_log - log(level, format, text) if the slot is filled: the host's log
// call with one string argument (the library's lines pass "%s").
QUORV_HIDDEN void cb_log(int level, const char* format, const char* text);
// cb_deauth - deauth(host_ctx, reason) if the slot is filled; returns
// whether it was called.
QUORV_HIDDEN bool cb_deauth(int reason);
// cb_ether_send - ether_send(host_ctx, frame, len) if the slot is filled;
// returns whether it was called (the host's own result is ignored).
QUORV_HIDDEN bool cb_ether_send(std::span<const uint8_t> frame);

}  // namespace quorv::host
