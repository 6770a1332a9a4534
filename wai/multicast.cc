// SPDX-License-Identifier: BSD-3-Clause
// multicast.cc - the multicast key announcement (GB 15629.11, MSK
// announcement): announcement (subtype 11) and response (12).
//
//   NMK = SMS4-OFB(KEK, IV = key announcement identifier, key data)
//   MSK (32 bytes) = KD-HMAC-SHA256(NMK, label) = MEK(16) || MCK(16)
//
// The announcement's MIC is verified before the key data is decrypted.
#include <algorithm>
#include <cstring>

#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "crypto/crypto_internal.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

constexpr char kMskLabel[] =
    "multicast or station key expansion for station unicast and multicast and broadcast";
constexpr size_t kMskLabelLen = sizeof(kMskLabel) - 1;
static_assert(kMskLabelLen == 82);
constexpr size_t kNmkLen = 16;
constexpr size_t kMskLen = 32;
constexpr size_t kResponseLen = kHeaderLen + 31 + kMicLen;
static_assert(kResponseLen == 63);

// The standard's initial packet number: the byte pair 0x5c, 0x36 eight
// times. A data packet number below it is refused.
constexpr uint8_t kReferencePn[16] = {0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36,
                                      0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36};

bool pn_below_reference(Bytes pn) {
  return std::lexicographical_compare(pn.begin(), pn.end(), std::begin(kReferencePn),
                                      std::end(kReferencePn));
}

// compare_id_var - the key announcement identifier against the last one
// answered, as unsigned big-endian numbers: <0, 0, >0. Public bytes.
int compare_id_var(const AcceptedMsk& accepted, Bytes id) {
  if (!accepted.have_id) return 1;
  return std::memcmp(id.data(), accepted.last_id, sizeof accepted.last_id);
}

// report_group_handshake - on arrival, before any check (the state's
// included): the host hears of the group handshake once per association,
// and the body is dumped.
void report_group_handshake(asue_context& ctx, HostPort& port, Bytes body) {
  if (ctx.msk_installed) {
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] not update status due to update msk");
  } else {
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] Set Wpa_supplicant state in WPA_GROUP_HANDSHAKE!!!! in %s",
                   "waigroup_multicast_1_2");
    port.report_state(ctx, QUORV_SUPPLICANT_GROUP_HANDSHAKE);
  }
  hexdump(2, "waigroup_multicast_1_2", body);
}

// parse_announcement - the announcement's fields; STAKey negotiation is
// not supported by the station and refused here.
[[nodiscard]] bool parse_announcement(Bytes body, MulticastAnnounceView& a) {
  if (!parse_key_message(body, parse_multicast_announce, a)) return false;
  if (a.flag & kFlagStakeyNeg) {
    zel_wpa_printf(3, "WPA: STAKEY_NEG  is not supptable by ASUE");
    return false;
  }
  return true;
}

// verify_announcement - packet number, ADDID, USKID (k, the one in force),
// the MIC under its MAK (before anything is decrypted), the key data
// length, and the identifier against the last one answered; id_order gets
// the identifier's order (compare_id_var).
[[nodiscard]] bool verify_announcement(const asue_context& ctx, const AcceptedMsk& accepted,
                                       const MulticastAnnounceView& a, uint8_t k,
                                       const wapi_usksa& usk, int& id_order) {
  if (pn_below_reference(a.packet_number)) {
    zel_wpa_printf(5, "WPA: sequence number is wrong");
    return false;
  }
  if (!wai_check_addid(ctx, a.addid)) {
    zel_wpa_printf(2, "WPA: ADDID  is wrong");
    return false;
  }
  if (a.uskid != k) {
    zel_wpa_printf(5, "WPA: Key annoucement uskid  is wrong");
    return false;
  }
  if (!mic_ok_ct(a.covered, Bytes(usk.mak, sizeof(usk.mak)), a.mic)) {
    zel_wpa_printf(5, "WPA: Multicast  announcement packet mic  is wrong");
    note_failure(WAPI_FAIL_MIC);
    return false;
  }
  // The key data field holds one 16-byte NMK; a longer announced length
  // cannot be met by the bytes the field carries.
  if (a.key_len > kNmkLen) {
    zel_wpa_printf(5, "WPA: key data length(%u) is wrong", a.key_len);
    return false;
  }
  // The MIC covers the body only, so an earlier announcement can be framed
  // again with a new packets_sc and still verify. Its identifier gives it
  // away: it must not be below the last one answered.
  id_order = compare_id_var(accepted, a.key_ann_id);
  if (id_order < 0) {
    hexdump(5, "iv", a.key_ann_id);
    zel_wpa_printf(5, "WPA: Key announcement identifier is older than the last one");
    return false;
  }
  return true;
}

// derive_msk - NMK = SMS4-OFB(KEK, IV = key announcement identifier, key
// data), then MSK = KD-HMAC-SHA256(NMK, label). The parser hands over
// exactly 16 bytes of key data, and 16 bytes in and 16 out is all that
// wpi_ofb asks: the decryption cannot fail here.
void derive_msk(const MulticastAnnounceView& a, const wapi_usksa& usk,
                Secret<kMskLen>& msk) {
  hexdump(2, "ct_msk", a.key_data);
  hexdump(2, "iv", a.key_ann_id);
  log_key(2, "kek", sizeof(usk.kek));
  Secret<kNmkLen> nmk;
  (void)crypto::wpi_ofb(a.key_ann_id.first<crypto::kSm4BlockLen>(), a.key_data,
                        crypto::Sm4KeyBytes(usk.kek), nmk.span());
  log_key(2, "outmkey", nmk);
  zel_wpa_printf(2, "[WAPI-Debug] MSK_TEXT length = %d\n", static_cast<int>(kMskLabelLen));
  hexdump(2, "key_data[0]", Bytes(&a.key_len, 1));

  crypto::kd_hmac_sha256_traced(nmk.span().first(a.key_len),
                                Bytes(reinterpret_cast<const uint8_t*>(kMskLabel), kMskLabelLen),
                                msk.span());
  hexdump(2, "text", Bytes(reinterpret_cast<const uint8_t*>(kMskLabel), kMskLabelLen));
  log_key(2, "inkey", a.key_len);
  log_key(2, "msk", msk);
}

// commit_msk - the answered announcement's key, key index and identifier
// become the context's and the station's (once its response is out).
void commit_msk(asue_context& ctx, AcceptedMsk& accepted, const MulticastAnnounceView& a,
                uint8_t mskid, const Secret<kMskLen>& msk) {
  wapi_sa& sa = *ctx.sa;
  sa.mskid = mskid;
  std::memcpy(sa.msk, msk.data(), kMskLen);
  std::memcpy(accepted.last_id, a.key_ann_id.data(), sizeof accepted.last_id);
  accepted.have_id = true;
  ctx.wapi_state = WAPISM_MSK_RSP;
}

// install_msk - the MSK to the driver (unless it holds it already), then
// the association is secured and the host hears of it once.
void install_msk(asue_context& ctx, Station& st, const MulticastAnnounceView& a,
                 bool already_installed) {
  wapi_sa& sa = *ctx.sa;
  AcceptedMsk& accepted = st.accepted_msk;
  log_key(2, "wapi_install_msk:", sizeof(sa.msk));
  log_key(2, "wapi_install_msk: after encryption", sizeof(sa.msk));
  hexdump(2, "WPA: KEYSC", a.packet_number);
  if (already_installed) {
    zel_wpa_printf(2, "WPA: MSK unchanged, not installed again");
  } else if (!st.port.install_group(ctx, sa.msk, static_cast<int>(sizeof sa.msk), sa.mskid,
                                    a.packet_number.first<16>().data())) {
    zel_wpa_printf(4, "WPA: Failed to set MSK to the driver.");
    zel_wpa_printf(5, "in %s install msk failure\n", "waigroup_multicast_2_2_send");
    note_failure(WAPI_FAIL_KEY_REFUSED);
    accepted.installed = false;
    return;
  } else {
    accepted.installed = true;
    accepted.index = sa.mskid;
  }
  ctx.wapi_state = WAPISM_FINISH;
  if (ctx.msk_installed) {
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] No Set Wpa_supplicant state in WPA_COMPLETED due to rekey");
  } else {
    st.port.report_state(ctx, QUORV_SUPPLICANT_COMPLETED);
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] Set Wpa_supplicant state in WPA_COMPLETED!!!! in %s",
                   "waigroup_multicast_2_2_send");
  }
  ctx.msk_installed = 1;
}

}  // namespace

// waigroup_multicast_1_2 - parse, verify, derive, answer, then take the key
// over and install it.
void waigroup_multicast_1_2(asue_context& ctx, Station& st, const RxFrame& f) {
  zel_wpa_printf(3, "[WAPI libquorv.so] multicast 1/2 in %s", "zel_wapi_sm_rx_wai");
  report_group_handshake(ctx, st.port, f.body);
  if (ctx.wapi_state != WAPISM_USK_DONE && ctx.wapi_state != WAPISM_FINISH) return;

  MulticastAnnounceView a;
  if (!parse_announcement(f.body, a)) return;
  wapi_sa& sa = *ctx.sa;
  // The key index takes effect with the key: a refused announcement leaves
  // the context as it was.
  const uint8_t mskid = a.mskid & 1;
  const uint8_t k = sa.uskid & 1;
  const wapi_usksa& usk = sa.usksa[k];
  AcceptedMsk& accepted = st.accepted_msk;
  int id_order = 0;
  if (!verify_announcement(ctx, accepted, a, k, usk, id_order)) return;

  Secret<kMskLen> msk;
  derive_msk(a, usk, msk);
  const bool same_msk = ct_equal(msk.span(), Bytes(sa.msk, sizeof(sa.msk)));
  // The same identifier names the same key: with another key it is a
  // forgery of the AE's counter or a reuse of the IV under the KEK.
  if (id_order == 0 && !same_msk) {
    hexdump(5, "iv", a.key_ann_id);
    zel_wpa_printf(5, "WPA: Key announcement identifier repeated with another key");
    return;
  }
  // A retransmitted announcement (or a new one with the same key under the
  // same index) yields the MSK the driver already holds. It is answered,
  // but the key is not installed again: reinstalling a group key would
  // reset the driver's replay counter for multicast data.
  const bool already_installed = ctx.msk_installed && accepted.installed &&
                                 accepted.index == mskid && same_msk;

  // Nothing is taken over before the response exists: when it cannot be
  // built, the AE's retransmission finds the context as it was.
  if (!waigroup_multicast_2_2_send(ctx, st.port, a)) return;
  commit_msk(ctx, accepted, a, mskid, msk);
  install_msk(ctx, st, a, already_installed);
}

bool waigroup_multicast_2_2_send(asue_context& ctx, HostPort& port, const MulticastAnnounceView& a) {
  MicFrame f(ctx, WAI_MSK_ANNOUNCEMENT_RESPONSE, kResponseLen);
  if (!f.ok()) return false;
  ByteWriter& w = f.body();
  w.u8(a.flag);
  w.u8(a.mskid);
  w.u8(a.uskid);
  w.bytes(a.addid);
  w.bytes(a.key_ann_id);
  if (!f.close()) return false;

  const wapi_usksa& usk = ctx.sa->usksa[ctx.sa->uskid & 1];
  log_key(2, "WPA: mak", sizeof(usk.mak));
  hexdump(2, "WPA: tbuf", f.covered());
  f.sign(Bytes(usk.mak));
  f.send(ctx, port, Awaited::kNothing);
  return true;
}

}  // namespace quorv::wai
