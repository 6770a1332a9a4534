// SPDX-License-Identifier: BSD-3-Clause
// requests_test.cc - wapi_set_user, wapi_set_msg and wapi_set_rx_wai: the
// information element, the BK and BKID against OpenSSL, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "cert/quorv_cert.h"
#include "host/requests.h"
#include "session.h"

namespace quorv::test {
namespace {

// Drives the three request entry points, for user settings, association and received frames, and
// compares the resulting state in s_asue with independently computed values. psk_param builds the
// settings, bk_of computes the expected BK with OpenSSL from this label, and psk_bk reads back
// what the library derived. The association test uses a Session, whose AE derives its own BK and
// BKID for comparison. The remaining cases check that refused input leaves the earlier state alone
// and that frames are dropped while no usable authentication is set.
const char kLabel[] = "preshared key expansion for authentication and key negotiation";

// The length field carries the full size of k even when the copy is cut to the capacity of kv, so
// an oversized key would be announced as such.
wapi_user_param psk_param(const ByteVec& k, uint32_t kt = 0) {
  wapi_user_param p{};
  p.auth_type = AUTH_TYPE_WAPI_PSK;
  p.para.kt = kt;
  p.para.kl = static_cast<uint32_t>(k.size());
  std::memcpy(p.para.kv, k.data(), std::min(k.size(), sizeof(p.para.kv)));
  return p;
}

ByteVec bk_of(const ByteVec& k) {
  // The label goes in without its terminating NUL, hence the - 1, and 16 bytes of output are
  // taken.
  return ossl_kd_hmac_sha256(k, ByteVec(kLabel, kLabel + sizeof(kLabel) - 1), 16);
}

// Returns a copy, so a value saved before a call can be compared after it.
ByteVec psk_bk() { return ByteVec(s_asue->psk_bk, s_asue->psk_bk + 16); }

TEST(Requests, InformationElementByteByByte) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  wapi_user_param p = psk_param(psk_bytes("12345678"));
  ASSERT_EQ(wapi_set_user(&p), 0);
  EXPECT_EQ(s_asue->sa->asue_ie_len, 24);
  EXPECT_EQ(ByteVec(s_asue->sa->asue_ie, s_asue->sa->asue_ie + 24), expected_asue_ie(true));
  // Certificate mode: the AKM suite type becomes 1 (the credentials
  // themselves are refused here: there are none).
  wapi_user_param c{};
  c.auth_type = AUTH_TYPE_WAPI_CERT;
  (void)wapi_set_user(&c);
  // The element is rebuilt for certificate mode even though the call's result is discarded here
  // and the credentials are refused.
  EXPECT_EQ(ByteVec(s_asue->sa->asue_ie, s_asue->sa->asue_ie + 24), expected_asue_ie(false));
}

TEST(Requests, BkFromThePreSharedKeyMatchesOpenSsl) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  // 64 bytes is the block size of HMAC-SHA256, the longest key used without hashing it first; the
  // last entry fills the key field.
  const ByteVec keys[] = {psk_bytes("a"), psk_bytes("12345678"), ByteVec(64, 0x5a),
                          ByteVec(WAPI_PSK_MAX_LEN, 0xa5)};
  for (const ByteVec& k : keys) {
    SCOPED_TRACE(k.size());
    for (uint32_t kt : {0u, 1u}) {  // ASCII and hexadecimal use the bytes alike
      wapi_user_param p = psk_param(k, kt);
      ASSERT_EQ(wapi_set_user(&p), 0);
      EXPECT_EQ(psk_bk(), bk_of(k));
    }
  }
  uint8_t out[16] = {};
  EXPECT_EQ(host::psk_derive_bk(nullptr, 4, out), -1);
  // The buffer is a valid key pointer here, so it is the zero length alone that causes the
  // refusal.
  EXPECT_EQ(host::psk_derive_bk(out, 0, out), -1);
}

TEST(Requests, KeyLengthZeroOrAboveCapacityIsRefused) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  wapi_user_param good = psk_param(psk_bytes("12345678"));
  ASSERT_EQ(wapi_set_user(&good), 0);
  const ByteVec before = psk_bk();
  // Just below and just above the accepted range, then the largest value, which would look like -1
  // if it were compared as a signed number.
  for (uint32_t kl : {0u, static_cast<uint32_t>(WAPI_PSK_MAX_LEN) + 1, 0xffffffffu}) {
    SCOPED_TRACE(kl);
    wapi_user_param p = good;
    p.para.kl = kl;
    EXPECT_EQ(wapi_set_user(&p), -1);
    // The length is checked before anything is stored: BK and authentication type still belong to
    // the last accepted call.
    EXPECT_EQ(psk_bk(), before);
    EXPECT_EQ(s_asue->ap_type, static_cast<uint32_t>(AUTH_TYPE_WAPI_PSK));
  }
  EXPECT_EQ(wapi_set_user(nullptr), -1);
}

TEST(Requests, AssociationDerivesTheBkidTheAeDerives) {
  Session s;
  s.associate();
  EXPECT_EQ(s.state(), WAPISM_AL_ASSOC);
  EXPECT_EQ(ByteVec(s_asue->sa->bkid, s_asue->sa->bkid + 16), s.ae.bkid());
  EXPECT_EQ(ByteVec(s_asue->sa->bk, s_asue->sa->bk + 16), s.ae.bk());
  EXPECT_EQ(ByteVec(s_asue->sa->ae_ie, s_asue->sa->ae_ie + s_asue->sa->ae_ie_len), s.ae.ae_ie());
  EXPECT_EQ(s_asue->tx_seq, 1);
  EXPECT_EQ(s.host.registrations().size(), 1u);
  // Refused calls change nothing.
  const uint8_t ie[1] = {0};
  // The three refusals are an element pointer with length 0, a null element with length 3, and a
  // null AE address. Each logs one line.
  wapi_set_msg(CONN_ASSOC, s.ae.ae_mac().data(), s.ae.sta_mac().data(), ie, 0);
  wapi_set_msg(CONN_ASSOC, s.ae.ae_mac().data(), s.ae.sta_mac().data(), nullptr, 3);
  wapi_set_msg(CONN_ASSOC, nullptr, s.ae.sta_mac().data(), nullptr, 0);
  EXPECT_EQ(s.host.count_log("[WAPI libquorv.so] error return in wapi_set_msg"), 3u);
  s.host.clear();
  // A first argument of 2 is ignored without any log line, unlike the refusals above.
  wapi_set_msg(2, s.ae.ae_mac().data(), s.ae.sta_mac().data(), nullptr, 0);
  EXPECT_TRUE(s.host.logs().empty());
  // A repeated association with the same AE keeps element, BK and BKID.
  s_asue->wapi_state = WAPISM_USK_DONE;
  // The state was moved to WAPISM_USK_DONE just before, so the check below shows that this call
  // itself sets it back. A null element with length 0 is accepted here.
  wapi_set_msg(CONN_ASSOC, s.ae.ae_mac().data(), s.ae.sta_mac().data(), nullptr, 0);
  EXPECT_EQ(s.state(), WAPISM_AL_ASSOC);
  EXPECT_EQ(ByteVec(s_asue->sa->bkid, s_asue->sa->bkid + 16), s.ae.bkid());
  EXPECT_EQ(s_asue->sa->ae_ie_len, s.ae.ae_ie().size());
  // Still one tick a second: the earlier registration was cancelled.
  EXPECT_EQ(s.host.pending(), 1u);
}

TEST(Requests, NoAuthenticationTypeRefusesFrames) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  wapi_set_log_level(2);
  wapi_user_param p{};
  // A zero authentication type is accepted as a setting but produces no information element.
  ASSERT_EQ(wapi_set_user(&p), 0);
  EXPECT_EQ(s_asue->sa->asue_ie_len, 0);
  const uint8_t f[12] = {0, 1, 1, 8, 0, 0, 0, 12, 0, 1, 0, 0};
  // The refusal shows only in the log; the return value is 0 all the same.
  EXPECT_EQ(wapi_set_rx_wai(f, sizeof(f)), 0);
  EXPECT_TRUE(host.has_log("[WAPI libquorv.so] error return in wpa_supplicant_rx_wai"));
  wapi_set_log_level(3);
}

TEST(Requests, CertificateModeWithoutCredentialsDropsEveryFrame) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  wapi_user_param c{};
  c.auth_type = AUTH_TYPE_WAPI_CERT;
  EXPECT_NE(wapi_set_user(&c), 0);  // no PEM texts
  ASSERT_EQ(zel_eloop.cert_loaded, 0u);
  const Mac ae = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
  const Mac sta = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};
  // Association goes ahead without credentials; it is the frames that are stopped.
  wapi_set_msg(CONN_ASSOC, ae.data(), sta.data(), nullptr, 0);
  wapi_set_log_level(2);
  // Drops what the association recorded, so the counts below belong to the three frames.
  host.clear();
  // An activation, a unicast key request and a frame too short for a header.
  const ByteVec frames[] = {make_frame(3, 1, ByteVec(44, 0)), make_frame(8, 2, ByteVec(62, 0)),
                            ByteVec{0, 1}};
  for (const ByteVec& f : frames) EXPECT_EQ(wapi_set_rx_wai(f.data(), static_cast<int>(f.size())), 0);
  wapi_set_log_level(3);
  // One line for each frame, the two-byte one included: the credential check comes before the
  // header check, which would otherwise have complained about that length.
  EXPECT_EQ(host.count_log_exact("No cert"), 3u);
  EXPECT_FALSE(host.has_log("WPA: WAI frame is wrong"));
  EXPECT_FALSE(host.has_log("unicast 1/3"));
  EXPECT_TRUE(host.frames().empty());
  EXPECT_TRUE(host.states().empty());
  EXPECT_EQ(s_asue->wapi_state, WAPISM_AL_ASSOC);
}

}  // namespace
}  // namespace quorv::test
