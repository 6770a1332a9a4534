// SPDX-License-Identifier: BSD-3-Clause
// requests.cc - the host's requests: credentials (wapi_set_user),
// association and disassociation (wapi_set_msg) and received WAI frames
// (wapi_set_rx_wai, and zel_wapi_sm_rx_wai for a frame already whole); the
// station's WAPI information element (wapi_build_ie) and the BK of
// pre-shared-key mode (GB 15629.11, WAPI IE and PSK key derivation).
#include "host/requests.h"

#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/ct.h"
#include "base/secure.h"
#include "cert/quorv_cert.h"
#include "crypto/crypto_internal.h"
#include "host/host_internal.h"
#include "wai/quorv_wai.h"
#include "wai/wai_internal.h"

namespace quorv::host {

namespace {

constexpr char kPskLabel[] = "preshared key expansion for authentication and key negotiation";
constexpr size_t kPskLabelLen = sizeof(kPskLabel) - 1;
static_assert(kPskLabelLen == 62);

constexpr uint8_t kIeId = 68;
constexpr uint8_t kIeLen = kAsueIeLen;
// OUI 00-14-72 followed by the suite type.
constexpr uint8_t kAkmCert[4] = {0x00, 0x14, 0x72, 0x01};
constexpr uint8_t kAkmPsk[4] = {0x00, 0x14, 0x72, 0x02};
constexpr uint8_t kCipherSms4[4] = {0x00, 0x14, 0x72, 0x01};

template <typename T>
void wipe(T& member) {
  secure_wipe(&member, sizeof(member));
}

void associate(asue_context& ctx, const u8* bssid, const u8* own_addr, const u8* ie,
               u8 ie_len) {
  std::memcpy(ctx.own_addr, own_addr, 6);
  zel_wpa_printf(2, "[WAPI libquorv.so] CONN_ASSOC == action in %s", "wapi_set_msg");
  ctx.wapi_state = WAPISM_AL_ASSOC;
  ctx.usk_rekeyed = 0;
  ctx.usk_installed = 0;
  ctx.msk_installed = 0;
  wai::Station& st = station();
  st.forget_association();
  wai::failure() = wai::Failure{};
  // Mismatches counted on an earlier association say nothing about this
  // one: only three in a row here mean a wrong pre-shared key.
  st.bkid_mismatch_count = 0;
  if (std::memcmp(ctx.bssid, bssid, 6) != 0) {
    std::memcpy(ctx.bssid, bssid, 6);
    if (ctx.ap_type == AUTH_TYPE_WAPI_PSK) {
      // The association's SA takes its copy of the pre-shared key's BK,
      // and the BKID that names it for this AE.
      std::memcpy(ctx.sa->bk, ctx.psk_bk, sizeof(ctx.sa->bk));
      wai::derive_bkid(ctx);
      zel_wpa_printf(2, "[WAPI libquorv.so] AUTH_TYPE_WAPI_PSK == wpa_s->ap_type in %s",
                     "wapi_set_msg");
    }
    if (ctx.ap_type != AUTH_TYPE_NONE) {
      wipe(ctx.sa->ae_ie);
      if (ie_len) std::memcpy(ctx.sa->ae_ie, ie, ie_len);
      ctx.sa->ae_ie_len = ie_len;
    }
  }
  ctx.rx_seq = 0;
  ctx.tx_seq = 1;
  zel_wpa_printf(3, "[WAPI-Timer] timer create");
  // A repeated association (no disassociation in between) would otherwise
  // leave the earlier tick registered too, and the timer would run twice
  // per second.
  cb_cancel_tick(ctx);
  cb_register_tick(ctx);
  timer_clear(ctx);
}

void disassociate(asue_context& ctx) {
  zel_wpa_printf(2, "[WAPI libquorv.so] CONN_DISASSOC == action in '%s'", "wapi_set_msg");
  // The host ends an association that never completed: the refusal that
  // held it up, if any, is why (unless the library gave up first).
  wai::Failure& f = wai::failure();
  if (!f.completed && f.cause == WAPI_FAIL_NONE && f.suspect != WAPI_FAIL_NONE) {
    f.commit(WAPI_FAIL_NONE);
  }
  ctx.wapi_state = WAPISM_UNASSOC;
  ctx.usk_rekeyed = 0;
  ctx.usk_installed = 0;
  ctx.msk_installed = 0;
  wai::Station& st = station();
  st.forget_association();
  timer_destroy(ctx);
  // Fragments of this association can never be completed by the next.
  wai::defrag_release(ctx);
  wipe(ctx.own_addr);
  wipe(ctx.bssid);
  // The certificate exchange's per-association members (some 4.7 KB); the
  // station's temporary public key and its flag byte are kept. Members no
  // handler wrote since they were last cleared are still zero (a PSK
  // association never writes them).
  if (st.cert_members_written) {
    wipe(ctx.ae_auth_flag);
    wipe(ctx.nasue);
    wipe(ctx.nae);
    wipe(ctx.ae_cert);
    wipe(ctx.asu_id);
    wipe(ctx.ae_id);
    wipe(ctx.sign_alg);
    wipe(ctx.asue_eck);
    wipe(ctx.ae_key_data);
    wipe(ctx.ecdh_para);
    st.cert_members_written = false;
  }
  wapi_sa& sa = *ctx.sa;
  wipe(sa.uskid);
  wipe(sa.usksa);
  wipe(sa.mskid);
  wipe(sa.msk);
  wipe(sa.bkid);
  wipe(sa.bk);
  wipe(sa.bk_len);
  sa.uskid = 1;
  sa.mskid = 1;
  sa.bk_len = 16;
  wipe(sa.ae_ie);
  sa.ae_ie_len = 0;
}

}  // namespace

int psk_derive_bk(const uint8_t* key, size_t key_len, uint8_t* out) {
  if (!key || !out || key_len == 0) return -1;
  // BK = KD-HMAC-SHA256(PSK, label)[0..15]
  crypto::kd_hmac_sha256_traced(Bytes(key, key_len),
                                Bytes(reinterpret_cast<const uint8_t*>(kPskLabel), kPskLabelLen),
                                MutBytes(out, 16));
  return 0;
}

size_t write_asue_ie(MutBytes out, uint32_t ap_type) {
  if (out.size() < kIeLen) return 0;
  // Element ID, length, then little-endian 16-bit fields (unlike WAI).
  ByteWriter w(out);
  w.u8(kIeId);
  w.u8(kIeLen - 2);
  w.u16le(1);  // version
  w.u16le(1);  // AKM suite count
  w.bytes(ap_type == AUTH_TYPE_WAPI_PSK ? Bytes(kAkmPsk) : Bytes(kAkmCert));
  w.u16le(1);  // unicast cipher suite count
  w.bytes(Bytes(kCipherSms4));
  w.bytes(Bytes(kCipherSms4));  // multicast cipher suite
  w.u16le(0);                   // WAPI capability
  w.u16le(0);                   // BKID count
  return w.size();
}

void build_asue_ie(wapi_sa& sa, uint32_t ap_type) {
  sa.asue_ie_len = static_cast<u8>(write_asue_ie(MutBytes(sa.asue_ie, sizeof(sa.asue_ie)), ap_type));
}

}  // namespace quorv::host

using namespace quorv;

extern "C" QUORV_API int wapi_set_user(const wapi_user_param* param) {
  asue_context* ctx = s_asue;
  if (!param || !host::s_init || !ctx) {
    zel_wpa_printf(2, "[WAPI libquorv.so] (0 == s_init || NULL == pPar) error return in %s",
                   "wapi_set_user");
    return -1;
  }
  ctx->ap_type = param->auth_type;
  if (ctx->ap_type == AUTH_TYPE_NONE) return 0;
  host::build_asue_ie(*ctx->sa, ctx->ap_type);
  zel_wpa_printf(2, "[WAPI libquorv.so] set wapi IE field in %s", "wapi_set_user");

  if (ctx->ap_type == AUTH_TYPE_WAPI_CERT) {
    zel_wpa_printf(2, "[WAPI libquorv.so] ready go to init_cert in %s", "wapi_set_user");
    return init_cert(param);
  }
  if (ctx->ap_type != AUTH_TYPE_WAPI_PSK) return 0;

  const uint32_t kl = param->para.kl;
  if (kl > WAPI_PSK_MAX_LEN) {
    // kv holds WAPI_PSK_MAX_LEN bytes; a longer length is a broken record.
    zel_wpa_printf(5, "[WAPI libquorv.so] pre-shared key length(%u) above %u in %s", kl,
                   static_cast<unsigned>(WAPI_PSK_MAX_LEN), "wapi_set_user");
    return -1;
  }
  std::printf(param->para.kt == 0 ? "[WAPI libquorv.so] BK derivation in ascii %s\n"
                                  : "[WAPI libquorv.so] BK derivation in hex %s\n",
              "wapi_set_user");
  log_key(2, "[WAPI libquorv.so] pPar->para.kv = ", kl);
  // The pre-shared key is secret (taint build); so is everything derived
  // from it until it is declared public.
  ct::mark_secret(param->para.kv, kl);
  const int rc = host::psk_derive_bk(param->para.kv, kl, ctx->psk_bk);
  log_key(2, "WAI: ", sizeof(ctx->psk_bk));
  return rc;
}

extern "C" QUORV_API void wapi_set_msg(int action, const u8* bssid, const u8* own_addr,
                                       const u8* ie, u8 ie_len) {
  asue_context* ctx = s_asue;
  if (!host::s_init || !ctx || !bssid || !own_addr || (ie && ie_len == 0) ||
      (!ie && ie_len != 0)) {
    zel_wpa_printf(2, "[WAPI libquorv.so] error return in %s", "wapi_set_msg");
    return;
  }
  if (action == CONN_ASSOC) {
    host::associate(*ctx, bssid, own_addr, ie, ie_len);
  } else if (action == CONN_DISASSOC) {
    host::disassociate(*ctx);
  }
}

extern "C" QUORV_API int wapi_build_ie(int auth_type, u8* ie, int len) {
  if ((auth_type != AUTH_TYPE_WAPI_PSK && auth_type != AUTH_TYPE_WAPI_CERT) || !ie ||
      len < host::kAsueIeLen) {
    return -1;
  }
  return static_cast<int>(host::write_asue_ie(MutBytes(ie, static_cast<size_t>(len)),
                                              static_cast<uint32_t>(auth_type)));
}

extern "C" QUORV_API int wapi_set_rx_wai(const u8* frame, int len) {
  asue_context* ctx = s_asue;
  if (!ctx) return 0;
  if (ctx->ap_type != AUTH_TYPE_WAPI_CERT && ctx->ap_type != AUTH_TYPE_WAPI_PSK) {
    zel_wpa_printf(2, "[WAPI libquorv.so] error return in %s", "wpa_supplicant_rx_wai");
    return 0;
  }
  zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] set wapi IE field in %s", "wpa_supplicant_rx_wai");
  // The host's buffer is only read: the record's data pointer is not const
  // because the same record type also describes the reassembly buffer.
  wai_buf received{const_cast<u8*>(frame), frame ? len : 0, 0};
  wai_buf* whole = wai::defrag(*ctx, received);
  if (!whole) return 0;
  show_wapi_pack(whole->data, whole->len);
  wai::rx(*ctx, host::station(), Bytes(whole->data, whole->len > 0 ? static_cast<size_t>(whole->len) : 0));
  return 0;
}

extern "C" QUORV_API void zel_wapi_sm_rx_wai(asue_context* ctx, const u8* ae_addr,
                                             const u8* frame, int len) {
  (void)ae_addr;
  if (!ctx || !ctx->sa) return;
  const size_t n = (frame && len > 0) ? static_cast<size_t>(len) : 0;
  wai::rx(*ctx, host::station(), Bytes(frame, n));
}
