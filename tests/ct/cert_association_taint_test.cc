// SPDX-License-Identifier: BSD-3-Clause
// cert_association_taint_test.cc - one complete certificate-mode
// association against the test AE and ASU, under memcheck in the taint
// build: the loaded private key, the raw random bytes behind the temporary
// ECDH key and the signing nonce, the ECDH secret and everything derived
// from it (BK, USK parts, NMK, MSK) are secret inside the library; only
// what it declares public leaves it (public keys, signatures, challenges,
// MICs, the copies of the keys handed to set_key). Then a BK rekeying: the
// identifier it presents, derived from the ECDH secret, is public in the
// request only, and the library's own copies of BK, identifier and keys
// stay secret.
#include <gtest/gtest.h>

#include "cert_fixture.h"
#include "still_secret.h"

namespace quorv::test {
namespace {

class TaintCertAssociation : public CertStation {};

TEST_F(TaintCertAssociation, FullExchangeAndBkRekeying) {
  full_association();  // the ASU checks the station's signature with OpenSSL
  ASSERT_EQ(host_.set_keys().size(), 2u);
  EXPECT_EQ(host_.set_keys()[0].key, ae_.unicast_key(0));
  EXPECT_EQ(host_.set_keys()[1].key, ae_.msk());
  EXPECT_TRUE(still_secret(s_asue->sa->bk, sizeof s_asue->sa->bk));
  EXPECT_TRUE(still_secret(s_asue->ae_auth_flag, sizeof s_asue->ae_auth_flag));
  EXPECT_TRUE(still_secret(s_asue->sa->msk, sizeof s_asue->sa->msk));

  // BK rekeying: the derived identifier opens it, and the keys are new.
  const ByteVec derived = asu_->auth_id();
  full_association(0x01);
  EXPECT_EQ(req_.auth_id, derived);
  ASSERT_EQ(host_.set_keys().size(), 4u);
  EXPECT_EQ(host_.set_keys()[2].key, ae_.unicast_key(ae_.uskid()));
  EXPECT_EQ(host_.set_keys()[3].key, ae_.msk());
  EXPECT_TRUE(still_secret(s_asue->sa->bk, sizeof s_asue->sa->bk));
  EXPECT_TRUE(still_secret(s_asue->ae_auth_flag, sizeof s_asue->ae_auth_flag));
  EXPECT_TRUE(still_secret(s_asue->sa->usksa[0].uek, sizeof s_asue->sa->usksa[0].uek));
}

}  // namespace
}  // namespace quorv::test
