// SPDX-License-Identifier: BSD-3-Clause
// timer.cc - the retransmission timer.
//
// The station answers each AE request with one frame and keeps a copy of
// it. The host's event loop delivers a one-second tick; at the end of each
// period the stored frame is sent again, and when a third period ends the
// station gives up: it deauthenticates (reason 3, IEEE 802.11 "deauthenticated
// because sending station is leaving") and the tick stops.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/secure.h"
#include "host/host_internal.h"
#include "host/quorv.h"

namespace quorv::host {
namespace {

// Ticks per period, indexed by what is awaited (wai_timer.t).
constexpr std::array<int, 4> kPeriod = {10, 31, 10, 10};
// At most two resends; the third period end gives up.
constexpr int kMaxResends = 2;

bool awaits_reply(const wai_timer& tm) { return tm.t == 1 || tm.t == 2; }

// stored_len - the bytes of the frame buffer that may be non-zero: only
// timer_store() writes the buffer, and it wipes what a shorter frame leaves of a
// longer one, so everything from len on is zero.
size_t stored_len(const wai_timer& tm) {
  return tm.len <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(tm.len), sizeof tm.frame);
}

// send_stored - the stored frame to the host once more.
void send_stored(const asue_context& ctx, const wai_timer& tm) {
  (void)send_frame(ctx, Bytes(tm.frame, stored_len(tm)));
}

}  // namespace

// timer_clear - the timer idle and its frame buffer all zero (wiping the
// stored frame's bytes is enough, see stored_len).
void timer_clear(asue_context& ctx) {
  zel_wpa_printf(2, "[WAPI-Timer] timer reset");
  wai_timer* tm = ctx.timer;
  if (tm == nullptr) return;
  secure_wipe(tm->frame, stored_len(*tm));
  tm->t = 0;
  tm->ctm = 0;
  tm->ctx = 0;
  tm->len = 0;
}

void timer_store(asue_context& ctx, int t, const u8* frame, int len) {
  wai_timer* tm = ctx.timer;
  if (tm == nullptr) return;
  // Only the three awaited messages exist, and the copy must fit.
  if (t < 1 || t > 3 || len < 0 || len > WAI_TIMER_FRAME_LEN || (frame == nullptr && len > 0)) {
    zel_wpa_printf(5, "[WAPI-Timer] timer set refused: t=%d, len=%d", t, len);
    return;
  }
  zel_wpa_printf(2, "[WAPI-Timer] timer set to state %d", t);
  const size_t old_len = stored_len(*tm);
  if (old_len > static_cast<size_t>(len)) secure_wipe(tm->frame + len, old_len - static_cast<size_t>(len));
  tm->t = t;
  tm->len = len;
  tm->ctm = 0;
  tm->ctx = 0;
  // memmove: a caller may hand back the stored frame itself.
  if (len > 0) std::memmove(tm->frame, frame, static_cast<size_t>(len));
  // A frame stored after the tick has stopped (the response to a later USK
  // rekeying, long after the association) must be resent like any other:
  // otherwise one lost confirmation leaves the station waiting in state 4
  // for good. The tick runs again from here and stops as always.
  if (!tick_pending()) cb_register_tick(ctx);
}

// The host's event loop calls it: s_asue is the context it ticks for.
void timer_run(void*, void*) {
  tick_fired();
  asue_context* ctx = s_asue;
  if (ctx == nullptr || ctx->timer == nullptr) return;
  wai_timer* tm = ctx->timer;
  tm->ctm += 1;
  zel_wpa_printf(2, "[WAPI-Timer] timer run : ptm->t= %d, ptm->ctm = %d, ptm->ctx = %d", tm->t,
                 tm->ctm, tm->ctx);
  const int t = tm->t >= 0 && tm->t <= 3 ? tm->t : 0;
  if (tm->ctm >= kPeriod[static_cast<size_t>(t)]) {
    tm->ctx += 1;
    if (tm->ctx > kMaxResends) {
      if (awaits_reply(*tm)) {
        wai::failure().commit(WAPI_FAIL_NO_ANSWER);
        wlan_deauth(*ctx);
        zel_wpa_printf(3, "[WAPI-Timer] timer run : wlan_deauth!!");
      }
      timer_clear(*ctx);
      return;
    }
    if (awaits_reply(*tm)) {
      send_stored(*ctx, *tm);
      zel_wpa_printf(3, "[WAPI-Timer] timer run : zel_wpa_ether_send!!");
    }
    tm->ctm = 0;
  }
  // The multicast key response is never resent: the tick ends here.
  if (tm->t == 3) {
    timer_clear(*ctx);
    return;
  }
  cb_register_tick(*ctx);
}

void timer_retry(asue_context& ctx) {
  wai_timer* tm = ctx.timer;
  if (tm == nullptr || !awaits_reply(*tm)) return;
  // The AE answered, but not acceptably: if nothing more telling was
  // noted, that is what the association fails of at the limit.
  wai::Failure& f = wai::failure();
  if (f.suspect == WAPI_FAIL_NONE) f.suspect = WAPI_FAIL_PROTOCOL;
  tm->ctx += 1;
  if (tm->ctx > kMaxResends) {
    give_up(ctx);
    return;
  }
  send_stored(ctx, *tm);
  tm->ctm = 0;
}

void timer_destroy(asue_context& ctx) {
  zel_wpa_printf(3, "[WAPI-Timer] timer destory");
  cb_cancel_tick(ctx);
  timer_clear(ctx);
}

}  // namespace quorv::host

// The exported timer calls work on the context s_asue; without one they do
// nothing (and nothing could be logged).
extern "C" {

void timer_set(int t, const u8* frame, int len) {
  if (s_asue != nullptr) quorv::host::timer_store(*s_asue, t, frame, len);
}

void timer_reset(void) {
  if (s_asue != nullptr) quorv::host::timer_clear(*s_asue);
}

void timer_resend(void) {
  if (s_asue != nullptr) quorv::host::timer_retry(*s_asue);
}

}  // extern "C"
