// SPDX-License-Identifier: BSD-3-Clause
// unicast.cc - the unicast key negotiation (GB 15629.11, USK negotiation):
// request (subtype 8), response (9), confirmation (10), and USK rekeying.
//
//   USK (96 bytes) = KD-HMAC-SHA256(BK, ADDID || N_AE || N_ASUE || label)
//                  = UEK(16) || UCK(16) || MAK(16) || KEK(16) || next(32)
//   next_challenge = SHA-256(next): the AE challenge of the next rekeying.
//
// The derived key stays in the USKSA until the confirmation's MIC verifies;
// only then does it reach the driver.
#include <cstring>

#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "crypto/crypto_internal.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

constexpr char kUskLabel[] = "pairwise key expansion for unicast and additional keys and nonce";
constexpr size_t kUskLabelLen = sizeof(kUskLabel) - 1;
static_assert(kUskLabelLen == 64);
constexpr size_t kUskTextLen = kAddidLen + 2 * kChallengeLen + kUskLabelLen;
static_assert(kUskTextLen == 140);
constexpr size_t kUskLen = 96;
static_assert(sizeof(wapi_usksa::uek) + sizeof(wapi_usksa::uck) + sizeof(wapi_usksa::mak) +
                  sizeof(wapi_usksa::kek) + sizeof(wapi_usksa::next_challenge) ==
              kUskLen);

enum class Path { kDrop, kFirst, kRekey };

Path choose_path(const asue_context& ctx, bool rekey) {
  const uint32_t s = ctx.wapi_state;
  const uint32_t entry = ctx.ap_type == AUTH_TYPE_WAPI_PSK ? WAPISM_AL_ASSOC : WAPISM_AUTH_OK;
  if (!rekey && s == entry) return Path::kFirst;
  if (rekey && s == WAPISM_FINISH) return Path::kRekey;
  if (rekey && ctx.usk_rekeyed && (s == WAPISM_AUTH_OK || s == WAPISM_USK_DONE)) {
    return Path::kRekey;
  }
  if (s == WAPISM_USK_RSP) return rekey ? Path::kRekey : Path::kFirst;  // the AE repeated it
  return Path::kDrop;
}

// bkid_mismatch - a request under another BK. Until a negotiation under
// the current BK has completed, the third mismatch on from the last reset
// is taken to mean a wrong pre-shared key, and the station gives up. Once
// one has, the BK is proven right: the request is stray or forged (anyone
// in range can copy the AE's address), so it is dropped with the level-2
// line alone, neither counted nor blamed on the key.
void bkid_mismatch(asue_context& ctx, Station& st, Bytes received_bkid) {
  if (st.bk_proven) {
    zel_wpa_printf(2, "WPA: BKID is wrong");
    return;
  }
  zel_wpa_printf(3, "[WAPI libquorv.so !!T_T!!] BKID is wrong !!!! in %s", "waigroup_unicast_1_3");
  zel_wpa_printf(2, "WPA: BKID is wrong");
  hexdump(5, "AE BKID", received_bkid);
  hexdump(5, "ASUE BKID", Bytes(ctx.sa->bkid, sizeof(ctx.sa->bkid)));
  log_key(5, "ASUE BK", sizeof(ctx.sa->bk));
  // Only a BK derived from the pre-shared key can be wrong by the user's
  // key; the BK of a certificate exchange is the AE's and the station's
  // own, and an AE that names another one fails the protocol.
  if (ctx.ap_type == AUTH_TYPE_WAPI_PSK) note_failure(WAPI_FAIL_WRONG_PSK);
  const int before = st.bkid_mismatch_count;
  st.bkid_mismatch_count = before + 1;
  if (before >= 2) {
    zel_wpa_printf(3, "Your Password is wrong !!!!\n");
    st.port.event(ctx, "WPA: 4-Way Handshake failed - pre-shared key may be incorrect");
    zel_wpa_printf(3, "WAPI SM send disassociation to AP!!!!\n");
    st.port.give_up(ctx);
  }
}

// FreshUsksa - a USKSA being derived, outside the context until the
// response that announces it has been sent; wiped on every path.
struct FreshUsksa {
  wapi_usksa k{};
  FreshUsksa() = default;
  FreshUsksa(const FreshUsksa&) = delete;
  FreshUsksa& operator=(const FreshUsksa&) = delete;
  ~FreshUsksa() { secure_wipe(&k, sizeof k); }
};

// derive_usk - fills `k` (whose asue_challenge is already drawn) from the
// BK, the ADDID and both challenges, then hashes next_challenge.
[[nodiscard]] bool derive_usk(const asue_context& ctx, wapi_usksa& k, const UnicastRequestView& req) {
  const wapi_sa& sa = *ctx.sa;
  SecureBuffer text(kUskTextLen);
  if (!text) {
    zel_wpa_printf(2, "WPA: malloc failure");
    return false;
  }
  ByteWriter tw(text.span());
  tw.bytes(req.addid);
  tw.bytes(req.ae_challenge);
  tw.bytes(Bytes(k.asue_challenge, sizeof(k.asue_challenge)));
  tw.bytes(Bytes(reinterpret_cast<const uint8_t*>(kUskLabel), kUskLabelLen));
  if (tw.finish().size() != kUskTextLen) return false;
  hexdump(2, "text", Bytes(text.data(), kUskTextLen));

  Secret<kUskLen> usk;
  crypto::kd_hmac_sha256_traced(Bytes(sa.bk), Bytes(text.data(), kUskTextLen), usk.span());
  log_key(2, "inkey", sizeof(sa.bk));
  log_key(2, "outkey", usk);
  ByteReader ur(usk.span());
  const bool ok = ur.copy(MutBytes(k.uek, sizeof(k.uek))) && ur.copy(MutBytes(k.uck, sizeof(k.uck))) &&
                  ur.copy(MutBytes(k.mak, sizeof(k.mak))) && ur.copy(MutBytes(k.kek, sizeof(k.kek))) &&
                  ur.copy(MutBytes(k.next_challenge, sizeof(k.next_challenge)));
  // The AE challenge of the next rekeying: secret until the AE sends it
  // (it is all that authenticates that request, which has no MIC).
  crypto::sha256_traced(Bytes(k.next_challenge), crypto::Digest(k.next_challenge));
  return ok;
}

}  // namespace

namespace {

// report_4way_handshake - a request long enough to be read: the host hears
// of the 4-way handshake until a unicast key is installed.
void report_4way_handshake(asue_context& ctx, HostPort& port) {
  if (ctx.usk_installed) {
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] Not update status due to usk update\n");
  } else {
    zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] Set Wpa_supplicant state in WPA_4WAY_HANDSHAKE!!!! in %s",
                   "waigroup_unicast_1_3");
    port.report_state(ctx, QUORV_SUPPLICANT_4WAY_HANDSHAKE);
  }
}

// verify_rekeying - a rekeying request must name the other USKID and carry
// the challenge the last negotiation announced for it.
[[nodiscard]] bool verify_rekeying(const asue_context& ctx, const UnicastRequestView& req, uint8_t u) {
  const wapi_sa& sa = *ctx.sa;
  uint8_t k = sa.uskid & 1;
  // While the response to a rekeying awaits its confirmation, uskid
  // already names the new, unconfirmed entry. The AE repeats its
  // rekeying request when that response is lost: the repetition names
  // the same new USKID and carries the challenge of the entry in force
  // before it, and is answered again as a repeated first request is.
  if (u == k && ctx.wapi_state == WAPISM_USK_RSP && (sa.usk_flag & kFlagUskRekey) != 0) {
    k ^= 1;
  }
  if (u == k) {
    zel_wpa_printf(5, "WPA: USKID  is not invalid");
    return false;
  }
  const Bytes expected(sa.usksa[k].next_challenge, kChallengeLen);
  if (!ct_equal(req.ae_challenge, expected)) {
    hexdump(2, "challenge_a", req.ae_challenge);
    // The challenge the station expects authenticates the next rekeying
    // request (which carries no MIC): shown by length only.
    log_key(2, "challenge_a", kChallengeLen);
    hexdump(5, "ae_challenge", req.ae_challenge);
    return false;
  }
  return true;
}

// verify_request - BKID (a mismatch is counted), the USKID and challenge
// of the path, then the ADDID.
[[nodiscard]] bool verify_request(asue_context& ctx, Station& st,
                                  const UnicastRequestView& req, Path path, uint8_t u) {
  const wapi_sa& sa = *ctx.sa;
  if (!ct_equal(req.bkid, Bytes(sa.bkid, sizeof(sa.bkid)))) {
    bkid_mismatch(ctx, st, req.bkid);
    return false;
  }
  if (path == Path::kFirst) {
    if (u != 0) {
      zel_wpa_printf(5, "WPA: First USKID is not 0");
      return false;
    }
  } else if (!verify_rekeying(ctx, req, u)) {
    return false;
  }
  if (!wai_check_addid(ctx, req.addid)) {
    zel_wpa_printf(2, "WPA: ADDID is wrong");
    return false;
  }
  return true;
}

}  // namespace

// waigroup_unicast_1_3 - parse, verify, derive a new USKSA, answer, then
// commit it.
void waigroup_unicast_1_3(asue_context& ctx, Station& st, const RxFrame& f) {
  zel_wpa_printf(3, "[WAPI libquorv.so] unicast 1/3 in %s", "zel_wapi_sm_rx_wai");
  UnicastRequestView req;
  if (!parse_key_message(f.body, parse_unicast_request, req)) return;
  report_4way_handshake(ctx, st.port);

  const bool rekey = (req.flag & kFlagUskRekey) != 0;
  const uint8_t u = req.uskid & 1;
  const Path path = choose_path(ctx, rekey);
  if (path == Path::kDrop) return;
  if (!verify_request(ctx, st, req, path, u)) return;

  // The new USKSA is derived and announced before anything of the context
  // changes: when a buffer is missing, the AE's repeated request finds the
  // USKID and the keys in force as they were.
  FreshUsksa fresh;
  wapi_usksa& k = fresh.k;
  crypto::random_challenge(MutBytes(k.asue_challenge));
  hexdump(2, "asue_challenge", Bytes(k.asue_challenge, kChallengeLen));
  hexdump(2, "ae_challenge", req.ae_challenge);
  if (!derive_usk(ctx, k, req)) return;
  if (!waigroup_unicast_2_3_send(ctx, st.port, req, u, k)) return;
  wapi_sa& sa = *ctx.sa;
  sa.usksa[u] = k;
  sa.uskid = u;
  ctx.wapi_state = WAPISM_USK_RSP;
}

bool waigroup_unicast_2_3_send(asue_context& ctx, HostPort& port, const UnicastRequestView& req,
                               uint8_t uskid, const wapi_usksa& k) {
  wapi_sa& sa = *ctx.sa;
  const size_t n = sa.asue_ie_len;
  MicFrame f(ctx, WAI_USK_NEGOTIATION_RESPONSE, kHeaderLen + 94 + n + kMicLen);  // 126 + n
  if (!f.ok()) return false;
  ByteWriter& w = f.body();
  const uint8_t flag = req.flag & kFlagUskRekey;
  w.u8(flag);
  w.bytes(req.bkid);
  w.u8(uskid);
  w.bytes(req.addid);
  w.bytes(Bytes(k.asue_challenge, kChallengeLen));
  w.bytes(req.ae_challenge);
  // The whole frame as built so far: the element and the MIC are still
  // the buffer's zeros.
  hexdump(2, "WPA: tbuf", f.buffer());
  w.bytes(Bytes(sa.asue_ie, n));
  if (!f.close()) return false;
  f.sign(Bytes(k.mak));

  sa.usk_flag = flag;
  f.send(ctx, port, Awaited::kUnicastConfirmation);
  zel_wpa_printf(2, "[WAPI libquorv.so !!^_^!!] send unicast 2/3 in %s", "waigroup_unicast_2_3_send");
  return true;
}

namespace {

// verify_confirmation - flag, BKID, USKID (k, the one in force), ADDID,
// the echoed challenge and the MIC under the USKSA's MAK, in that order;
// the first failure is logged and false returned.
[[nodiscard]] bool verify_confirmation(const asue_context& ctx, const UnicastConfirmView& c,
                                       uint8_t k, const wapi_usksa& usk) {
  const wapi_sa& sa = *ctx.sa;
  if (c.flag != sa.usk_flag) {
    zel_wpa_printf(5, "WPA: FLAG is wrong");
    return false;
  }
  if (!ct_equal(c.bkid, Bytes(sa.bkid, sizeof(sa.bkid)))) {
    zel_wpa_printf(5, "WPA: BKID is wrong");
    return false;
  }
  if ((c.uskid & 1) != k) {
    zel_wpa_printf(5, "WPA: USKID is not invalid");
    return false;
  }
  if (!wai_check_addid(ctx, c.addid)) {
    zel_wpa_printf(5, "WPA: ADDID is wrong");
    return false;
  }
  const Bytes own_challenge(usk.asue_challenge, kChallengeLen);
  if (!ct_equal(c.asue_challenge, own_challenge)) {
    hexdump(2, "challenge_a", c.asue_challenge);
    hexdump(2, "challenge_a", own_challenge);
    zel_wpa_printf(5, "WPA: Challege is not invalid");
    return false;
  }
  if (!mic_ok_ct(c.covered, Bytes(usk.mak, sizeof(usk.mak)), c.mic)) {
    hexdump(5, "receive ap's mic", c.mic);
    // The MIC we expected is shown by length only: it is the valid MIC of
    // bytes the sender chose, so printing it would let anyone who reads the
    // log forge this very confirmation.
    log_key(5, "own mic (mic error)", kMicLen);
    note_failure(WAPI_FAIL_MIC);
    return false;
  }
  return true;
}

// compare_ae_ie - the AE's information element against the one given at
// association; a difference is only shown (not for a rekeying).
void compare_ae_ie(const wapi_sa& sa, const UnicastConfirmView& c) {
  hexdump(2, "AE's IE ", c.ie);
  const bool same_ie = c.ie.size() == sa.ae_ie_len &&
                       std::memcmp(c.ie.data(), sa.ae_ie, c.ie.size()) == 0;
  if (!(c.flag & kFlagUskRekey) && !same_ie) {
    hexdump(5, "AE's IE ", c.ie);
    hexdump(5, "ASUE's IE ", Bytes(sa.ae_ie, sa.ae_ie_len));
  }
}

}  // namespace

// waigroup_unicast_3_3 - parse, verify, then the key to the driver; only
// an installed key moves the state on. Every failure resends the stored
// response.
void waigroup_unicast_3_3(asue_context& ctx, Station& st, const RxFrame& f) {
  zel_wpa_printf(3, "[WAPI libquorv.so] unicast 3/3 in %s", "zel_wapi_sm_rx_wai");
  if (ctx.wapi_state != WAPISM_USK_RSP) {
    st.port.timer_retry(ctx);
    return;
  }
  UnicastConfirmView c;
  if (!parse_key_message(f.body, parse_unicast_confirm, c)) return;
  wapi_sa& sa = *ctx.sa;
  const uint8_t k = sa.uskid & 1;
  const wapi_usksa& usk = sa.usksa[k];
  if (!verify_confirmation(ctx, c, k, usk)) {
    st.port.timer_retry(ctx);
    return;
  }
  compare_ae_ie(sa, c);

  Secret<32> key;
  std::memcpy(key.data(), usk.uek, 16);
  std::memcpy(key.data() + 16, usk.uck, 16);
  log_key(2, "wapi_install_usk:", key);
  log_key(2, "wapi_install_usk: after encryption", key);
  if (!st.port.install_unicast(ctx, key.data(), k)) {
    zel_wpa_printf(4, "WPA: Failed to set PTK to the driver");
    zel_wpa_printf(5, "in %s install usk failure\n", "waigroup_unicast_3_3");
    note_failure(WAPI_FAIL_KEY_REFUSED);
    st.port.timer_retry(ctx);
    return;
  }
  ctx.usk_installed = 1;
  ctx.wapi_state = WAPISM_USK_DONE;
  // The BK has just proven right: earlier stray mismatches say nothing
  // about the pre-shared key any more, and later ones are not counted.
  st.bkid_mismatch_count = 0;
  st.bk_proven = true;
  if (!ctx.usk_rekeyed && (c.flag & kFlagUskRekey)) ctx.usk_rekeyed = 1;
  failure().accepted();
  st.port.timer_clear(ctx);
}

}  // namespace quorv::wai
