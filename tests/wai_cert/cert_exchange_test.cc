// SPDX-License-Identifier: BSD-3-Clause
// cert_exchange_test.cc - the certificate authentication exchange end to
// end: activation, signed request (checked with OpenSSL under the user
// certificate's key), response with the ASU's and the AE's signatures, the
// BK and BKID derived independently by the test ASU, then the key
// exchanges; rekeying; every failure and its reaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string_view>

#include <functional>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "wai_offsets.h"
#include "host/host_internal.h"
#include "wai/station.h"
#include "wai/cert_exchange.h"

namespace quorv::test {
namespace {

// Drives a station's certificate authentication against a test ASU and a test AE, from activation
// through request and response to the key exchanges, and compares what the station stored with
// what those two derive. activate() yields the request and leaves its verification in req_, ok_
// and why_; respond() answers the latest request. Private values have to be copied before
// respond(), because the station wipes them on acceptance. Table tests edit either the fields
// before encoding or the finished bytes, and then run a correct exchange to show that the station
// recovered.
ByteVec bytes_of(const uint8_t* p, size_t n) { return ByteVec(p, p + n); }

// The helper takes the private key as it was before the response; reading it from the station at
// that point would give zeros.
class CertExchange : public CertStation {
 protected:
  // expect_bk_established - after an accepted response: state 3, the
  // temporary private key eck wiped, the BK the test ASU derived. Returns
  // the ECDH secret (computed by OpenSSL) for the log checks.
  ByteVec expect_bk_established(const ByteVec& eck) {
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
    // The AE's public key is 49 bytes: a form byte and two coordinates of 24. The test's own ECDH
    // uses the saved private key with the AE key the station stored.
    const ByteVec z = wapi_ecdh_x(eck, bytes_of(s_asue->ae_key_data.data, 49));
    EXPECT_EQ(z.size(), 24u);
    EXPECT_EQ(bytes_of(s_asue->asue_eck.data, 24), ByteVec(24, 0));  // wiped once used
    EXPECT_EQ(bytes_of(s_asue->sa->bk, 16), asu_->bk());
    return z;
  }
};

TEST_F(CertExchange, FullAssociation) {
  quorv::host::station().bkid_mismatch_count = 2;  // reset by the accepted response

  const ByteVec request = activate();
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(ok_) << why_;  // every field and the signature, checked by OpenSSL
  EXPECT_EQ(req_.packets_sc, 2);
  const NetCreds& c = creds();
  EXPECT_EQ(request.size(), 224 + asu_->ae_identity().size() + c.asu.user_cert.size() +
                                asu_->user_identity().size());
  EXPECT_EQ(req_.sig_attr_len, 72 + asu_->user_identity().size());
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
  EXPECT_EQ(s_asue->timer->t, 1);
  EXPECT_EQ(bytes_of(s_asue->nasue, 32), req_.nasue);
  EXPECT_EQ(bytes_of(s_asue->asue_key_data.data, 49), req_.asue_key);
  EXPECT_EQ(wapi_public_key(bytes_of(s_asue->asue_eck.data, 24)), req_.asue_key);

  const ByteVec eck = bytes_of(s_asue->asue_eck.data, 24);
  respond();
  const ByteVec z = expect_bk_established(eck);
  EXPECT_EQ(bytes_of(s_asue->sa->bkid, 16), asu_->bkid(kAeMac.data(), kStaMac.data()));
  EXPECT_EQ(bytes_of(s_asue->ae_auth_flag, 32), asu_->next_auth_id());
  EXPECT_EQ(quorv::host::station().bkid_mismatch_count, 0);
  EXPECT_EQ(s_asue->timer->t, 0);
  asu_->accept();

  run_keys();
  ASSERT_TRUE(ae_.errors().empty()) << ae_.errors().front();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  ASSERT_EQ(host_.set_keys().size(), 2u);
  EXPECT_EQ(host_.set_keys()[0].key, ae_.unicast_key(0));
  EXPECT_EQ(host_.set_keys()[1].key, ae_.msk());
  EXPECT_EQ(host_.states(), (std::vector<int>{QUORV_SUPPLICANT_4WAY_HANDSHAKE, QUORV_SUPPLICANT_GROUP_HANDSHAKE, QUORV_SUPPLICANT_COMPLETED}));
  EXPECT_TRUE(host_.deauths().empty());

  // No secret reached the log.
  EXPECT_FALSE(host_.log_contains_bytes(eck.data(), eck.size()));
  EXPECT_FALSE(host_.log_contains_bytes(z.data(), z.size()));
  EXPECT_FALSE(host_.log_contains_bytes(asu_->bk().data(), 16));
}

// Disassociation clears the members the exchange wrote, also when the
// activation of a new exchange came last, and a repeated disassociation
// finds them clear.
TEST_F(CertExchange, DisassociationClearsTheExchangeMembers) {
  // Looks at the raw bytes of each member, padding included, so a member that is reset field by
  // field with stale padding would count as not cleared.
  const auto cleared = [] {
    const asue_context& c = *s_asue;
    const auto zero = [](const auto& member) {
      const auto* p = reinterpret_cast<const uint8_t*>(&member);
      return std::all_of(p, p + sizeof member, [](uint8_t b) { return b == 0; });
    };
    // asue_key_data is left out because the station keeps its public key over a disassociation,
    // which the loop below checks separately.
    return zero(c.ae_auth_flag) && zero(c.nasue) && zero(c.nae) && zero(c.ae_cert) &&
           zero(c.asu_id) && zero(c.ae_id) && zero(c.sign_alg) && zero(c.asue_eck) &&
           zero(c.ae_key_data) && zero(c.ecdh_para);
  };
  // The first round disassociates after a completed association, the second right after a request,
  // when the temporary private key is still in place.
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    associate();
    if (whole) {
      full_association();
      ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
    } else {
      ASSERT_FALSE(activate().empty());
    }
    // Without this precondition the checks below could pass on members that were never written.
    ASSERT_FALSE(cleared());
    const ByteVec asue_key = bytes_of(s_asue->asue_key_data.data, 49);
    for (int i = 0; i < 2; ++i) {
      wapi_set_msg(CONN_DISASSOC, kAeMac.data(), kStaMac.data(), nullptr, 0);
      EXPECT_TRUE(cleared());
      EXPECT_EQ(bytes_of(s_asue->asue_key_data.data, 49), asue_key);  // kept
    }
  }
}

TEST_F(CertExchange, RepeatedActivationGivesNewRequest) {
  const ByteVec first = activate();
  ASSERT_TRUE(ok_) << why_;
  // A copy, because the second activate() overwrites req_.
  const AccessRequest a = req_;
  const ByteVec second = activate();
  ASSERT_TRUE(ok_) << why_;
  EXPECT_EQ(req_.packets_sc, a.packets_sc + 1);
  // A repeated activation must not reuse the nonce or the temporary key pair, so this is a new
  // request and not a resend.
  EXPECT_NE(req_.nasue, a.nasue);
  EXPECT_NE(req_.asue_key, a.asue_key);
  // The later request is the one answered.
  respond();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
}

TEST_F(CertExchange, BkRekeyingFromFinish) {
  full_association();
  const ByteVec old_bk = bytes_of(s_asue->sa->bk, 16);

  // The old identifier is refused; the derived one starts a new exchange.
  const ByteVec derived = asu_->auth_id();
  TestAsu& asu = *asu_;
  {
    // Flag 0x01 asks for a BK rekeying. Byte 1 is the first byte of the identifier that follows
    // the flag, so the changed body no longer matches the one stored.
    ByteVec body = asu.activation_body(0x01);
    body[1] ^= 0xff;
    const size_t before = sent();
    deliver(ae_.build(3, body));
    EXPECT_EQ(sent(), before);
    EXPECT_TRUE(host_.has_log("WPA: ae_auth_flag not same!"));
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  }
  ASSERT_FALSE(activate(0x01).empty());
  ASSERT_TRUE(ok_) << why_;
  // The request must echo the identifier derived in the previous exchange, which was read from the
  // test ASU before the activation.
  EXPECT_EQ(req_.auth_id, derived);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
  const ByteVec eck = bytes_of(s_asue->asue_eck.data, 24);
  respond();
  expect_bk_established(eck);
  // Shows that the exchange made a new key; the helper above would also be content if both sides
  // had kept the old one.
  EXPECT_NE(asu_->bk(), old_bk);
  asu_->accept();

  // The key exchanges run again under the new BK.
  const size_t keys = host_.set_keys().size();
  run_keys();
  ASSERT_TRUE(ae_.errors().empty()) << ae_.errors().front();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  // The count may only grow by the unicast and the multicast key, so index keys + 1 is the
  // multicast one.
  ASSERT_EQ(host_.set_keys().size(), keys + 2);
  EXPECT_EQ(host_.set_keys()[keys + 1].key, ae_.msk());
}

// A BK rekeying brings a new BK, which a negotiation must prove again: a
// request under another BKID is not counted while the old BK stands
// proven, and counts again once the new BK is in, the third one ending the
// association with the password message.
TEST_F(CertExchange, BkRekeyingStartsTheBkidMismatchRuleAgain) {
  full_association();
  auto wrong_bkid_request = [this] {
    ByteVec f = ae_.unicast_request(false);
    f[wai_at::kBody + wai_at::usk::kBkid] ^= 0x01;
    return f;
  };
  for (int i = 0; i < 3; ++i) deliver(wrong_bkid_request());
  EXPECT_TRUE(host_.msgs().empty());
  EXPECT_TRUE(host_.deauths().empty());
  ASSERT_FALSE(activate(0x01).empty());
  ASSERT_TRUE(ok_) << why_;
  respond();
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    deliver(wrong_bkid_request());
    EXPECT_EQ(host_.deauths().size(), i < 3 ? 0u : 1u);
  }
  ASSERT_EQ(host_.msgs().size(), 1u);
  EXPECT_EQ(host_.msgs()[0].text, "WPA: 4-Way Handshake failed - pre-shared key may be incorrect");
  EXPECT_TRUE(host_.has_log("Your Password is wrong !!!!"));
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_UNASSOC));
}

TEST_F(CertExchange, UskRekeyingAndMskRenewal) {
  full_association();
  const size_t keys = host_.set_keys().size();
  const size_t before = sent();
  // The argument true asks the test AE for a rekeying request, in contrast to the false used for a
  // first negotiation.
  deliver(ae_.unicast_request(true));
  ASSERT_EQ(sent(), before + 1);
  std::vector<ByteVec> answers = ae_.receive(last_sent());
  ASSERT_TRUE(ae_.errors().empty()) << ae_.errors().front();
  for (const ByteVec& f : answers) deliver(f);
  // Rekeying the USK ends in the state that awaits an announcement, not in FINISH; the multicast
  // renewal below leads back there.
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_USK_DONE));
  EXPECT_EQ(s_asue->usk_rekeyed, 1u);
  ASSERT_EQ(host_.set_keys().size(), keys + 1);
  // The index comes from the AE, since after a rekeying the current USKID need not be the 0 of the
  // first negotiation.
  EXPECT_EQ(host_.set_keys()[keys].key, ae_.unicast_key(ae_.uskid()));

  deliver(ae_.multicast_announce());
  ASSERT_EQ(sent(), before + 2);
  // check_multicast_response returns an empty string when it has nothing to object to.
  EXPECT_EQ(ae_.check_multicast_response(last_sent()), "");
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  ASSERT_EQ(host_.set_keys().size(), keys + 2);
  EXPECT_EQ(host_.set_keys()[keys + 1].key, ae_.msk());
}

TEST_F(CertExchange, BkRekeyingInUskDoneOnlyAfterUskRekeying) {
  full_association();
  deliver(ae_.unicast_request(true));
  for (const ByteVec& f : ae_.receive(last_sent())) deliver(f);
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_USK_DONE));
  // Cleared by hand to get USK_DONE as it is without a rekeying; the state alone does not tell the
  // two situations apart.
  s_asue->usk_rekeyed = 0;
  EXPECT_TRUE(activate(0x01).empty());  // state 5 without a USK rekeying: silently dropped
  s_asue->usk_rekeyed = 1;
  ASSERT_FALSE(activate(0x01).empty());
  ASSERT_TRUE(ok_) << why_;
  respond();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
}

TEST_F(CertExchange, ResponseInWrongState) {
  // Before any request: state 1, nothing to resend.
  AccessRequest none;
  // No request exists yet, so the fields the response is built from are filled in by hand; the
  // AE's frame is delivered in state 1 and must change nothing.
  none.nasue = ByteVec(32, 1);
  none.asue_key = wapi_genkey().pub;
  none.cert = creds().asu.user_cert;
  const size_t before = sent();
  deliver(ae_.build(5, asu_->response_body(none, {})));
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AL_ASSOC));

  // The same accepted response twice: the second arrives in state 3.
  activate();
  ASSERT_TRUE(ok_) << why_;
  // The body is kept apart from its frame because it is framed a second time further down.
  const ByteVec rsp_body = asu_->response_body(req_, {});
  const ByteVec rsp = ae_.build(5, rsp_body);
  deliver(rsp);
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
  const size_t after = sent();
  // The very same frame, number included. In state 3 nothing awaits an answer, so there is nothing
  // to send again.
  deliver(rsp);
  EXPECT_EQ(sent(), after);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));

  // In state 4 the failed response resends what that state awaits an
  // answer to: the unicast key negotiation response.
  ae_.set_bk(asu_->bk());
  deliver(ae_.unicast_request(false));
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_USK_RSP));
  const ByteVec unicast_response = last_sent();
  // Framed anew, because the unicast request has meanwhile been accepted under a higher packets_sc
  // than the one in rsp.
  deliver(ae_.build(5, rsp_body));
  // Two frames since after was taken: the unicast response and its resend.
  ASSERT_EQ(sent(), after + 2);
  EXPECT_EQ(last_sent(), unicast_response);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_USK_RSP));
  EXPECT_TRUE(host_.deauths().empty());
}

TEST_F(CertExchange, RequestRetryLimit) {
  const ByteVec request = activate();
  ASSERT_TRUE(ok_) << why_;
  const size_t base = sent();
  // Nothing may be sent during the first 30 ticks. The request goes out again at ticks 31 and 62,
  // and at 93 the station gives up, so it is sent three times in all.
  EXPECT_EQ(host_.tick_n(30), 30);
  EXPECT_EQ(sent(), base);
  ASSERT_TRUE(host_.tick());  // 31
  ASSERT_EQ(sent(), base + 1);
  // The repeat is byte for byte the first request, with the same nonce, key and packets_sc, so an
  // answer to either copy fits.
  EXPECT_EQ(last_sent(), request);
  EXPECT_EQ(host_.tick_n(31), 31);  // 62
  ASSERT_EQ(sent(), base + 2);
  EXPECT_EQ(last_sent(), request);
  EXPECT_TRUE(host_.deauths().empty());
  EXPECT_EQ(host_.tick_n(31), 31);  // 93
  EXPECT_EQ(sent(), base + 2);
  EXPECT_EQ(host_.deauths(), std::vector<int>{3});
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_UNASSOC));
  // A timer still pending after the deauthentication would fire into an association that has
  // ended.
  EXPECT_EQ(host_.pending(), 0u);
}

TEST_F(CertExchange, RequestTooLongIsNotSent) {
  activate();
  ASSERT_TRUE(ok_) << why_;
  const size_t before = sent();
  // Noted so that the test can show that a request given up on uses no sequence number.
  const uint16_t seq = s_asue->tx_seq;
  // Identities so long that the request would exceed its 2048 bytes.
  s_asue->ae_id.id_len = WAI_ID_MAX_LEN;
  // zel_eloop is global and outlives this test, so the real length is saved and put back right
  // after the call, before the checks.
  const uint16_t own_len = zel_eloop.asue_id.id_len;
  zel_eloop.asue_id.id_len = WAI_ID_MAX_LEN;
  // activate() left the station in AUTH_REQ. Setting the state back makes it visible that the
  // failed send does not move it forward.
  s_asue->wapi_state = WAPISM_AL_ASSOC;
  EXPECT_FALSE(quorv::wai::waigroup_cert_2_3_send(*s_asue, quorv::host::station()));
  zel_eloop.asue_id.id_len = own_len;
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(s_asue->tx_seq, seq);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AL_ASSOC));
}

// In certificate mode too, pre-authentication start (1) and STAKey
// request (2) are refused by the header check, and the exchange goes on.
TEST_F(CertExchange, PreauthStartAndStakeyRequestAreIgnored) {
  ASSERT_FALSE(activate().empty());
  ASSERT_TRUE(ok_) << why_;
  const size_t before = sent();
  for (uint8_t stype : {uint8_t{1}, uint8_t{2}}) {
    deliver(ae_.build(stype, ByteVec(40, 0x5a)));
    EXPECT_EQ(host_.count_log_exact("WPA: WAI frame stype(" + std::to_string(stype) + ") is wrong "), 1u);
  }
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
  finish_association();
}

// ---- the request that cannot be signed ----

// Hooks of the unsigned-request cases: a sign handler that fails, one that
// changes the station's identity while it signs, and a log slot that
// changes the AE's identity while the signed part is written. Each comes
// from a host that replaces the certificate object's handler or writes
// the exported context or identity while the library runs.
int failing_sign(const u8*, int, const u8*, int, u8*) { return 0; }
int (*g_real_sign)(const u8*, int, const u8*, int, u8*) = nullptr;
int sign_changing_identity(const u8* priv, int priv_len, const u8* data, int data_len, u8* sig) {
  zel_eloop.asue_id.id_len = static_cast<uint16_t>(zel_eloop.asue_id.id_len + 1);
  return g_real_sign(priv, priv_len, data, data_len, sig);
}
void (*g_real_log)(int, const char*, ...) = nullptr;
void log_changing_ae_identity(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const char* text = va_arg(ap, const char*);
  va_end(ap);
  if (std::string_view(text).find("cert_bin->data(") != std::string_view::npos && s_asue != nullptr) {
    s_asue->ae_id.id_len = static_cast<uint16_t>(s_asue->ae_id.id_len - 1);
  }
  g_real_log(level, "%s", text);
}

// Each way the request can fail to be signed (no private key, the
// signed part not as laid out, the handler failing, the frame not as laid
// out): "fail to sign data and will exit !!", nothing sent, nothing armed,
// the state as it was; the AE's repeated activation then goes through and
// the association completes.
TEST_F(CertExchange, UnsignedRequestIsNotSent) {
  struct Case {
    const char* name;
    std::function<void(cert_obj&, wapi_cb&)> spoil;
  };
  const Case cases[] = {
      {"no private key", [](cert_obj& o, wapi_cb&) { o.private_key = nullptr; }},
      {"signed part changed while written",
       [](cert_obj&, wapi_cb& cb) {
         g_real_log = cb.log;
         cb.log = log_changing_ae_identity;
       }},
      {"sign handler fails", [](cert_obj& o, wapi_cb&) { o.sign = failing_sign; }},
      {"frame changed while signed",
       [](cert_obj& o, wapi_cb&) {
         g_real_sign = o.sign;
         o.sign = sign_changing_identity;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cert_obj* obj = get_cert_obj(1);
    ASSERT_NE(obj, nullptr);
    wapi_cb* cb = host_.table();
    const cert_obj keep_obj = *obj;
    const wapi_cb keep_cb = *cb;
    const wai_id keep_id = zel_eloop.asue_id;
    host_.clear();
    c.spoil(*obj, *cb);
    EXPECT_TRUE(activate().empty());
    *obj = keep_obj;
    *cb = keep_cb;
    zel_eloop.asue_id = keep_id;
    EXPECT_EQ(host_.count_log_exact("fail to sign data and will exit !!\n"), 1u);
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AL_ASSOC));
    EXPECT_EQ(s_asue->timer->t, 0);
    EXPECT_EQ(s_asue->timer->len, 0);

    full_association();  // the AE repeats its activation
    wapi_set_msg(CONN_DISASSOC, kAeMac.data(), kStaMac.data(), nullptr, 0);
    associate();
  }
}

// ---- responses that fail a check ----

enum class Outcome { kResend, kDeauth };

// fields changes values before the body is built from them, body changes the finished bytes.
// Either may be null, and a row that uses both gets both edits.
struct BadResponse {
  const char* name;
  std::function<void(ResponseFields&)> fields;
  std::function<void(ByteVec&, const ResponseLayout&)> body;
  const char* log;  // a log line (or standard output line) it must produce
  // kResend: the station stays in AUTH_REQ and sends its request again. kDeauth: it reports the
  // failure, deauthenticates and leaves the association.
  Outcome outcome;
};

void flip(ByteVec& b, size_t at) { b.at(at) ^= 0x01; }

// cut_second_cert - cuts the result attribute after the second result
// byte; the signatures still sit at the end of the message.
void cut_second_cert(ByteVec& b, const ResponseLayout& l) {
  // The attribute starts with a type byte, and its length follows in two bytes, high byte first.
  const size_t attr_len = (size_t{b[l.result_attr + 1]} << 8) | b[l.result_attr + 2];
  const size_t cut = 4 + CertStation::creds().asu.user_cert.size();  // type, length, DER
  // The second certificate is the last thing in the result attribute, so it ends where the ASU
  // signature attribute starts. asu_sig_attr no longer fits the message after this, while
  // result_attr, which lies before the cut, still does.
  b.erase(b.begin() + static_cast<long>(l.asu_sig_attr - cut), b.begin() + static_cast<long>(l.asu_sig_attr));
  // Writes the shorter length back so that the attribute stays consistent and the missing
  // certificate is the fault found. With a certificate of 500 bytes the length drops by 504.
  b[l.result_attr + 1] = static_cast<uint8_t>((attr_len - cut) >> 8);
  b[l.result_attr + 2] = static_cast<uint8_t>(attr_len - cut);
}

const std::vector<BadResponse>& bad_responses() {
  static const std::vector<BadResponse> rows = {
      {"corrupted ASU signature", nullptr,
       [](ByteVec& b, const ResponseLayout& l) { flip(b, l.ae_sig_attr - 1); }, "asu_sign",
       Outcome::kResend},
      {"corrupted AE signature", nullptr, [](ByteVec& b, const ResponseLayout&) { flip(b, b.size() - 1); },
       "AE sign error!!!", Outcome::kResend},
      {"ASU algorithm block changed", nullptr,
       [](ByteVec& b, const ResponseLayout& l) {
         // type, length, signer identity (type, length, data), then the block
         const size_t id_len = (size_t{b[l.asu_sig_attr + 5]} << 8) | b[l.asu_sig_attr + 6];
         flip(b, l.asu_sig_attr + 7 + id_len + 3);
       },
       "AE sign error!!!", Outcome::kResend},
      {"zero ASU signature", [](ResponseFields&) {}, nullptr, "asu sign value is NULL", Outcome::kResend},
      {"zero AE signature", [](ResponseFields&) {}, nullptr, "ae sign value is NULL", Outcome::kResend},
      {"wrong echoed Nasue", [](ResponseFields& f) { f.nasue[5] ^= 1; }, nullptr, "WPA: not same Nasue!",
       Outcome::kResend},
      {"wrong Nae in the result", [](ResponseFields& f) { f.res_nae[0] ^= 1; }, nullptr,
       "WPA: not same Nae!", Outcome::kResend},
      {"wrong Nasue in the result", [](ResponseFields& f) { f.res_nasue[31] ^= 1; }, nullptr,
       "WPA: not same Nasue!", Outcome::kResend},
      {"changed AE identity", [](ResponseFields& f) { f.ae_id[f.ae_id.size() / 2] ^= 1; }, nullptr,
       "WPA: not same ae id!", Outcome::kResend},
      {"changed ASUE identity", [](ResponseFields& f) { f.asue_id.back() ^= 1; }, nullptr,
       "WPA: not same asue id!", Outcome::kResend},
      {"changed ASUE key", [](ResponseFields& f) { f.asue_key[10] ^= 1; }, nullptr,
       "WPA: not same asue key data!", Outcome::kResend},
      {"AE key off the curve", [](ResponseFields& f) { f.ae_key[48] ^= 1; }, nullptr,
       "asue_certauthbk_derivation ECHD fail", Outcome::kResend},
      {"AE key compressed form byte", [](ResponseFields& f) { f.ae_key[0] = 0x02; }, nullptr,
       "asue_certauthbk_derivation ECHD fail", Outcome::kResend},
      {"AE key of 48 bytes", [](ResponseFields& f) { f.ae_key.pop_back(); }, nullptr,
       "asue_certauthbk_derivation ECHD fail", Outcome::kResend},
      {"flag with bit 0", [](ResponseFields& f) { f.flag = 0x09; }, nullptr, "WPA: not same flag bit 0,1!",
       Outcome::kResend},
      {"flag without bit 3", [](ResponseFields& f) { f.flag = 0x00; }, nullptr,
       "WPA: force verify flag is error", Outcome::kResend},
      {"result attribute type 3", [](ResponseFields& f) { f.result_type = 3; }, nullptr,
       "cert result flag is not 2!", Outcome::kResend},
      {"ASU signature type 2", [](ResponseFields& f) { f.asu_sig_type = 2; }, nullptr,
       "asu sign flag is not 1", Outcome::kResend},
      {"AE signature type 2", [](ResponseFields& f) { f.ae_sig_type = 2; }, nullptr,
       "AE sign flag is not 1", Outcome::kResend},
      {"short: 66 bytes", nullptr, [](ByteVec& b, const ResponseLayout&) { b.resize(66); },
       "WPA: WAI frame payload too short", Outcome::kResend},
      {"lying result length", nullptr,
       [](ByteVec& b, const ResponseLayout& l) { b.at(l.result_attr + 1) = 0xff; },
       "WPA: WAI frame payload too short", Outcome::kResend},
      {"ASU signature shorter than its value", nullptr,
       [](ByteVec& b, const ResponseLayout& l) {
         b.at(l.asu_sig_attr + 1) = 0;
         b.at(l.asu_sig_attr + 2) = 47;
       },
       "WPA: WAI frame payload too short waigroup_cert_3_3", Outcome::kResend},
      {"bytes after the AE signature", nullptr, [](ByteVec& b, const ResponseLayout&) { b.push_back(0); },
       "WPA: WAI frame payload too short (len=", Outcome::kResend},
      {"verdict on another AE certificate", [](ResponseFields& f) { f.cert1 = CertStation::creds().asu.user_cert; },
       nullptr, "WPA: not same ae cert in the certificate verification result", Outcome::kResend},
      {"verdict on another station certificate", [](ResponseFields& f) { f.cert2 = CertStation::creds().asu.ae_cert; },
       nullptr, "WPA: not same asue cert in the certificate verification result", Outcome::kResend},
      {"second certificate type 2", [](ResponseFields& f) { f.cert2_type = 2; }, nullptr,
       "WPA: not same asue cert in the certificate verification result", Outcome::kResend},
      {"result without the second certificate", nullptr, cut_second_cert,
       "WPA: WAI frame payload too short", Outcome::kResend},
      {"wrong Nae, result without the second certificate",  // the nonces come first
       [](ResponseFields& f) { f.res_nae[0] ^= 1; }, cut_second_cert, "WPA: not same Nae!",
       Outcome::kResend},
      {"access result 1", [](ResponseFields& f) { f.access_result = 1; }, nullptr,
       "WPA: AP or STA's certificate is not valid !", Outcome::kDeauth},
      {"AE certificate invalid", [](ResponseFields& f) { f.result1 = 1; }, nullptr,
       "AE cert result is not ok!", Outcome::kDeauth},
      {"station certificate invalid", [](ResponseFields& f) { f.result2 = 1; }, nullptr,
       "ASUE cert result is not ok!", Outcome::kDeauth},
      // Not signed results: a malformed response is anyone's.
      {"no ASUE key data", [](ResponseFields& f) { f.asue_key.clear(); }, nullptr,
       "WPA: WAI frame payload too short", Outcome::kResend},
      // Verdicts that the signatures do not back: each is the word of a
      // stranger, who has seen the station's challenge in its request.
      {"access result 1, AE signature broken", [](ResponseFields& f) { f.access_result = 1; },
       [](ByteVec& b, const ResponseLayout&) { flip(b, b.size() - 1); }, "AE sign error!!!",
       Outcome::kResend},
      {"access result 1, both signatures broken", [](ResponseFields& f) { f.access_result = 1; },
       [](ByteVec& b, const ResponseLayout& l) {
         flip(b, l.ae_sig_attr - 1);
         flip(b, b.size() - 1);
       },
       "ASU sign error!!!", Outcome::kResend},
      {"AE certificate invalid, AE signature broken", [](ResponseFields& f) { f.result1 = 1; },
       [](ByteVec& b, const ResponseLayout&) { flip(b, b.size() - 1); }, "AE sign error!!!",
       Outcome::kResend},
      {"station certificate invalid, AE signature broken", [](ResponseFields& f) { f.result2 = 1; },
       [](ByteVec& b, const ResponseLayout&) { flip(b, b.size() - 1); }, "AE sign error!!!",
       Outcome::kResend},
      {"station certificate invalid, ASU signature broken", [](ResponseFields& f) { f.result2 = 1; },
       [](ByteVec& b, const ResponseLayout& l) { flip(b, l.ae_sig_attr - 1); }, "ASU sign error!!!",
       Outcome::kResend},
      {"access result 1, no ASUE key data", [](ResponseFields& f) {
         f.access_result = 1;
         f.asue_key.clear();
       },
       nullptr, "WPA: WAI frame payload too short", Outcome::kResend},
  };
  return rows;
}

TEST_F(CertExchange, BadResponses) {
  for (const BadResponse& row : bad_responses()) {
    SCOPED_TRACE(row.name);
    associate();
    const ByteVec request = activate();
    ASSERT_TRUE(ok_) << why_;
    host_.clear();

    ResponseOptions opt;
    opt.edit_fields = row.fields;
    if (row.body) {
      opt.edit_body = [&](ByteVec& b) { row.body(b, asu_->last_layout()); };
    }
    opt.zero_asu_sig = std::string(row.name) == "zero ASU signature";
    opt.zero_ae_sig = std::string(row.name) == "zero AE signature";
    const ByteVec nae_before = bytes_of(s_asue->nae, sizeof s_asue->nae);
    const ByteVec ae_key_before =
        bytes_of(reinterpret_cast<const uint8_t*>(&s_asue->ae_key_data), sizeof s_asue->ae_key_data);
    testing::internal::CaptureStdout();
    respond(opt);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(host_.has_log(row.log) || out.find(row.log) != std::string::npos) << out;
    // The AE's challenge and temporary key reach the context only from a
    // response that was taken: signatures verified and the ECDH done.
    EXPECT_EQ(bytes_of(s_asue->nae, sizeof s_asue->nae), nae_before);
    EXPECT_EQ(bytes_of(reinterpret_cast<const uint8_t*>(&s_asue->ae_key_data),
                       sizeof s_asue->ae_key_data),
              ae_key_before);

    if (row.outcome == Outcome::kResend) {
      EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
      ASSERT_EQ(host_.frames().size(), 1u);
      EXPECT_EQ(host_.frames()[0], request);
      EXPECT_TRUE(host_.msgs().empty());
      // A correct answer to the same request still completes the exchange.
      respond();
      EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
      EXPECT_EQ(bytes_of(s_asue->sa->bk, 16), asu_->bk());
    } else {
      ASSERT_EQ(host_.msgs().size(), 1u);
      EXPECT_EQ(host_.msgs()[0].text, "CTRL-EVENT-EAP-FAILURE EAP authentication failed");
      EXPECT_EQ(host_.deauths(), std::vector<int>{3});
      EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_UNASSOC));
      EXPECT_TRUE(host_.frames().empty());
      // A new association authenticates normally.
      associate();
      activate();
      ASSERT_TRUE(ok_) << why_;
      respond();
      EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
    }
  }
}

// A third endpoint on the segment sends genuine AE frames again under a
// raised packets_sc, or a forged failure: the AE is not locked out and is
// not refused, and its BK rekeying then completes.
TEST_F(CertExchange, RaisedCopiesAndForgedFailuresDoNotLockTheAeOut) {
  const auto with_seq = [](ByteVec f, uint16_t seq) {
    f.at(8) = static_cast<uint8_t>(seq >> 8);
    f.at(9) = static_cast<uint8_t>(seq);
    return f;
  };
  constexpr uint16_t kRaised = 0xffff;
  struct Case {
    const char* name;
    // Starts the exchange and attacks; afterwards the AE's own frames
    // complete it.
    std::function<void()> attack;
  };
  const Case cases[] = {
      {"activation answered, sent again at 0xffff",
       [&] {
         const ByteVec activation = ae_.build(3, asu_->activation_body(0));
         deliver(activation);
         const size_t sent_before = sent();
         deliver(with_seq(activation, kRaised));
         // A repeat: answered with a new request, which the AE answers.
         ASSERT_EQ(sent(), sent_before + 1);
         (void)ae_.receive(last_sent());
         ASSERT_TRUE(asu_->parse_request(last_sent(), req_, &why_)) << why_;
         finish_association();
       }},
      {"response raced by a copy at 0xffff",
       [&] {
         ASSERT_FALSE(activate().empty());
         const ByteVec response = ae_.build(5, asu_->response_body(req_, {}));
         deliver(with_seq(response, kRaised));
         ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
         deliver(response);
         asu_->accept();
         run_keys();
       }},
      {"forged failure at 0xffff: access result 1, signatures that do not verify",
       [&] {
         ASSERT_FALSE(activate().empty());
         const ByteVec request = last_sent();
         // The forger echoes the challenge it read in the request.
         ResponseOptions forged;
         forged.edit_fields = [](ResponseFields& f) { f.access_result = 1; };
         forged.edit_body = [&](ByteVec& b) {
           flip(b, asu_->last_layout().ae_sig_attr - 1);
           flip(b, b.size() - 1);
         };
         testing::internal::CaptureStdout();
         deliver(wai_frame(5, kRaised, asu_->response_body(req_, forged)));
         EXPECT_NE(testing::internal::GetCapturedStdout().find("ASU sign error!!!"), std::string::npos);
         EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
         EXPECT_EQ(last_sent(), request);  // the request again, nothing else
         EXPECT_TRUE(host_.msgs().empty());
         EXPECT_TRUE(host_.deauths().empty());
         EXPECT_FALSE(host_.has_log("WPA: AP or STA's certificate is not valid !"));
         (void)ae_.receive(last_sent());
         finish_association();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    associate();
    host_.clear();
    c.attack();
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
    full_association(wai::kFlagBkRekeying);
    EXPECT_FALSE(host_.has_log("WPA: WAI frame packets_sc(")) << host_.log_text();
    EXPECT_TRUE(host_.deauths().empty());
    EXPECT_TRUE(host_.msgs().empty());
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  }
}

TEST_F(CertExchange, AeIdentityMismatchDumpsStoredLength) {
  activate();
  ASSERT_TRUE(ok_) << why_;
  host_.clear();
  ResponseOptions opt;
  // Makes the received identity one byte longer than the stored one, so the dumped length shows
  // which of the two was used. With 60 bytes stored, both dumps must say 64 and not 65.
  opt.edit_fields = [](ResponseFields& f) { f.ae_id.push_back(0x30); };
  respond(opt);
  EXPECT_TRUE(host_.has_log("WPA: not same ae id!"));
  // Both dumps: type, length and data over the stored identity's length.
  const std::string len = "(len=" + std::to_string(4 + asu_->ae_identity().size()) + ",";
  EXPECT_TRUE(host_.has_log("\nae_id" + len));
  EXPECT_TRUE(host_.has_log("\nwpa_s->ae_id" + len));
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
}

// ---- activations that are dropped ----

struct ActivationFields {
  uint8_t flag = 0;
  // An activation with flag 0 is accepted with this value, as SmallestActivation shows, so any 32
  // bytes do for a first exchange.
  ByteVec auth_id = ByteVec(32, 7);
  uint16_t asu_type = 1;
  ByteVec asu_id;
  // A value of 0 or more is written in place of the true size and the data stays as it is;
  // cert_len works the same way.
  int asu_len = -1;  // the length field, when it lies
  uint16_t cert_type = 1;
  ByteVec cert;
  int cert_len = -1;
  uint8_t ecdh_type = 1;
  ByteVec ecdh = wapi_curve_oid();
  ByteVec trailer;
};

// Puts the fields in their order on the wire. The identity and the certificate have a two-byte
// type, the ECDH parameter a one-byte type, and all three a two-byte length.
ByteVec encode(const ActivationFields& a) {
  ByteVec b;
  auto u16 = [&](size_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  b.push_back(a.flag);
  b.insert(b.end(), a.auth_id.begin(), a.auth_id.end());
  u16(a.asu_type);
  u16(a.asu_len >= 0 ? static_cast<size_t>(a.asu_len) : a.asu_id.size());
  b.insert(b.end(), a.asu_id.begin(), a.asu_id.end());
  u16(a.cert_type);
  u16(a.cert_len >= 0 ? static_cast<size_t>(a.cert_len) : a.cert.size());
  b.insert(b.end(), a.cert.begin(), a.cert.end());
  b.push_back(a.ecdh_type);
  u16(a.ecdh.size());
  b.insert(b.end(), a.ecdh.begin(), a.ecdh.end());
  b.insert(b.end(), a.trailer.begin(), a.trailer.end());
  return b;
}

// edit works on the fields before encoding, body on the encoded bytes; a row may leave either
// null.
struct BadActivation {
  const char* name;
  std::function<void(ActivationFields&)> edit;
  std::function<void(ByteVec&)> body;
  const char* log;  // nullptr: dropped silently
};

TEST_F(CertExchange, BadActivations) {
  // The ECDH parameter at the end takes 14 bytes: type 1, length 2, data 11. A certificate length
  // that is 20 too large therefore runs past the end, and the byte 12 from the end is the low byte
  // of the parameter's length, which one row raises from 11 to 12.
  const std::vector<BadActivation> rows = {
      {"43 bytes", nullptr, [](ByteVec& b) { b.resize(43); }, "WPA: WAI frame payload too short"},
      {"ASU identity type 2", [](ActivationFields& a) { a.asu_type = 2; }, nullptr,
       "WPA: AE_ASUE_ID type is not support"},
      {"ASU identity length lies", [](ActivationFields& a) { a.asu_len = 3000; }, nullptr,
       "WPA: WAI frame payload too short"},
      {"ASU identity above 1000 bytes", [](ActivationFields& a) { a.asu_id.assign(1001, 0x30); }, nullptr,
       "WPA: WAI frame payload too short"},
      {"certificate length lies", [](ActivationFields& a) { a.cert_len = static_cast<int>(a.cert.size()) + 20; },
       nullptr, "WPA: WAI frame payload too short"},
      {"certificate type 2", [](ActivationFields& a) { a.cert_type = 2; }, nullptr,
       "WPA: AE_CERT type is not support"},
      {"certificate into the ECDH header",  // too short before its type is looked at
       [](ActivationFields& a) {
         a.cert_type = 2;
         // Takes 12 of the 14 bytes after the certificate and leaves 2, fewer than the 3-byte ECDH
         // header. The wrong type set above must not be what gets logged.
         a.cert_len = static_cast<int>(a.cert.size()) + 12;
       },
       nullptr, "WPA: WAI frame payload too short"},
      {"certificate garbage", [](ActivationFields& a) { a.cert.assign(40, 0x55); }, nullptr, nullptr},
      {"ECDH parameter type 2", [](ActivationFields& a) { a.ecdh_type = 2; }, nullptr,
       "WPA: ECDH para is error"},
      {"another curve", [](ActivationFields& a) { a.ecdh.back() = 0x02; }, nullptr, "WPA: ECDH para is error"},
      {"ECDH parameter length lies", nullptr, [](ByteVec& b) { b[b.size() - 12] = 12; },
       "WPA: WAI frame payload too short"},
      {"one byte after the parameter", [](ActivationFields& a) { a.trailer = {0}; }, nullptr, nullptr},
      {"BK rekeying in state 1", [](ActivationFields& a) { a.flag = 1; }, nullptr, nullptr},
  };
  for (const BadActivation& row : rows) {
    SCOPED_TRACE(row.name);
    associate();
    host_.clear();
    ActivationFields a;
    a.asu_id = asu_->asu_identity();
    a.cert = creds().asu.ae_cert;
    // Runs after the correct identity and certificate are in place, since some edits compute their
    // false length from the certificate's size.
    if (row.edit) row.edit(a);
    ByteVec body = encode(a);
    if (row.body) row.body(body);
    // Subtype 3 is the activation; the responses in this file are built with subtype 5.
    deliver(ae_.build(3, body));
    EXPECT_TRUE(host_.frames().empty());
    // A dropped activation must leave the state as association set it, or the correct one below
    // would not be taken.
    EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AL_ASSOC));
    if (row.log) {
      EXPECT_TRUE(host_.has_log(row.log));
    }
    // The next correct activation is answered.
    ASSERT_FALSE(activate().empty());
    EXPECT_TRUE(ok_) << why_;
  }
}

TEST_F(CertExchange, SmallestActivation) {
  ActivationFields a;
  a.cert = creds().asu.ae_cert;  // empty ASU identity
  const ByteVec body = encode(a);
  // 55 is the sum of flag 1, identifier 32, an identity header of 4 with no data, a certificate
  // header of 4 and the ECDH parameter of 14.
  EXPECT_EQ(body.size(), 55 + a.cert.size());
  deliver(ae_.build(3, body));
  // An empty ASU identity is accepted: the length 0 is valid and the certificate follows directly.
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_REQ));
}

}  // namespace
}  // namespace quorv::test
