// SPDX-License-Identifier: BSD-3-Clause
// fixes_test.cc - a failed allocation at the points where a handler used
// to change the context before it had what it needed: the AE's retry must
// find the station as it was, and the exchange completes.
#include <gtest/gtest.h>

#include <cstring>

#include "cert/quorv_cert.h"
#include "creds.h"
#include "base/alloc_faults.h"
#include "runner.h"
#include "session.h"

namespace quorv::test {
namespace {

const Mac kAe = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
const Mac kSta = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};

class FailedAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.init(), 0);
    ASSERT_EQ(set_psk_user("correct horse battery"), 0);
  }
  void TearDown() override {
    alloc_faults_disarm();
    host_.exit();
  }
  RecordingHost host_;
  TestAe ae_{kAe, kSta, psk_bytes()};
  static ByteVec psk_bytes() {
    const char* p = "correct horse battery";
    return ByteVec(p, p + std::strlen(p));
  }
};

// The one allocation of an MSK renewal (the response buffer), and the two
// of a USK rekeying (the derivation text, the response buffer): each fails
// once, the AE repeats its message, and the exchange completes with the
// AE's keys in the driver.
TEST_F(FailedAllocation, RenewalAndRekeyingCompleteAfterTheAeRepeats) {
  struct Case {
    const char* name;
    Exchange exchange;
    uint64_t nth;
  };
  const Case cases[] = {
      {"MSK renewal, response buffer", Exchange::kMskRenewal, 1},
      {"USK rekeying, derivation text", Exchange::kUskRekey, 1},
      {"USK rekeying, response buffer", Exchange::kUskRekey, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Runner r(host_, ae_, nullptr);
    ASSERT_EQ(r.run({Exchange::kAssociation}).end, End::kCompleted);
    const size_t keys = host_.set_keys().size();
    alloc_faults_arm(c.nth, false);
    const RunResult res = r.run({c.exchange});
    EXPECT_EQ(alloc_faults_failed(), 1u);
    alloc_faults_disarm();
    EXPECT_EQ(res.end, End::kCompleted) << end_name(res.end);
    for (const std::string& v : r.violations()) ADD_FAILURE() << v;
    EXPECT_TRUE(ae_.errors().empty()) << ae_.errors().front();
    ASSERT_EQ(host_.set_keys().size(), keys + 1);
    if (c.exchange == Exchange::kMskRenewal) {
      EXPECT_EQ(host_.set_keys().back().key, ae_.msk());
      EXPECT_EQ(ByteVec(s_asue->sa->msk, s_asue->sa->msk + 32), ae_.msk());
    } else {
      EXPECT_EQ(host_.set_keys().back().key, ae_.unicast_key(ae_.uskid()));
      EXPECT_EQ(s_asue->sa->uskid, ae_.uskid());
    }
    wapi_set_msg(CONN_DISASSOC, kAe.data(), kSta.data(), nullptr, 0);
  }
}

// The first fragment of a frame whose reassembly meets a failed
// allocation (the record, then its buffer): the fragment is dropped,
// nothing is left pending or behind, the later fragments find nothing to
// continue, and the AE's repetition of the whole frame completes the
// association.
TEST(FailedAllocationInReassembly, FragmentIsDroppedAndTheRepeatCompletes) {
  for (const uint64_t nth : {uint64_t{1}, uint64_t{2}}) {
    SCOPED_TRACE(nth == 1 ? "the record" : "the buffer");
    const int64_t live = alloc_faults_live();
    {
      Session s;
      s.associate();
      const std::vector<ByteVec> frags = fragment_frame(s.ae.unicast_request(false), 30);
      ASSERT_GE(frags.size(), 3u);
      alloc_faults_arm(nth, false);
      s.deliver(frags[0]);
      EXPECT_EQ(alloc_faults_calls(), 2u);
      EXPECT_EQ(alloc_faults_failed(), 1u);
      alloc_faults_disarm();
      EXPECT_EQ(s_asue->defrag, nullptr);
      for (size_t i = 1; i < frags.size(); ++i) s.deliver(frags[i]);
      EXPECT_EQ(s_asue->defrag, nullptr);
      EXPECT_TRUE(s.host.frames().empty());
      EXPECT_EQ(s.state(), WAPISM_AL_ASSOC);

      for (const ByteVec& f : frags) s.deliver(f);  // the AE repeats its request
      s.run();
      EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
      EXPECT_EQ(s.state(), WAPISM_FINISH);
      ASSERT_EQ(s.host.set_keys().size(), 2u);
      EXPECT_EQ(s.host.set_keys()[0].key, s.ae.unicast_key(0));
      s.disassociate();
    }
    EXPECT_EQ(alloc_faults_live(), live - 1) << "blocks left behind";
  }
}

// wapi_lib_init with its second allocation failing (the certificate
// object's record, taken by X509_init): -1, nothing left behind, and a
// later initialisation succeeds with certificate mode working.
TEST(FailedInit, CertificateObjectRegistrationFailureFailsTheInit) {
  RecordingHost host;
  const int64_t live = alloc_faults_live();
  wapi_cb* cb = host.make_table();
  alloc_faults_arm(2, false);
  EXPECT_EQ(wapi_lib_init(cb), -1);
  EXPECT_EQ(alloc_faults_failed(), 1u);
  alloc_faults_disarm();
  EXPECT_EQ(s_asue, nullptr);
  EXPECT_EQ(get_cert_obj(1), nullptr);
  EXPECT_EQ(alloc_faults_live(), live) << "the context is released";
  std::free(cb);  // refused: the table is still the host's
  ASSERT_EQ(host.init(), 0);
  EXPECT_EQ(set_cert_user(), 0);
  EXPECT_EQ(zel_eloop.cert_loaded, 1u);
  host.exit();
}

// The AE's public key through a handler of its own: the library then reads
// it into a buffer from the handler, as for any object but the built-in
// X.509 one.
x509_pubkey* pubkey_through_handler(const wai_cert* cert) { return zel_x509_get_pubkey(cert); }

// A genuine access authentication response whose handling meets a failed
// allocation: the failure is logged as one and the request is resent;
// never is the AE's signature called bad. With the built-in X.509 object
// the response allocates nothing at all.
TEST(FailedAllocationInResponse, IsNeverReportedAsABadSignature) {
  for (const bool own_handler : {false, true}) {
    SCOPED_TRACE(own_handler ? "the key through a handler of its own" : "the built-in object");
    uint64_t total = 0;
    bool logged_malloc = false;
    for (uint64_t nth = 0; nth == 0 || nth <= total; ++nth) {
      SCOPED_TRACE(nth);
      RecordingHost host;
      ASSERT_EQ(host.init(), 0);
      wapi_set_log_level(2);
      ASSERT_EQ(set_cert_user(), 0);
      cert_obj* obj = get_cert_obj(1);
      ASSERT_NE(obj, nullptr);
      x509_pubkey* (*const builtin)(const wai_cert*) = obj->get_public_key;
      if (own_handler) obj->get_public_key = pubkey_through_handler;
      TestAe ae(kAe, kSta, ByteVec(16, 0));
      TestAsu asu(fault_creds().asu);
      const ByteVec ie = expected_asue_ie(false);
      wapi_set_msg(CONN_ASSOC, kAe.data(), kSta.data(), ie.data(), static_cast<u8>(ie.size()));
      const ByteVec act = ae.build(3, asu.activation_body(0));
      wapi_set_rx_wai(act.data(), static_cast<int>(act.size()));
      ASSERT_EQ(host.frames().size(), 1u);
      AccessRequest req;
      std::string why;
      ASSERT_TRUE(asu.parse_request(host.frames()[0], req, &why)) << why;
      const ByteVec rsp = ae.build(5, asu.response_body(req, {}));

      host.clear();
      alloc_faults_arm(nth, false);
      testing::internal::CaptureStdout();
      wapi_set_rx_wai(rsp.data(), static_cast<int>(rsp.size()));
      const std::string out = testing::internal::GetCapturedStdout();
      const uint64_t calls = alloc_faults_calls();
      alloc_faults_disarm();
      if (nth == 0) {
        total = calls;
        if (own_handler) {
          EXPECT_GT(total, 0u);
        } else {
          EXPECT_EQ(total, 0u);
        }
        EXPECT_EQ(s_asue->wapi_state, static_cast<uint32_t>(WAPISM_AUTH_OK));
      } else {
        EXPECT_EQ(out.find("sign error"), std::string::npos) << out;
        if (s_asue->wapi_state != WAPISM_AUTH_OK) {
          EXPECT_EQ(host.frames().size(), 1u) << "the request is resent";
        }
        logged_malloc = logged_malloc || host.has_log("WPA: malloc failure");
      }
      obj->get_public_key = builtin;
      wapi_set_log_level(3);
      host.exit();
    }
    if (own_handler) EXPECT_TRUE(logged_malloc) << "the AE's public key was read into a buffer";
  }
}

}  // namespace
}  // namespace quorv::test
