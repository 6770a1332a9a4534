// SPDX-License-Identifier: BSD-3-Clause
// state_machine.cc - zel_wapi_sm_rx_wai: the single entry of every complete
// WAI frame. Header checks first, then the state checks, then one dispatch
// by subtype to the handler of the message; the handlers record their own
// transitions of wapi_state (the table of transitions: wapi_state values
// in base/quorv_base.h).
#include "base/log.h"
#include "cert/quorv_cert.h"
#include "wai/cert_exchange.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

// header_ok - the header's checks, made after the state and certificate
// checks of rx: the frame holds a whole header, version 1, type 1, a
// subtype this mode can be sent, the header's length equal to the bytes
// received, and a packet number not below the last one taken over. Logs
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
  // An equal number is accepted: the AE may repeat a frame.
  if (h.packets_sc < ctx.rx_seq) {
    zel_wpa_printf(2, "WPA: WAI frame packets_sc(%u) is wrong", h.packets_sc);
    return false;
  }
  out.hdr = h;
  out.body = r.rest();
  return true;
}

// react_to_response - what the access authentication response handler's
// result means for the AE: accepted, a check failed (the request goes out
// again, or the retry limit ends the association), or the authentication
// failed (the host is told and the station deauthenticates).
void react_to_response(Station& st, ResponseResult result) {
  switch (result) {
    case ResponseResult::kAccepted:
      // A new BK: its first unicast key negotiation is still to come.
      st.bkid_mismatch_count = 0;
      st.bk_proven = false;
      host::timer_clear();
      break;
    case ResponseResult::kCheckFailed:
      host::timer_retry();
      break;
    case ResponseResult::kAuthFailed:
      host::cb_msg("CTRL-EVENT-EAP-FAILURE EAP authentication failed");
      zel_wpa_printf(3, "[WAPI libquorv.so] CTRL-EVENT-EAP-FAILURE in %s", "zel_wapi_sm_rx_wai");
      host::give_up();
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
      react_to_response(st, waigroup_cert_3_3(ctx, f.body));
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
  zel_wpa_printf(3, "zel_wapi_sm_rx_wai  plen = '%d', hdr->length = '%d'. \n",
                 static_cast<int>(f.body.size()), f.hdr.length);
  // packets_sc is taken over only from a frame the station acted on (it
  // answered it or moved on). A frame dropped for its state, its subtype or
  // a failed check must not raise the bar: the header is not authenticated,
  // so a forged number would lock out the AE, and an AE message that
  // overtook an earlier one would make the AE's repetition of that earlier
  // message look old for good.
  const uint16_t tx_before = ctx.tx_seq;
  const uint32_t state_before = ctx.wapi_state;
  struct TakeSeq {
    asue_context& ctx;
    uint16_t seq;
    uint16_t tx_before;
    uint32_t state_before;
    ~TakeSeq() {
      if (ctx.tx_seq != tx_before || ctx.wapi_state != state_before) ctx.rx_seq = seq;
    }
  } take{ctx, f.hdr.packets_sc, tx_before, state_before};

  if (!dispatch(ctx, st, f)) return;
  // The frame has been handled; a reassembly it came from is done with.
  defrag_release(ctx);
}

}  // namespace quorv::wai

extern "C" QUORV_API void zel_wapi_sm_rx_wai(asue_context* ctx, const u8* ae_addr,
                                             const u8* frame, int len) {
  (void)ae_addr;
  if (!ctx || !ctx->sa) return;
  const size_t n = (frame && len > 0) ? static_cast<size_t>(len) : 0;
  quorv::wai::rx(*ctx, quorv::host::station(), quorv::Bytes(frame, n));
}
