// SPDX-License-Identifier: BSD-3-Clause
// state_machine.cc - rx, the receive state machine behind the exported
// zel_wapi_sm_rx_wai: the single entry of every complete WAI frame. Header
// checks first, then the state checks, then one dispatch by subtype to the
// handler of the message; the handlers record their own transitions of
// wapi_state (the table of transitions: wapi_state values in
// base/quorv_base.h).
#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/secure.h"
#include "crypto/crypto_internal.h"
#include "cert/quorv_cert.h"
#include "wai/cert_exchange.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

// header_ok - the header's checks, made after the state and certificate
// checks of rx: the frame holds a whole header, version 1, type 1, a
// subtype this mode can be sent, and the header's length equal to the
// bytes received. The packet number is checked by rx (counter_ok). Logs
// the reason of a rejection.
[[nodiscard]] bool header_ok(const asue_context& ctx, Bytes frame, RxFrame& out) {
  ByteReader r(frame);
  Header h;
  if (!parse_header(r, h)) {
    zel_wpa_printf(2, "WPA: WAI frame too short, len %d", static_cast<int>(frame.size()));
    return false;
  }
  if (h.version != kVersion) {
    zel_wpa_printf(2, "WPA: WAI frame Version(%u) is wrong", h.version);
    return false;
  }
  if (h.type != kTypeWai) {
    zel_wpa_printf(2, "WPA: WAI frame type(%u) is wrong", h.type);
    return false;
  }
  // In pre-shared-key mode only the key messages (8 and up) can be meant
  // for this station; in certificate mode the exchange starts at 3.
  const unsigned last_refused = ctx.ap_type == AUTH_TYPE_WAPI_PSK ? 7 : 2;
  if (h.stype <= last_refused) {
    zel_wpa_printf(2, "WPA: WAI frame stype(%u) is wrong ", h.stype);
    return false;
  }
  if (h.length != frame.size()) {
    zel_wpa_printf(2, "WPA: WAI frame length(%u) is wrong", h.length);
    return false;
  }
  out.hdr = h;
  out.body = r.rest();
  return true;
}

// The packet number. The header is outside every MIC and signature, so
// anyone can send any frame, a copy of the AE's own included, under any
// number. The lower bound rx_seq therefore follows these rules:
//
//  - A repeat of the frame in force (the same subtype and body as the last
//    frame acted on anew, Station::in_force) is handled again under any
//    number, and never moves the bound: the AE's retransmission is
//    answered, and a copy with a raised number answers nothing new.
//  - Any other frame below the bound is dropped (an older frame, or a
//    stale duplicate); one at or above it goes to its handler.
//  - The bound moves only when the station acts anew (answers, or moves
//    its state on) on a frame it has authenticated as this association's
//    AE's: an access authentication response (both signatures), a unicast
//    key negotiation confirmation or a multicast key announcement (MIC).
//    Activations and unicast key requests carry no MIC: a stranger can
//    make the station act on as many of them as it likes, so they never
//    move it.
//  - It moves by at most one: rx_seq = min(packets_sc, rx_seq + 1).
//
// Why a racing copy cannot lock the AE out: after k authenticated frames
// acted on anew the bound is at most k, whatever numbers their copies
// carried. Those k frames are new frames of the AE (repeats never count,
// and older frames fail their checks), and the AE's first frame to the
// station, an activation or a unicast key request, has no MIC: that makes
// k + 1 frames, which the AE numbered from 0 up, a new number for each.
// Its count has reached k, and every new frame it sends is numbered above
// the bound. Over a sparse count of the AE's (frames the station does not
// act on, numbers the AE skips) the bound only lags behind, which lets
// more stale frames reach their handlers but never refuses the AE.

// content_digest - SHA-256 of the frame's subtype and body.
void content_digest(const RxFrame& f, uint8_t (&digest)[32]) {
  crypto::Sha256 h;
  const uint8_t stype = f.hdr.stype;
  h.update(Bytes(&stype, 1));
  h.update(f.body);
  h.finish(crypto::Digest(digest));
}

// counter_ok - the frame is a repeat of the frame in force, or its number
// is not below the bound.
[[nodiscard]] bool counter_ok(const asue_context& ctx, const RxFrame& f, bool repeat) {
  if (repeat || f.hdr.packets_sc >= ctx.rx_seq) return true;
  zel_wpa_printf(2, "WPA: WAI frame packets_sc(%u) is wrong", f.hdr.packets_sc);
  return false;
}

// authenticated_subtype - the messages whose handlers act only once the
// frame's MIC or signatures verify.
bool authenticated_subtype(uint8_t stype) {
  return stype == WAI_ACCESS_AUTH_RESPONSE || stype == WAI_USK_NEGOTIATION_CONFIRMATION ||
         stype == WAI_MSK_ANNOUNCEMENT;
}

// react_to_response - what the access authentication response handler's
// result means for the AE: accepted, a check failed (the request goes out
// again, or the retry limit ends the association), or the authentication
// failed (the host is told and the station deauthenticates).
void react_to_response(asue_context& ctx, Station& st, ResponseResult result) {
  switch (result) {
    case ResponseResult::kAccepted:
      // A new BK: its first unicast key negotiation is still to come.
      st.bkid_mismatch_count = 0;
      st.bk_proven = false;
      failure().accepted();
      st.port.timer_clear(ctx);
      break;
    case ResponseResult::kCheckFailed:
      st.port.timer_retry(ctx);
      break;
    case ResponseResult::kAuthFailed:
      st.port.event(ctx, "CTRL-EVENT-EAP-FAILURE EAP authentication failed");
      zel_wpa_printf(3, "[WAPI libquorv.so] CTRL-EVENT-EAP-FAILURE in %s", "zel_wapi_sm_rx_wai");
      st.port.give_up(ctx);
      break;
  }
}

// dispatch - the frame to the handler of its subtype; false for a subtype
// that does not exist.
[[nodiscard]] bool dispatch(asue_context& ctx, Station& st, const RxFrame& f) {
  switch (f.hdr.stype) {
    case WAI_PREAUTH_START:
    case WAI_ACCESS_AUTH_REQUEST:
    case WAI_CERT_AUTH_REQUEST:
    case WAI_CERT_AUTH_RESPONSE:
    case WAI_USK_NEGOTIATION_RESPONSE:
    case WAI_MSK_ANNOUNCEMENT_RESPONSE:
      // Messages this station sends or that travel between AE and ASU.
      zel_wpa_printf(5, "WPA: receive error frame stype %u", f.hdr.stype);
      return true;
    case WAI_STAKEY_REQUEST:
      zel_wpa_printf(4, "WPA: receive ignore frame stype %u", f.hdr.stype);
      return true;
    case WAI_AUTH_ACTIVE:
      st.cert_members_written = true;
      waigroup_cert_1_3(ctx, st, f);
      return true;
    case WAI_ACCESS_AUTH_RESPONSE:
      zel_wpa_printf(3, "[WAPI libquorv.so] cert 3/3 in %s", "zel_wapi_sm_rx_wai");
      st.cert_members_written = true;
      react_to_response(ctx, st, waigroup_cert_3_3(ctx, f.body));
      return true;
    case WAI_USK_NEGOTIATION_REQUEST:
      waigroup_unicast_1_3(ctx, st, f);
      return true;
    case WAI_USK_NEGOTIATION_CONFIRMATION:
      waigroup_unicast_3_3(ctx, st, f);
      return true;
    case WAI_MSK_ANNOUNCEMENT:
      waigroup_multicast_1_2(ctx, st, f);
      return true;
    default:
      zel_wpa_printf(5, "[WAPI libquorv.so @_@] unknown type frame in %s", "zel_wapi_sm_rx_wai");
      zel_wpa_printf(5, "WPA: receive unknown frame stype %u", f.hdr.stype);
      return false;
  }
}

}  // namespace

Failure& failure() {
  static Failure record;
  return record;
}

void note_failure(wapi_fail_cause cause, int code) {
  Failure& f = failure();
  f.suspect = cause;
  f.suspect_code = code;
}

void rx(asue_context& ctx, Station& st, Bytes frame) {
  if (ctx.wapi_state == WAPISM_UNASSOC) {
    zel_wpa_printf(2, "wpa_s->wapi_state <WAPISM_AL_ASSOC");
    return;
  }
  if (ctx.ap_type == AUTH_TYPE_WAPI_CERT && !zel_eloop.cert_loaded) {
    zel_wpa_printf(2, "No cert");
    return;
  }
  RxFrame f;
  if (!header_ok(ctx, frame, f)) {
    zel_wpa_printf(2, "WPA: WAI frame is wrong");
    return;
  }
  uint8_t digest[32];
  content_digest(f, digest);
  const bool repeat = st.in_force.have && ct_equal(Bytes(digest), Bytes(st.in_force.digest));
  if (!counter_ok(ctx, f, repeat)) {
    zel_wpa_printf(2, "WPA: WAI frame is wrong");
    return;
  }
  zel_wpa_printf(3, "zel_wapi_sm_rx_wai  plen = '%d', hdr->length = '%d'. \n",
                 static_cast<int>(f.body.size()), f.hdr.length);
  const uint16_t tx_before = ctx.tx_seq;
  const uint32_t state_before = ctx.wapi_state;
  const bool known = dispatch(ctx, st, f);
  // Acted on anew: answered or moved on by, not a repeat, and the
  // association still on (a fatal failure has ended it).
  const bool acted = ctx.tx_seq != tx_before || ctx.wapi_state != state_before;
  if (acted && !repeat && ctx.wapi_state != WAPISM_UNASSOC) {
    st.in_force.have = true;
    std::memcpy(st.in_force.digest, digest, sizeof digest);
    if (authenticated_subtype(f.hdr.stype)) {
      ctx.rx_seq = static_cast<uint16_t>(std::min<unsigned>(f.hdr.packets_sc, ctx.rx_seq + 1u));
    }
  }
  if (!known) return;
  // The frame has been handled; a reassembly it came from is done with.
  defrag_release(ctx);
}

}  // namespace quorv::wai
