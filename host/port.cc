// SPDX-License-Identifier: BSD-3-Clause
// port.cc - the station's way out: frames to the host's ether_send, keys
// to the driver, and deauthentication.
//
// The message handlers never call a host slot themselves: they send
// through the station's way out (wai/station.h), which this unit
// implements. It hands the frame to the host and keeps its copy in the
// retransmission slot, installs keys through host/keys.cc and gives up on
// the AE through wlan_deauth.
#include <cstring>

#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {
namespace {

// IEEE 802.11 reason code 3 ("deauthenticated because sending station is
// leaving").
constexpr int kDeauthReason = 3;

}  // namespace

bool send_frame(const asue_context& ctx, Bytes frame) {
  if (cb_ether_send(ctx, frame)) return true;
  zel_wpa_printf(2, "fail error in zel_wpa_ether_send");
  return false;
}

void wlan_deauth(asue_context& ctx) {
  ctx.wapi_state = WAPISM_UNASSOC;
  if (ctx.sa != nullptr) ctx.sa->uskid = 1;
  static constexpr u8 kNoAe[6] = {};
  if (std::memcmp(ctx.bssid, kNoAe, sizeof kNoAe) == 0) return;
  const wapi_cb* cb = ctx.wapi_cb;
  if (cb != nullptr && cb->deauth != nullptr) {
    zel_wpa_printf(2, "[WAPI-Timer]wlan_deauth!!");
    cb_deauth(ctx, kDeauthReason);
  }
  std::memset(ctx.bssid, 0, sizeof ctx.bssid);
}

void deauth_and_stop(asue_context& ctx) {
  wlan_deauth(ctx);
  timer_destroy(ctx);  // which leaves the timer idle
}

void give_up(asue_context& ctx) {
  // Before the deauth slot, which may ask why.
  wai::failure().commit(WAPI_FAIL_PROTOCOL);
  deauth_and_stop(ctx);
}

void send_and_keep(asue_context& ctx, Bytes frame, wai::Awaited awaited) {
  // Sent in answer to a frame of the AE, which was therefore accepted.
  wai::failure().accepted();
  (void)send_frame(ctx, frame);
  timer_store(ctx, static_cast<int>(awaited), frame.data(), static_cast<int>(frame.size()));
}

void Port::send_and_keep(asue_context& ctx, Bytes frame, wai::Awaited awaited) {
  host::send_and_keep(ctx, frame, awaited);
}
void Port::timer_clear(asue_context& ctx) { host::timer_clear(ctx); }
void Port::timer_retry(asue_context& ctx) { host::timer_retry(ctx); }
void Port::give_up(asue_context& ctx) { host::give_up(ctx); }
bool Port::install_unicast(asue_context& ctx, const u8* key, int key_idx) {
  return host::install_unicast(&ctx, key, key_idx) == 0;
}
bool Port::install_group(asue_context& ctx, const u8* key, int key_len, int key_idx,
                         const u8* keysc) {
  return host::install_group(&ctx, key, key_len, key_idx, keysc) == 0;
}
void Port::event(asue_context& ctx, const char* text) { cb_msg(ctx, text); }
void Port::report_state(asue_context& ctx, int state) { cb_set_state(ctx, state); }

}  // namespace quorv::host

// The exported calls work on the context s_asue; without one there is no
// host to send to or to leave.
extern "C" {

void wlan_deauth_for_otherc(void) {
  if (s_asue != nullptr) quorv::host::deauth_and_stop(*s_asue);
}

int zel_wpa_ether_send(const u8* frame, int len) {
  // A negative length would reach the host as a huge one.
  if (len < 0 || (frame == nullptr && len != 0)) {
    zel_wpa_printf(2, "fail error in zel_wpa_ether_send");
    return -1;
  }
  if (s_asue == nullptr) return -1;
  return quorv::host::send_frame(*s_asue, {frame, static_cast<size_t>(len)}) ? 0 : -1;
}

}  // extern "C"
