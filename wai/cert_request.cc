// SPDX-License-Identifier: BSD-3-Clause
// cert_request.cc - the authentication activation from the AE and the
// station's access authentication request (GB 15629.11, WAI certificate
// authentication, messages 1 and 2 of 3).
//
// The activation names the ASU, carries the AE's certificate and the ECDH
// parameter. The station answers with a fresh 32-byte challenge, a new
// temporary ECDH public key, the AE's identity, its own certificate and the
// ECDH parameter, all signed with its private key (ECDSA with SHA-256 on
// the 192-bit curve).
#include <algorithm>
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "cert/cert_internal.h"
#include "cert/quorv_cert.h"
#include "crypto/crypto_internal.h"
#include "ecc/ecc_internal.h"
#include "wai/cert_exchange.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

// The signed part ends after the ECDH parameter: 137 + n + c body bytes.
constexpr size_t kSignedFixedLen = 137;

// RequestBuffers - the request is built in `frame` (at most 2048 bytes);
// its signed part is copied into `sign_data` and the signature written
// into `signature`. The bytes are the request, sent in the clear.
struct RequestBuffers {
  static constexpr size_t kLen = 2048;
  std::array<uint8_t, kLen> frame;
  std::array<uint8_t, kLen> sign_data;
  std::array<uint8_t, kSignatureLen> signature;
};

// write_sign_alg - the block in its field order (GB 15629.11 signature
// algorithm: length, hash, signature algorithm, parameter type, length,
// parameter).
void write_sign_alg(ByteWriter& w, const wai_sign_alg& a) {
  w.u16be(a.alg_length);
  w.u8(a.sha256_flag);
  w.u8(a.sign_alg);
  w.u8(a.sign_para_flag);
  w.u16be(a.sign_para_len);
  w.bytes(Bytes(a.sign_para_data, sizeof a.sign_para_data));
}

}  // namespace

void payload_too_short() { zel_wpa_printf(5, "WPA: WAI frame payload too short"); }

void set_sign_alg(wai_sign_alg& alg) {
  alg.alg_length = static_cast<uint16_t>(kSignAlgBlockLen - 2);
  alg.sha256_flag = 1;     // SHA-256
  alg.sign_alg = 1;        // ECDSA on the curve below
  alg.sign_para_flag = kParamTypeOid;
  alg.sign_para_len = static_cast<uint16_t>(kCurveOid.size());
  std::memcpy(alg.sign_para_data, kCurveOid.data(), kCurveOid.size());
}

namespace {

// The steps of the activation, in wire order. Each reads its fields from
// r and stores them in the context as it goes; false drops the frame.
// Members written before a failing check keep what was written (the
// identifier of a fresh activation, the stored identity and certificate
// headers); the AE is expected to repeat its activation.

// read_flag_and_identifier - the flag decides which states accept the
// activation: BK rekeying renews the BK of an existing association and
// must present the identifier derived at the end of the previous
// exchange; a fresh activation sets the identifier.
[[nodiscard]] bool read_flag_and_identifier(asue_context& ctx, ByteReader& r) {
  uint8_t flag = 0;
  Bytes auth_id;
  if (!r.u8(flag) || !r.bytes(kAuthIdLen, auth_id)) {
    payload_too_short();
    return false;
  }
  if (flag & kFlagBkRekeying) {
    // Only once the association is secured (7), while a request is
    // pending (2), or after a completed USK rekeying (5).
    const uint32_t s = ctx.wapi_state;
    if (!(s == WAPISM_FINISH || s == WAPISM_AUTH_REQ || (s == WAPISM_USK_DONE && ctx.usk_rekeyed))) {
      return false;
    }
    if (!ct_equal(auth_id, Bytes(ctx.ae_auth_flag, sizeof ctx.ae_auth_flag))) {
      zel_wpa_printf(5, "WPA: ae_auth_flag not same!\n");
      return false;
    }
    return true;
  }
  if (ctx.wapi_state != WAPISM_AL_ASSOC && ctx.wapi_state != WAPISM_AUTH_REQ) return false;
  std::memcpy(ctx.ae_auth_flag, auth_id.data(), kAuthIdLen);
  return true;
}

// read_asu_identity - type, length u, u bytes. The member holds at most
// WAI_ID_MAX_LEN bytes; a longer identity is dropped as too short.
[[nodiscard]] bool read_asu_identity(asue_context& ctx, ByteReader& r) {
  uint16_t asu_type = 0, u = 0;
  if (!r.u16be(asu_type) || !r.u16be(u)) {
    payload_too_short();
    return false;
  }
  ctx.asu_id.id_type = asu_type;
  if (u <= WAI_ID_MAX_LEN) ctx.asu_id.id_len = u;
  if (asu_type != kIdTypeX509) {
    zel_wpa_printf(5, "WPA: AE_ASUE_ID type is not support\n");
    return false;
  }
  if (u > WAI_ID_MAX_LEN || r.remaining() < kActivationTailFixed ||
      r.remaining() - kActivationTailFixed < u) {
    payload_too_short();
    return false;
  }
  if (!r.copy(MutBytes(ctx.asu_id.id_data, u))) {
    payload_too_short();
    return false;
  }
  return true;
}

// read_ae_certificate - type, length c, c bytes of DER, which must leave
// the ECDH parameter's type and length behind them; then the AE's identity
// built from it. The member holds at most WAI_CERT_MAX_LEN bytes; a longer
// certificate is dropped as too short.
[[nodiscard]] bool read_ae_certificate(asue_context& ctx, ByteReader& r) {
  uint16_t cert_type = 0, c = 0;
  if (!r.u16be(cert_type) || !r.u16be(c)) {
    payload_too_short();
    return false;
  }
  ctx.ae_cert.cert_type = cert_type;
  if (c > WAI_CERT_MAX_LEN) {
    payload_too_short();
    return false;
  }
  ctx.ae_cert.len = c;
  Bytes cert;
  if (r.remaining() < kEcdhParaHeaderLen || r.remaining() - kEcdhParaHeaderLen < c ||
      !r.bytes(c, cert)) {
    payload_too_short();
    return false;
  }
  std::memcpy(ctx.ae_cert.data, cert.data(), cert.size());
  if (cert_type != kCertTypeX509) {
    zel_wpa_printf(5, "WPA: AE_CERT type is not support\n");
    return false;
  }
  if (cert::fixdata_id_by_ident(ctx.ae_cert, ctx.ae_id, kIdTypeX509) != 0) return false;
  hexdump(2, "AE ID: ", Bytes(ctx.ae_id.id_data, std::min<size_t>(ctx.ae_id.id_len, WAI_ID_MAX_LEN)));
  return true;
}

// read_ecdh_parameter - type, length, the curve's identifier, which ends
// the activation.
[[nodiscard]] bool read_ecdh_parameter(asue_context& ctx, ByteReader& r) {
  uint8_t para_type = 0;
  uint16_t para_len = 0;
  if (!r.u8(para_type) || !r.u16be(para_len)) {
    payload_too_short();
    return false;
  }
  ctx.ecdh_para.para_flag = para_type;
  ctx.ecdh_para.para_len = para_len;
  Bytes para;
  if (!r.bytes(para_len, para)) {
    payload_too_short();
    return false;
  }
  if (para_type != kParamTypeOid || !std::equal(para.begin(), para.end(), kCurveOid.begin(), kCurveOid.end())) {
    zel_wpa_printf(5, "WPA: ECDH para is error \n");
    note_failure(WAPI_FAIL_ECDH_PARAMETER);
    return false;
  }
  std::memcpy(ctx.ecdh_para.para_data, para.data(), kCurveOid.size());
  if (!r.empty()) {
    zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_1_3", __LINE__);
    return false;
  }
  return true;
}

// new_temporary_key - a fresh temporary key pair for every activation
// (GB 15629.11: the ASUE's temporary public key of the ECDH) and a fresh
// challenge.
void new_temporary_key(asue_context& ctx) {
  secure_wipe(&ctx.asue_eck, sizeof ctx.asue_eck);
  secure_wipe(&ctx.asue_key_data, sizeof ctx.asue_key_data);
  ecc::GenKey(ctx.asue_eck.data, ctx.asue_key_data.data);
  ctx.asue_eck.length = static_cast<uint8_t>(kTempPrivKeyLen);
  ctx.asue_key_data.length = static_cast<uint8_t>(kTempPubKeyLen);
  crypto::random_challenge(MutBytes(ctx.nasue));
}

// write_signed_part - the request's body up to and including the ECDH
// parameter, in wire order: everything the signature covers.
void write_signed_part(const asue_context& ctx, ByteWriter& w, Bytes own_cert) {
  w.u8(ctx.flag);
  w.bytes(Bytes(ctx.ae_auth_flag, kAuthIdLen));
  // The identifier goes out in the clear here (after a BK rekeying it is
  // derived from the ECDH secret): the frame's copy is public, the
  // context's stays secret.
  if (w.ok()) ct::mark_public(w.written().last(kAuthIdLen).data(), kAuthIdLen);
  w.bytes(Bytes(ctx.nasue, kChallengeLen));
  w.u8(static_cast<uint8_t>(kTempPubKeyLen));
  w.bytes(Bytes(ctx.asue_key_data.data, kTempPubKeyLen));
  w.u16be(ctx.ae_id.id_type);
  w.u16be(static_cast<uint16_t>(ctx.ae_id.id_len));
  w.bytes(Bytes(ctx.ae_id.id_data, ctx.ae_id.id_len));
  w.u16be(zel_eloop.cert_index);
  w.u16be(static_cast<uint16_t>(own_cert.size()));
  hexdump(2, "cert_bin->data", own_cert);
  w.bytes(own_cert);
  w.u8(ctx.ecdh_para.para_flag);
  w.u16be(ctx.ecdh_para.para_len);
  w.bytes(Bytes(ctx.ecdh_para.para_data, sizeof ctx.ecdh_para.para_data));
}

// write_signature_attribute - type, length of the rest, signer identity,
// algorithm block, value length, value (r || s).
[[nodiscard]] bool write_signature_attribute(ByteWriter& w, const wai_id& signer,
                                             const wai_sign_alg& alg, Bytes signature) {
  w.u8(kAttrSignature);
  size_t attr_len_at = 0;
  if (!w.placeholder(2, attr_len_at)) return false;
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_2_3_send", __LINE__);
  const size_t attr_start = w.size();
  w.u16be(signer.id_type);
  w.u16be(signer.id_len);
  w.bytes(Bytes(signer.id_data, signer.id_len));
  write_sign_alg(w, alg);
  w.u16be(static_cast<uint16_t>(kSignatureLen));
  w.bytes(signature);
  w.patch_u16be(attr_len_at, static_cast<uint16_t>(w.size() - attr_start));
  return true;
}

}  // namespace

// waigroup_cert_1_3 - the activation, read field by field in wire order,
// then a new temporary key and challenge, and the request.
void waigroup_cert_1_3(asue_context& ctx, Station& st, const RxFrame& f) {
  zel_wpa_printf(3, "[WAPI libquorv.so] cert 1/3 in %s", "zel_wapi_sm_rx_wai");
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_1_3", __LINE__);

  if (f.body.size() < kActivationMinPayload) {
    payload_too_short();
    return;
  }
  if (ctx.ap_type != AUTH_TYPE_WAPI_CERT) return;

  ByteReader r(f.body);
  if (!read_flag_and_identifier(ctx, r) || !read_asu_identity(ctx, r) ||
      !read_ae_certificate(ctx, r) || !read_ecdh_parameter(ctx, r)) {
    return;
  }
  set_sign_alg(ctx.sign_alg);
  new_temporary_key(ctx);
  (void)waigroup_cert_2_3_send(ctx, st);
}

// waigroup_cert_2_3_send - the access authentication request:
//
//   flag | auth id | Nasue | key data (49) | AE identity | ASUE certificate
//   | ECDH parameter | signature attribute
//
// The signature covers everything before the signature attribute.
bool waigroup_cert_2_3_send(asue_context& ctx, Station& st) {
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_2_3_send", __LINE__);
  RequestBuffers b{};

  cert_obj* obj = cert::object(zel_eloop.cert_index);
  const cert_bin_data* bin = obj ? obj->cert_bin : nullptr;
  const wai_id& asue_id = zel_eloop.asue_id;
  if (!obj || !obj->sign || !obj->private_key || !bin || !bin->data ||
      ctx.ae_id.id_len > WAI_ID_MAX_LEN || asue_id.id_len > WAI_ID_MAX_LEN) {
    zel_wpa_printf(5, "fail to sign data and will exit !!\n");
    note_failure(WAPI_FAIL_SIGN);
    return false;
  }
  const size_t c = bin->len;
  const size_t frame_len = request_frame_len(ctx.ae_id.id_len, c, asue_id.id_len);
  if (frame_len > RequestBuffers::kLen) {
    // Not supported: the request would not fit the 2048-byte frame and
    // signing buffers. Nothing is sent and the state stays as it was.
    zel_wpa_printf(5, "WPA: access authentication request too long (%u bytes)",
                   static_cast<unsigned>(frame_len));
    return false;
  }

  // The packet number and flag bit 2 are raised here, before signing can
  // fail, in the order the exchange defines: the header carries the new
  // number and the signed part the flag. A request whose signing fails is
  // never sent and leaves the state as it was, but keeps both (and the new
  // key pair and challenge): the next frame sent skips one packet number,
  // which the AE accepts as it accepts any number that does not go back,
  // and bit 2 was to stay set anyway, as every request sets it and nothing
  // clears it. As tx_seq moved, the receive path also takes the
  // activation's packet number as handled; the AE's repetition carries the
  // same number, which still passes (only lower numbers are refused).
  ctx.tx_seq = static_cast<uint16_t>(ctx.tx_seq + 1);
  ctx.flag = static_cast<uint8_t>(ctx.flag | kFlagCertVerifyReq);
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->flag=%d", "waigroup_cert_2_3_send", __LINE__, ctx.flag);

  ByteWriter w(MutBytes(b.frame.data(), frame_len));
  write_header(w, WAI_ACCESS_AUTH_REQUEST, static_cast<uint16_t>(frame_len), ctx.tx_seq);
  const size_t body_start = w.size();
  write_signed_part(ctx, w, Bytes(bin->data, c));

  const MutBytes written = w.written();
  if (!w.ok() || written.size() - body_start != kSignedFixedLen + ctx.ae_id.id_len + c) {
    zel_wpa_printf(5, "fail to sign data and will exit !!\n");
    note_failure(WAPI_FAIL_SIGN);
    return false;
  }
  const size_t sign_len = written.size() - body_start;
  std::memcpy(b.sign_data.data(), written.subspan(body_start).data(), sign_len);

  zel_wpa_printf(2, "WPA: in %s:%d,used_cert=%d", "waigroup_cert_2_3_send", __LINE__,
                 zel_eloop.cert_index);
  const int signed_len =
      obj->sign(obj->private_key->data, obj->private_key->len, b.sign_data.data(),
                static_cast<int>(sign_len), b.signature.data());
  if (signed_len != static_cast<int>(kSignatureLen)) {
    zel_wpa_printf(5, "fail to sign data and will exit !!\n");
    note_failure(WAPI_FAIL_SIGN);
    zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_1_3", __LINE__);
    return false;
  }

  if (!write_signature_attribute(w, asue_id, ctx.sign_alg, Bytes(b.signature))) return false;

  const MutBytes frame = w.finish();
  if (frame.size() != frame_len) {
    zel_wpa_printf(5, "fail to sign data and will exit !!\n");
    note_failure(WAPI_FAIL_SIGN);
    return false;
  }

  st.port.send_and_keep(ctx, frame, Awaited::kAccessAuthResponse);
  zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] send cert 2/3 in %s", "waigroup_cert_2_3_send");
  ctx.wapi_state = WAPISM_AUTH_REQ;
  return true;
}

}  // namespace quorv::wai
