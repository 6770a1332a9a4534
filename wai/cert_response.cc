// SPDX-License-Identifier: BSD-3-Clause
// cert_response.cc - the access authentication response and the BK
// derivation (GB 15629.11, WAI certificate authentication, message 3 of 3).
//
// The response echoes the station's challenge and temporary key, brings
// the AE's challenge and temporary key, and carries the ASU's certificate
// verification result signed by the ASU and the whole message signed by
// the AE. Accepted, it yields
//
//   z        = x coordinate of ECDH(asue_eck, ae_key_data)        (24 bytes)
//   expanded = KD-HMAC-SHA256(z, Nae || Nasue || "base key expansion for
//              key and additional nonce", 48)
//   BK       = expanded[0..16)
//   next id  = SHA-256(expanded[16..48))  (identifier of the next BK rekeying)
//   BKID     = KD-HMAC-SHA256(BK, bssid || own_addr, 16)
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "cert/cert_internal.h"
#include "cert/der.h"
#include "cert/quorv_cert.h"
#include "crypto/crypto_internal.h"
#include "ecc/ecc_internal.h"
#include "ecc/quorv_ecc.h"
#include "wai/cert_exchange.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

constexpr char kBkLabel[] = "base key expansion for key and additional nonce";
constexpr size_t kBkLabelLen = sizeof kBkLabel - 1;  // 47, no terminator
constexpr size_t kBkTextLen = 2 * kChallengeLen + kBkLabelLen;  // 111
static_assert(kBkTextLen == 111);
constexpr size_t kBkExpansionLen = 48;
constexpr size_t kBkLen = 16;

// Fields of the certificate verification result that are read: two
// nonces, the first result, the first certificate's type and length, then
// (after the certificate) the second result.
constexpr size_t kCertResultFixed = 70;

constexpr ResponseResult kOk = ResponseResult::kAccepted;
constexpr ResponseResult kCheckFailed = ResponseResult::kCheckFailed;
constexpr ResponseResult kAuthFailed = ResponseResult::kAuthFailed;

ResponseResult too_short(ResponseResult result) {
  payload_too_short();
  return result;
}

ResponseResult too_short_at(int line) {
  zel_wpa_printf(5, "WPA: WAI frame payload too short %s:%d", "waigroup_cert_3_3", line);
  return kCheckFailed;
}

bool all_zero(Bytes b) {
  uint8_t acc = 0;
  for (uint8_t v : b) acc = static_cast<uint8_t>(acc | v);
  return acc == 0;
}

// An identity as it stands on the wire: type, length n, n bytes.
struct IdentityView {
  uint16_t type = 0;
  uint16_t len = 0;
  Bytes data;
};

[[nodiscard]] bool read_identity(ByteReader& r, IdentityView& v) {
  ByteReader c = r;
  IdentityView t;
  if (!c.u16be(t.type) || !c.u16be(t.len) || !c.bytes(t.len, t.data)) return false;
  v = t;
  r = c;
  return true;
}

[[nodiscard]] bool same_identity(const IdentityView& v, const wai_id& id) {
  return id.id_len <= WAI_ID_MAX_LEN && v.type == id.id_type && v.len == id.id_len &&
         std::equal(v.data.begin(), v.data.end(), id.id_data);
}

// dump_identity - type, length and data of a stored identity as they
// stand on the wire (4 + id_len bytes).
void dump_identity(int level, const char* title, const wai_id& id) {
  std::array<uint8_t, 4 + WAI_ID_MAX_LEN> buf{};
  ByteWriter w(buf);
  w.u16be(id.id_type);
  w.u16be(id.id_len);
  w.bytes(Bytes(id.id_data, std::min<size_t>(id.id_len, WAI_ID_MAX_LEN)));
  hexdump(level, title, w.written());
}

// cert_has_public_key_var - whether the certificate carries a public key
// that the certificate layer reads, found without allocating anything (so
// that a missing key can be told apart from a failed allocation). Public
// bytes only.
bool cert_has_public_key_var(const wai_cert& cert) {
  Bytes der;
  cert::CertFields f;
  if (!cert::cert_bytes(&cert, der) || !cert::cert_walk(der, cert::WalkStop::kPublicKey, f)) {
    return false;
  }
  uint8_t point[sizeof(x509_pubkey::data)];
  size_t len = 0;
  return cert::parse_pubkey(f.spki, MutBytes(point, sizeof point), len) == cert::PubKeyResult::kKey;
}

// PubKeyHolder - releases a key from get_public_key over its full size.
class PubKeyHolder {
 public:
  explicit PubKeyHolder(x509_pubkey* k) : k_(k) {}
  ~PubKeyHolder() { release(); }
  PubKeyHolder(const PubKeyHolder&) = delete;
  PubKeyHolder& operator=(const PubKeyHolder&) = delete;
  x509_pubkey* get() const { return k_; }
  void release() {
    if (k_) zel_free_buffer(k_, static_cast<int>(sizeof(x509_pubkey)));
    k_ = nullptr;
  }

 private:
  x509_pubkey* k_;
};

// attribute_signature - the signature value: the last 48 bytes of a
// signature attribute's body
// (signer identity and algorithm block before them are not examined:
// the AE's signature covers them).
[[nodiscard]] bool attribute_signature(ByteReader attr, Bytes& value) {
  if (attr.remaining() < kSignatureLen) return false;
  return attr.skip(attr.remaining() - kSignatureLen) && attr.bytes(kSignatureLen, value) &&
         attr.empty();
}

}  // namespace


namespace {

// The steps of the response, in wire order. Shape checks (is the field
// inside the bytes received) and meaning checks (echoes, nonces,
// identities, signatures) alternate on purpose: which failure a malformed
// response reports depends on that order. Each step returns kOk to go on.
//
// Only the verdicts end the association (kAuthFailed): the AE's access
// result and the ASU's results on both certificates. They are believed
// only once both signatures have verified (check_verdicts comes last), so
// that a failure is always the word of the AE and the ASU: the header and
// every field can be forged by anyone who has seen the station's request,
// and a forged or broken response is refused like any other
// (kCheckFailed: the stored request goes out again, and the state stays).

// The response's head: flag, the echoed ASUE challenge, the AE challenge
// and the access result; and the AE's temporary public key, which follows
// the station's echoed one. The AE challenge and key reach the context
// (nae, ae_key_data) only once both signatures have verified and the ECDH
// with the AE's key has succeeded.
struct ResponseHead {
  uint8_t flag = 0;
  Bytes nasue;
  Bytes nae;
  uint8_t access_result = 0;
  Bytes ae_key;
};

// check_head - the head read and checked: flag bits 0 and 1 as the
// station's and the echoed challenge. The access result is only read
// here (check_verdicts).
ResponseResult check_head(const asue_context& ctx, ByteReader& r, ResponseHead& h) {
  if (!r.u8(h.flag) || !r.bytes(kChallengeLen, h.nasue) || !r.bytes(kChallengeLen, h.nae) ||
      !r.u8(h.access_result)) {
    return too_short(kCheckFailed);
  }
  const int flag = h.flag;
  const int own = ctx.flag;
  zel_wpa_printf(2, "WPA: in %s:%d,flag=%d", "waigroup_cert_3_3", __LINE__, flag);
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->flag=%d,(flag & BIT(0) )=%d", "waigroup_cert_3_3",
                 __LINE__, flag, flag & 1);
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->flag=%d,(flag & BIT(0) )=%d", "waigroup_cert_3_3",
                 __LINE__, flag, own & 1);
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->flag=%d,(flag & BIT(1) )=%d", "waigroup_cert_3_3",
                 __LINE__, flag, flag & 2);
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->flag=%d,(flag & BIT(1) )=%d", "waigroup_cert_3_3",
                 __LINE__, flag, own & 2);

  constexpr uint8_t kLowBits = kFlagBkRekeying | kFlagPreAuth;
  if ((flag & kLowBits) != (own & kLowBits)) {
    zel_wpa_printf(5, "WPA: not same flag bit 0,1!\n");
    return kCheckFailed;
  }
  if (!ct_equal(h.nasue, Bytes(ctx.nasue, kChallengeLen))) {
    zel_wpa_printf(5, "WPA: not same Nasue!\n");
    return kCheckFailed;
  }
  return kOk;
}

// check_temporary_keys - the station's key data echoed (length k, not 0,
// and k bytes), then the AE's temporary key (length a, not 0, a bytes)
// read. The AE key's shape is checked by the derivation, after both
// signatures.
ResponseResult check_temporary_keys(const asue_context& ctx, ByteReader& r, ResponseHead& h) {
  ByteReader asue_key;
  if (!r.nonempty_u8_prefixed(asue_key)) return too_short(kCheckFailed);
  const Bytes echoed = asue_key.rest();
  if (echoed.size() != ctx.asue_key_data.length ||
      !ct_equal(echoed, Bytes(ctx.asue_key_data.data, echoed.size()))) {
    zel_wpa_printf(5,
                   "WPA: not same asue key data!,asue_len =%d,wpa_s->asue_key_data.length=%d\n",
                   static_cast<int>(echoed.size()), ctx.asue_key_data.length);
    return kCheckFailed;
  }
  ByteReader ae_key;
  if (!r.nonempty_u8_prefixed(ae_key)) return too_short(kCheckFailed);
  h.ae_key = ae_key.rest();
  return kOk;
}

// check_identities - the AE's identity as in the activation, the station's
// as loaded, and flag bit 3 answering the station's request for
// certificate verification.
ResponseResult check_identities(const asue_context& ctx, ByteReader& r, uint8_t flag) {
  const ByteReader at_ae_id = r;
  IdentityView ae_id;
  if (!read_identity(r, ae_id)) return too_short(kCheckFailed);
  if (!same_identity(ae_id, ctx.ae_id)) {
    zel_wpa_printf(5, "WPA: not same ae id!\n");
    note_failure(WAPI_FAIL_IDENTITY_MISMATCH);
    // Both dumps span the stored identity's 4 + id_len bytes; the received
    // one stops at the end of the frame.
    ByteReader c = at_ae_id;
    Bytes shown;
    if (c.bytes(std::min(c.remaining(), size_t{4} + ctx.ae_id.id_len), shown)) {
      hexdump(5, "ae_id", shown);
    }
    dump_identity(5, "wpa_s->ae_id", ctx.ae_id);
    return kCheckFailed;
  }

  IdentityView asue_id;
  if (!read_identity(r, asue_id)) return too_short(kCheckFailed);
  if (!same_identity(asue_id, zel_eloop.asue_id)) {
    zel_wpa_printf(5, "WPA: not same asue id!\n");
    note_failure(WAPI_FAIL_IDENTITY_MISMATCH);
    return kCheckFailed;
  }
  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->asue_id.id_len=%d", "waigroup_cert_3_3", __LINE__,
                 zel_eloop.asue_id.id_len);

  const bool asked = (ctx.flag & kFlagCertVerifyReq) != 0;
  const bool answered = (flag & kFlagCertVerifyRes) != 0;
  if (asked != answered) {
    zel_wpa_printf(5, "WPA: force verify flag is error");
    zel_wpa_printf(5, "asue flag is %d, ae flag is %d\n", ctx.flag, flag);
    return kCheckFailed;
  }
  zel_wpa_printf(3, "WPA: in %s:%d, len=%d, wpa_s->flag=%d", "waigroup_cert_3_3", __LINE__,
                 static_cast<int>(r.remaining()), ctx.flag);
  return kOk;
}

// The certificate verification result as the later steps use it.
struct CertResultView {
  ByteReader at;  // from the attribute's type byte on
  Bytes attr;     // type, length and body: what the ASU signed
  Bytes cert1;
  uint8_t result1 = 0;
  uint8_t result2 = 0;
};

// read_cert_result - the certificate verification result: type 2, length
// L, then
//   Nae (32) | Nasue (32) | result 1 | certificate 1 (type, length c1,
//   c1 bytes) | result 2 | certificate 2 (type, length, data).
// Its nonces must be this exchange's, and its certificates the AE's from
// the activation and the station's own.
ResponseResult read_cert_result(const asue_context& ctx, ByteReader& r, const ResponseHead& h,
                                CertResultView& v) {
  zel_wpa_printf(2, "WPA: in %s:%d,zel_eloop.asue_id.id_len=%d", "waigroup_cert_3_3", __LINE__,
                 zel_eloop.asue_id.id_len);
  if (r.remaining() < 4) return too_short(kCheckFailed);
  v.at = r;
  ByteReader at_result = r;
  uint8_t result_type = 0;
  if (!r.u8(result_type)) return too_short(kCheckFailed);
  if (result_type != kAttrCertResult) {
    zel_wpa_printf(5, "cert result flag is not 2!\n");
    return kCheckFailed;
  }
  ByteReader result;
  if (!r.nonempty_u16_prefixed(result)) return too_short(kCheckFailed);
  if (!at_result.bytes(size_t{3} + result.remaining(), v.attr)) return too_short(kCheckFailed);

  Bytes res_nae, res_nasue;
  uint16_t cert1_type = 0;
  ByteReader cert1_reader;
  if (result.remaining() < kCertResultFixed || !result.bytes(kChallengeLen, res_nae) ||
      !result.bytes(kChallengeLen, res_nasue) || !result.u8(v.result1) ||
      !result.u16be(cert1_type) || !result.u16_prefixed(cert1_reader) || !result.u8(v.result2)) {
    return too_short(kCheckFailed);
  }
  v.cert1 = cert1_reader.rest();

  if (!ct_equal(res_nae, h.nae)) {
    zel_wpa_printf(5, "WPA: not same Nae!\n");
    return kCheckFailed;
  }
  if (!ct_equal(res_nasue, h.nasue)) {
    zel_wpa_printf(5, "WPA: not same Nasue!\n");
    return kCheckFailed;
  }
  // Bytes after the second certificate inside the attribute are covered
  // by the ASU's signature and otherwise ignored.
  uint16_t cert2_type = 0;
  ByteReader cert2_reader;
  if (!result.u16be(cert2_type) || !result.u16_prefixed(cert2_reader)) return too_short(kCheckFailed);
  // The verdicts count only for the certificates of this exchange.
  // Otherwise an AE whose certificate the ASU refuses could present the
  // ASU's verdict on some other, valid certificate.
  cert_obj* own_obj = cert::object(zel_eloop.cert_index);
  const cert_bin_data* own_cert = own_obj ? own_obj->cert_bin : nullptr;
  const size_t ae_cert_len = std::min<size_t>(ctx.ae_cert.len, sizeof ctx.ae_cert.data);
  if (cert1_type != ctx.ae_cert.cert_type ||
      !ct_equal(v.cert1, Bytes(ctx.ae_cert.data, ae_cert_len))) {
    zel_wpa_printf(5, "WPA: not same ae cert in the certificate verification result\n");
    note_failure(WAPI_FAIL_IDENTITY_MISMATCH);
    return kCheckFailed;
  }
  if (!own_cert || !own_cert->data || cert2_type != zel_eloop.cert_index ||
      !ct_equal(cert2_reader.rest(), Bytes(own_cert->data, own_cert->len))) {
    zel_wpa_printf(5, "WPA: not same asue cert in the certificate verification result\n");
    note_failure(WAPI_FAIL_IDENTITY_MISMATCH);
    return kCheckFailed;
  }
  return kOk;
}

// read_signature_type - the type byte of a signature attribute (1; another
// type is logged with `wrong_type`), which must leave more than its 2-byte
// length in the payload.
ResponseResult read_signature_type(ByteReader& r, const char* wrong_type) {
  uint8_t type = 0;
  if (!r.u8(type)) return too_short_at(__LINE__);
  if (type != kAttrSignature) {
    zel_wpa_printf(5, "%s", wrong_type);
    return kCheckFailed;
  }
  if (r.remaining() <= 2) return too_short_at(__LINE__);
  return kOk;
}

// check_asu_signature - the ASU's signature attribute: type 1, length S
// (at least the 48-byte value, and short of the rest, which must still
// hold the AE's attribute); its value, not all zero, must verify under the
// ASU's key over the whole result attribute.
ResponseResult check_asu_signature(ByteReader& r, const CertResultView& res) {
  if (const ResponseResult t = read_signature_type(r, "asu sign flag is not 1\n"); t != kOk) {
    return t;
  }
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_3_3", __LINE__);
  ByteReader asu_attr;
  if (!r.nonempty_u16_prefixed(asu_attr) || r.empty() || asu_attr.remaining() < kSignatureLen) {
    return too_short_at(__LINE__);
  }
  Bytes asu_sig;
  if (!attribute_signature(asu_attr, asu_sig)) return too_short_at(__LINE__);
  if (all_zero(asu_sig)) {
    zel_wpa_printf(5, "asu sign value is NULL \n");
    note_failure(WAPI_FAIL_ASU_SIGNATURE);
    return kCheckFailed;
  }

  const cert_obj* own_obj = cert::object(zel_eloop.cert_index);
  const x509_pubkey* asu_key = own_obj ? own_obj->asu_pubkey : nullptr;
  const bool asu_ok =
      own_obj && own_obj->verify && asu_key &&
      own_obj->verify(asu_key->data, asu_key->len, res.attr.data(),
                      static_cast<int>(res.attr.size()), asu_sig.data(),
                      static_cast<int>(kSignatureLen)) > 0;
  if (!asu_ok) {
    if (asu_key) {
      hexdump(5, "pubkey->data", Bytes(asu_key->data, std::min<size_t>(asu_key->len, sizeof asu_key->data)));
    }
    ByteReader c = res.at;
    Bytes cert_res;
    if (c.bytes(std::min(res.attr.size(), res.cert1.size() + 3), cert_res)) {
      hexdump(5, "cert_res", cert_res);
    }
    hexdump(5, "asu_sign", asu_sig);
    std::puts("ASU sign error!!!");
    note_failure(WAPI_FAIL_ASU_SIGNATURE);
    return kCheckFailed;
  }
  zel_wpa_printf(2, "WPA: in %s:%d,len=%d", "waigroup_cert_3_3", __LINE__,
                 static_cast<int>(r.remaining()));
  return kOk;
}

// check_verdicts - the AE's access result, then the ASU's verdicts on
// both certificates (read before, believed only now that both signatures
// verified).
ResponseResult check_verdicts(const ResponseHead& h, const CertResultView& res) {
  if (h.access_result != 0) {
    zel_wpa_printf(5, "WPA: AP or STA's certificate is not valid !\n");
    note_failure(WAPI_FAIL_ACCESS_REFUSED, h.access_result);
    return kAuthFailed;
  }
  if (res.result1 != 0) {
    zel_wpa_printf(5, "AE cert result is not ok!\n");
    note_failure(WAPI_FAIL_AE_CERT_REFUSED, res.result1);
    return kAuthFailed;
  }
  if (res.result2 != 0) {
    zel_wpa_printf(5, "ASUE cert result is not ok!\n");
    note_failure(WAPI_FAIL_STA_CERT_REFUSED, res.result2);
    return kAuthFailed;
  }
  return kOk;
}

// check_ae_signature - the AE's signature attribute: type 1, length A; it
// ends the message, so the bytes before it (from `whole`) are exactly what
// the AE signed. Its value, not all zero, must verify under the public key
// of the AE's certificate.
ResponseResult check_ae_signature(const asue_context& ctx, const ByteReader& whole, ByteReader& r) {
  const ByteReader at_ae = r;
  if (const ResponseResult t = read_signature_type(r, "AE sign flag is not 1\n"); t != kOk) {
    return t;
  }
  {
    ByteReader c = r;
    uint16_t a = 0;
    (void)c.u16be(a);
    ByteReader d = at_ae;
    Bytes shown;
    if (d.bytes(std::min(d.remaining(), size_t{3} + a), shown)) hexdump(2, "WPA: sign", shown);
  }
  ByteReader ae_attr;
  {
    const size_t after_length = r.remaining() - 2;  // more than 2 bytes are left
    if (!r.nonempty_u16_prefixed(ae_attr) || ae_attr.remaining() < kSignatureLen || !r.empty()) {
      zel_wpa_printf(5, "WPA: WAI frame payload too short (len=%d);%s:%d",
                     static_cast<int>(after_length), "waigroup_cert_3_3", __LINE__);
      return kCheckFailed;
    }
  }
  Bytes signed_by_ae;
  {
    ByteReader c = whole;
    if (!c.bytes(whole.remaining() - at_ae.remaining(), signed_by_ae)) return too_short_at(__LINE__);
  }
  Bytes ae_sig;
  if (!attribute_signature(ae_attr, ae_sig)) return too_short_at(__LINE__);

  zel_wpa_printf(2, "WPA: in %s:%d,wpa_s->ae_cert.len=%d", "waigroup_cert_3_3", __LINE__,
                 ctx.ae_cert.len);
  cert_obj* ae_obj = cert::object(ctx.ae_cert.cert_type);
  // The built-in X.509 object's key is read into a local point: its
  // handler would hand out a fresh 2 KB record, to be wiped and freed.
  const bool builtin = ae_obj && ae_obj->get_public_key == zel_x509_get_pubkey;
  std::array<uint8_t, cert::kPubKeyLen> point{};
  size_t point_len = 0;
  const bool have_point = builtin && cert::public_key(ctx.ae_cert, point, point_len);
  PubKeyHolder ae_key_holder(!builtin && ae_obj && ae_obj->get_public_key
                                 ? ae_obj->get_public_key(&ctx.ae_cert)
                                 : nullptr);
  if (all_zero(ae_sig)) {
    zel_wpa_printf(5, "ae sign value is NULL \n");
    note_failure(WAPI_FAIL_AE_SIGNATURE);
    return kCheckFailed;
  }
  const x509_pubkey* ae_pub = ae_key_holder.get();
  if (!builtin && !ae_pub && ae_obj && ae_obj->get_public_key &&
      cert_has_public_key_var(ctx.ae_cert)) {
    // The key is there but no buffer was: nothing is wrong with the
    // signature, and the resent request lets the AE answer again.
    zel_wpa_printf(2, "WPA: malloc failure");
    return kCheckFailed;
  }
  const Bytes key = have_point ? Bytes(point.data(), point_len)
                    : ae_pub   ? Bytes(ae_pub->data, ae_pub->len)
                               : Bytes();
  const bool ae_ok = (have_point || ae_pub) && ae_obj->verify &&
                     ae_obj->verify(key.data(), static_cast<int>(key.size()), signed_by_ae.data(),
                                    static_cast<int>(signed_by_ae.size()), ae_sig.data(),
                                    static_cast<int>(kSignatureLen)) > 0;
  if (!ae_ok) {
    std::puts("AE sign error!!!");
    note_failure(WAPI_FAIL_AE_SIGNATURE);
    return kCheckFailed;
  }
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_3_3", __LINE__);
  ae_key_holder.release();
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_3_3", __LINE__);
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_3_3", __LINE__);
  return kOk;
}

}  // namespace

// waigroup_cert_3_3 - the response, read and checked in wire order by the
// steps above; the BK derivation and the new state come last.
ResponseResult waigroup_cert_3_3(asue_context& ctx, Bytes body) {
  zel_wpa_printf(2, "WPA: in %s:%d", "waigroup_cert_3_3", __LINE__);
  if (ctx.wapi_state != WAPISM_AUTH_REQ) return kCheckFailed;
  if (body.size() < kResponseMinPayload) return too_short(kCheckFailed);

  const ByteReader whole(body);
  ByteReader r(body);
  ResponseHead head;
  CertResultView result;
  ResponseResult res = check_head(ctx, r, head);
  if (res == kOk) res = check_temporary_keys(ctx, r, head);
  if (res == kOk) res = check_identities(ctx, r, head.flag);
  if (res == kOk) res = read_cert_result(ctx, r, head, result);
  if (res == kOk) res = check_asu_signature(r, result);
  if (res == kOk) res = check_ae_signature(ctx, whole, r);
  if (res == kOk) res = check_verdicts(head, result);
  if (res != kOk) return res;

  if (!asue_certauthbk_derivation(ctx, head.nae, head.ae_key)) return kCheckFailed;
  ctx.wapi_state = WAPISM_AUTH_OK;
  return kOk;
}

bool asue_certauthbk_derivation(asue_context& ctx, Bytes nae, Bytes ae_key) {
  log_key(2, "asue_eck", ctx.asue_eck.length);
  hexdump(2, "ae_key_data", ae_key);

  // The AE's temporary key must be an uncompressed point on the curve, with
  // coordinates below p (Ecdh refuses anything else; the length is tested
  // here): an invalid point would leak bits of the private key through the
  // ECDH result (invalid-curve attack, SEC 1 3.2.2).
  Secret<kEcdhSecretLen> z;
  if (ctx.asue_eck.length != kTempPrivKeyLen || ae_key.size() != kTempPubKeyLen ||
      nae.size() != kChallengeLen || !ecc::Ecdh(ctx.asue_eck.data, ae_key.data(), z.data())) {
    zel_wpa_printf(2, "asue_certauthbk_derivation ECHD fail : in %s:%d",
                   "asue_certauthbk_derivation", __LINE__);
    return false;
  }
  // Nothing fails from here on: the AE's challenge and temporary key of the
  // verified response are taken over.
  std::memcpy(ctx.nae, nae.data(), kChallengeLen);
  ctx.ae_key_data.length = static_cast<uint8_t>(ae_key.size());
  std::memcpy(ctx.ae_key_data.data, ae_key.data(), ae_key.size());
  log_key(2, "ecdhkey", z);

  Secret<256> text;
  {
    ByteWriter w(text.span());
    w.bytes(Bytes(ctx.nae, kChallengeLen));
    w.bytes(Bytes(ctx.nasue, kChallengeLen));
    w.bytes(Bytes(reinterpret_cast<const uint8_t*>(kBkLabel), kBkLabelLen));
  }
  Secret<kBkExpansionLen> expanded;
  crypto::kd_hmac_sha256_traced(z.span(), text.span().first(kBkTextLen), expanded.span());
  hexdump(2, "text", Bytes(text.data(), kBkTextLen));
  log_key(2, "temp_out", expanded);

  std::memcpy(ctx.sa->bk, expanded.data(), kBkLen);

  secure_wipe(text.data(), text.size());
  {
    ByteWriter w(text.span());
    w.bytes(Bytes(ctx.bssid, sizeof ctx.bssid));
    w.bytes(Bytes(ctx.own_addr, sizeof ctx.own_addr));
  }
  hexdump(2, "text1", Bytes(text.data(), kBkTextLen));
  derive_bkid(ctx);

  crypto::sha256_traced(expanded.span().subspan<kBkLen>(), crypto::Digest(ctx.ae_auth_flag));

  log_key(5, "bk", kBkLen);
  hexdump(5, "bkid", Bytes(ctx.sa->bkid, kBkidLen));
  // The temporary private key has done its work: the BK it helped derive
  // stays unrecoverable from a later copy of the context (forward
  // secrecy). A new activation draws a new pair.
  secure_wipe(&ctx.asue_eck, sizeof ctx.asue_eck);
  return true;
}

}  // namespace quorv::wai
