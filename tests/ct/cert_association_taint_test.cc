// SPDX-License-Identifier: BSD-3-Clause
// cert_association_taint_test.cc - one complete certificate-mode
// association against the test AE and ASU, under memcheck in the taint
// build: the loaded private key, the raw random bytes behind the temporary
// ECDH key and the signing nonce, the ECDH secret and everything derived
// from it (BK, USK parts, NMK, MSK) are secret inside the library; only
// what it declares public leaves it (public keys, signatures, challenges,
// MICs, the keys handed to set_key).
#include <gtest/gtest.h>

#include "cert_fixture.h"

namespace quorv::test {
namespace {

class TaintCertAssociation : public CertStation {};

TEST_F(TaintCertAssociation, FullExchange) {
  const ByteVec request = activate();
  ASSERT_FALSE(request.empty());
  ASSERT_TRUE(ok_) << why_;  // the station's signature, checked by OpenSSL
  respond();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
  asu_->accept();
  run_keys();
  ASSERT_TRUE(ae_.errors().empty()) << ae_.errors().front();
  EXPECT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
  ASSERT_EQ(host_.set_keys().size(), 2u);
  EXPECT_EQ(host_.set_keys()[0].key, ae_.unicast_key(0));
  EXPECT_EQ(host_.set_keys()[1].key, ae_.msk());
}

}  // namespace
}  // namespace quorv::test
