// SPDX-License-Identifier: BSD-3-Clause
// port.cc - the station's way out: frames to the host's ether_send, keys
// to the driver, and deauthentication.
//
// The message handlers never call a host slot themselves: they send
// through the station's way out (wai/station.h), which hands the frame to
// the host and keeps its copy in the retransmission slot, installs keys
// through host/keys.cc and gives up on the AE through wlan_deauth.
#include <cstring>

#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {
namespace {

// IEEE 802.11 reason code 3 ("deauthenticated because sending station is
// leaving").
constexpr int kDeauthReason = 3;

}  // namespace

bool send_frame(Bytes frame) {
  if (cb_ether_send(frame)) return true;
  zel_wpa_printf(2, "fail error in zel_wpa_ether_send");
  return false;
}

void wlan_deauth() {
  asue_context* ctx = s_asue;
  if (ctx == nullptr) return;
  ctx->wapi_state = WAPISM_UNASSOC;
  if (ctx->sa != nullptr) ctx->sa->uskid = 1;
  static constexpr u8 kNoAe[6] = {};
  if (std::memcmp(ctx->bssid, kNoAe, sizeof kNoAe) == 0) return;
  wapi_cb* cb = callbacks();
  if (cb != nullptr && cb->deauth != nullptr) {
    zel_wpa_printf(2, "[WAPI-Timer]wlan_deauth!!");
    cb_deauth(kDeauthReason);
  }
  std::memset(ctx->bssid, 0, sizeof ctx->bssid);
}

void deauth_and_stop() {
  wlan_deauth();
  timer_destroy();  // which leaves the timer idle
}

void give_up() {
  // Before the deauth slot, which may ask why.
  wai::failure().commit(WAPI_FAIL_PROTOCOL);
  deauth_and_stop();
}

void send_and_keep(Bytes frame, wai::Awaited awaited) {
  // Sent in answer to a frame of the AE, which was therefore accepted.
  wai::failure().accepted();
  (void)send_frame(frame);
  timer_store(static_cast<int>(awaited), frame.data(), static_cast<int>(frame.size()));
}

}  // namespace quorv::host

extern "C" {

void wlan_deauth_for_otherc(void) { quorv::host::deauth_and_stop(); }

int zel_wpa_ether_send(const u8* frame, int len) {
  // A negative length would reach the host as a huge one.
  if (len < 0 || (frame == nullptr && len != 0)) {
    zel_wpa_printf(2, "fail error in zel_wpa_ether_send");
    return -1;
  }
  return quorv::host::send_frame({frame, static_cast<size_t>(len)}) ? 0 : -1;
}

}  // extern "C"
