// SPDX-License-Identifier: BSD-3-Clause
// cert_obj_test.cc - the certificate object and its registry, the ECC
// handlers (against OpenSSL-based ECDSA of the test PKI), and WAI
// identities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cert/quorv_cert.h"
#include "cert_test_util.h"
#include "test_host.h"
#include "wapi_pki.h"

namespace {

using cert_test::Bytes;
using cert_test::wai_cert_of;

// Fixture that runs each test between host_.init() and host_.exit(). The registry and zel_eloop
// are process-wide, so a test that changes them by hand has to put them back itself.
class CertObj : public ::testing::Test {
 protected:
  void SetUp() override {
    // Level 0 lets the level 2 lines through, which RegistryMisuse looks for; TearDown sets 3 so
    // that later tests don't run with everything logged.
    wapi_set_log_level(0);
    ASSERT_EQ(host_.init(), 0);
    // Drops what init() logged, so a test finds only lines its own calls caused.
    host_.clear();
  }
  void TearDown() override {
    host_.exit();
    wapi_set_log_level(3);
  }
  // Matches the whole text, newline included, and gives the first such line or null. The pointer
  // leads into the host's log, so read it before the next host_.clear() or logging call.
  const quorv::test::LogLine* find(const std::string& text) const {
    for (const auto& l : host_.logs()) {
      if (l.text == text) return &l;
    }
    return nullptr;
  }
  quorv::test::RecordingHost host_;
};

TEST_F(CertObj, Registry) {
  cert_obj* obj = get_cert_obj(1);
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->name, "x509v3");
  EXPECT_EQ(obj->cert_index, 1);
  EXPECT_EQ(zel_eloop.cert_index, 1);
  EXPECT_EQ(obj->get_public_key, &zel_x509_get_pubkey);
  EXPECT_EQ(obj->get_subject_name, &zel_x509_get_subject_name);
  EXPECT_EQ(obj->get_issuer_name, &zel_x509_get_issuer_name);
  EXPECT_EQ(obj->get_serial_number, &zel_x509_get_serial_number);
  EXPECT_EQ(obj->verify_key, &x509_ecc_verify_key);
  EXPECT_EQ(obj->sign, &x509_ecc_sign);
  EXPECT_EQ(obj->verify, &x509_ecc_verify);
  ASSERT_NE(obj->cert_bin, nullptr);
  // Registration supplies the cert_bin holder but no data; the data appears only once credentials
  // are loaded.
  EXPECT_EQ(obj->cert_bin->data, nullptr);
  // Empty slots (0, 2, 3) and an index far outside the table (0xFFFF) give the same answer, null.
  EXPECT_EQ(get_cert_obj(0), nullptr);
  EXPECT_EQ(get_cert_obj(2), nullptr);
  EXPECT_EQ(get_cert_obj(3), nullptr);
  EXPECT_EQ(get_cert_obj(0xFFFF), nullptr);

  // Registering it again changes nothing (and leaks nothing).
  cert_bin_data* bin = obj->cert_bin;
  // An unchanged cert_bin pointer shows that the second registration did not put a new holder in
  // place of the first.
  cert_obj_register(obj);
  EXPECT_EQ(obj->cert_bin, bin);
  EXPECT_EQ(get_cert_obj(1), obj);

  // Exit empties slot 1, and the next init puts the same object back, so the object outlives its
  // registration. The second init also gives TearDown's exit() something to close.
  host_.exit();
  EXPECT_EQ(get_cert_obj(1), nullptr);
  ASSERT_EQ(host_.init(), 0);
  EXPECT_EQ(get_cert_obj(1), obj);
}

TEST_F(CertObj, RegistryMisuse) {
  cert_obj bad{};
  bad.name = "bad";
  bad.cert_index = 5;
  cert_obj_register(&bad);
  const auto* l = find("cert_obj_register: certificate bad has an invalid cert_index 5\n");
  ASSERT_NE(l, nullptr);
  // The two calls word the same fault alike but log it at different levels: 2 when registering, 5
  // when unregistering.
  EXPECT_EQ(l->level, 2);
  cert_obj_unregister(&bad);
  l = find("cert_obj_unregister: certificate bad has an invalid cert_index 5\n");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->level, 5);
  EXPECT_EQ(bad.cert_bin, nullptr);

  // Another object for the taken slot 1.
  cert_obj other{};
  other.name = "other";
  other.cert_index = 1;
  host_.clear();
  cert_obj_register(&other);
  l = find("cert_obj_register: certificate object other registered with a different template\n");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->level, 2);
  cert_obj_unregister(&other);
  l = find("cert_obj_unregister: certificate object other registered with a different template\n");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->level, 5);
  // Only the fixed start of these lines is looked for, because the addresses after it differ from
  // run to run.
  EXPECT_TRUE(host_.has_log("cert_obj address \t"));
  EXPECT_TRUE(host_.has_log("obj address \t\t"));
  // Neither refused call may disturb the slot's owner: slot 1 does not hold the newcomer, and the
  // newcomer got no cert_bin.
  EXPECT_NE(get_cert_obj(1), &other);
  EXPECT_EQ(other.cert_bin, nullptr);

  // Slot 3 may be unregistered (it is always empty).
  other.cert_index = 3;
  host_.clear();
  cert_obj_unregister(&other);
  EXPECT_TRUE(host_.logs().empty());

  // An object of its own in slot 2 comes and goes.
  other.cert_index = 2;
  cert_obj_register(&other);
  EXPECT_EQ(get_cert_obj(2), &other);
  // Registering also moves zel_eloop.cert_index to the slot just filled, here from 1 to 2.
  EXPECT_EQ(zel_eloop.cert_index, 2);
  cert_obj_unregister(&other);
  EXPECT_EQ(get_cert_obj(2), nullptr);
  EXPECT_EQ(other.cert_bin, nullptr);
  // Unregistering is not relied on to restore the index; it is set back by hand because zel_eloop
  // outlives this test.
  zel_eloop.cert_index = 1;
}

// Signing and verifying are each checked against OpenSSL rather than against each other, since a
// mistake shared by both would cancel out in a round trip.
TEST_F(CertObj, SignAndVerify) {
  const auto key = wapi_pki::generate_key();
  const Bytes msg = {'m', 'e', 's', 's', 'a', 'g', 'e'};
  // x509_ecc_sign takes no output size, so the caller must provide all 48 bytes (r and s, 24
  // each).
  Bytes sig(48);
  ASSERT_EQ(x509_ecc_sign(key.priv.data(), 24, msg.data(), static_cast<int>(msg.size()), sig.data()), 48);
  EXPECT_TRUE(wapi_pki::verify(key.pub, msg, sig));  // OpenSSL-based oracle

  const Bytes theirs = *wapi_pki::sign(key, msg);
  EXPECT_EQ(x509_ecc_verify(key.pub.data(), 49, msg.data(), static_cast<int>(msg.size()), theirs.data(), 48), 1);
  Bytes changed = theirs;
  // Byte 30 lies in s, which occupies bytes 24 to 47; one flipped bit there must be enough to
  // fail.
  changed[30] ^= 0x04;
  EXPECT_EQ(x509_ecc_verify(key.pub.data(), 49, msg.data(), static_cast<int>(msg.size()), changed.data(), 48), 0);

  // Refusals.
  EXPECT_EQ(x509_ecc_sign(key.priv.data(), 24, msg.data(), 0, sig.data()), 0);
  EXPECT_EQ(x509_ecc_sign(nullptr, 24, msg.data(), 7, sig.data()), 0);
  EXPECT_EQ(x509_ecc_sign(key.priv.data(), 23, msg.data(), 7, sig.data()), 0);
  EXPECT_EQ(x509_ecc_verify(key.pub.data(), 49, msg.data(), 7, theirs.data(), 0), 0);
  EXPECT_EQ(x509_ecc_verify(key.pub.data(), 48, msg.data(), 7, theirs.data(), 48), 0);
  EXPECT_EQ(x509_ecc_verify(nullptr, 49, msg.data(), 7, theirs.data(), 48), 0);
}

TEST_F(CertObj, VerifyKey) {
  const auto a = wapi_pki::generate_key();
  const auto b = wapi_pki::generate_key();
  // The mismatch message goes to stdout and not to the host's log, hence the capture. Each capture
  // is collected before the next starts, as gtest allows only one at a time.
  testing::internal::CaptureStdout();
  EXPECT_GT(x509_ecc_verify_key(a.pub.data(), 49, a.priv.data(), 24), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(x509_ecc_verify_key(b.pub.data(), 49, a.priv.data(), 24), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ecc192_verify call fail \n");
  EXPECT_EQ(x509_ecc_verify_key(a.pub.data(), 0, a.priv.data(), 24), 0);
  EXPECT_EQ(x509_ecc_verify_key(a.pub.data(), 49, nullptr, 24), 0);
  EXPECT_EQ(x509_ecc_verify_key(nullptr, 49, a.priv.data(), 24), 0);
}

TEST_F(CertObj, Identity) {
  const auto asu = *wapi_pki::make_asu();
  const auto user = *wapi_pki::issue(asu);
  const auto wc = wai_cert_of(user.der);
  const auto oracle = cert_test::openssl_view(user.der);
  // The identity is the subject, issuer and serial number joined in that order, each a whole DER
  // element with its tag and length.
  Bytes expect = oracle.subject;
  expect.insert(expect.end(), oracle.issuer.begin(), oracle.issuer.end());
  expect.insert(expect.end(), oracle.serial.begin(), oracle.serial.end());

  wai_id id;
  // A non-zero fill makes sure that the type and length checked below were written by the call.
  std::memset(&id, 0xAB, sizeof(id));
  ASSERT_EQ(zel_wai_fixdata_id_by_ident(wc.get(), &id, 1), 0);
  EXPECT_EQ(id.id_type, 1);
  // Fatal on mismatch, because the next line reads id_len bytes from id_data.
  ASSERT_EQ(id.id_len, expect.size());
  EXPECT_EQ(Bytes(id.id_data, id.id_data + id.id_len), expect);
  EXPECT_TRUE(host_.has_log("AE ID subject: "));
  EXPECT_TRUE(host_.has_log("AE ID: issure"));
  EXPECT_TRUE(host_.has_log("AE ID: Number"));

  EXPECT_EQ(zel_wai_fixdata_id_by_ident(wc.get(), nullptr, 1), -1);
  EXPECT_EQ(zel_wai_fixdata_id_by_ident(nullptr, &id, 1), -1);

  // No object at index 2: -4, only the type changes.
  wai_id before = id;
  EXPECT_EQ(zel_wai_fixdata_id_by_ident(wc.get(), &id, 2), -4);
  EXPECT_EQ(id.id_type, 2);
  EXPECT_EQ(id.id_len, before.id_len);
  EXPECT_EQ(std::memcmp(id.id_data, before.id_data, sizeof(id.id_data)), 0);

  // A certificate whose parts cannot be read: -2, length and data unchanged.
  const auto broken = wai_cert_of(Bytes(user.der.begin(), user.der.begin() + 40));
  EXPECT_EQ(zel_wai_fixdata_id_by_ident(broken.get(), &id, 1), -2);
  // The type goes from 2 back to 1 although the call fails, so it is written before the parts are
  // read.
  EXPECT_EQ(id.id_type, 1);
  EXPECT_EQ(id.id_len, before.id_len);
  EXPECT_EQ(std::memcmp(id.id_data, before.id_data, sizeof(id.id_data)), 0);
}

}  // namespace
