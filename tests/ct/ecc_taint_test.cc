// SPDX-License-Identifier: BSD-3-Clause
// ecc_taint_test.cc - key generation, signing and ECDH with secret keys and
// nonces, under memcheck in the taint build (see tests/ct/CMakeLists.txt).
// The random bytes behind private keys and nonces are marked secret at
// their source; the private keys handed in here are copies marked secret.
// The library declassifies what is public by design (public keys, r and s,
// range tests); the ECDH secret stays secret, and this test declares it
// public only to compare it with OpenSSL's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../ecc/ossl_curve.h"
#include "ecc/quorv_ecc.h"
#include "base/ct.h"

namespace ct = quorv::ct;
using ecc_test::Curve;
using ecc_test::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

class EccTaint : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ECC_Init(), 1); }

  // A key pair from OpenSSL (a fixed-seed scalar below n): private key
  // bytes and the 49-byte public key.
  void Key(Bytes& priv, Bytes& pub) {
    BIGNUM* d = rng_.Below(c_.n, c_.ctx);
    if (BN_is_zero(d)) BN_one(d);
    priv = ecc_test::Bytes(d, 24);
    pub.assign(1, 0x04);
    const auto xy = c_.Mul(d, nullptr, nullptr);
    pub.insert(pub.end(), xy.begin(), xy.end());
    BN_free(d);
  }

  int OsslVerify(const Bytes& pub, const Bytes& msg, const uint8_t* sig) {
    EC_KEY* key = EC_KEY_new();
    EC_KEY_set_group(key, c_.group);
    EC_POINT* q = c_.Point(pub.data() + 1);
    EC_KEY_set_public_key(key, q);
    ECDSA_SIG* s = ECDSA_SIG_new();
    ECDSA_SIG_set0(s, BN_bin2bn(sig, 24, nullptr), BN_bin2bn(sig + 24, 24, nullptr));
    const Bytes e = c_.Digest(msg);
    const int rc = ECDSA_do_verify(e.data(), 24, s, key);
    ECDSA_SIG_free(s);
    EC_POINT_free(q);
    EC_KEY_free(key);
    return rc;
  }

  Curve c_;
  ecc_test::Rng rng_{0x7a1e7001};
};

}  // namespace

TEST_F(EccTaint, GenKey) {
  for (int i = 0; i < 3; ++i) {
    u8 priv[24], pub[49];
    ASSERT_EQ(ecc192_genkey(priv, pub), 0);
    ct::mark_public(priv, sizeof priv);  // published here to check it
    BIGNUM* d = BN_bin2bn(priv, 24, nullptr);
    EXPECT_EQ(ToHex(Bytes(pub + 1, pub + 49)), ToHex(c_.Mul(d, nullptr, nullptr)));
    BN_free(d);
  }
}

TEST_F(EccTaint, SignWithSecretKey) {
  for (int i = 0; i < 3; ++i) {
    Bytes priv, pub;
    Key(priv, pub);
    if (i == 0) std::memset(priv.data(), 0, 4);  // leading zero bytes
    if (i == 0) {
      BIGNUM* d = BN_bin2bn(priv.data(), 24, nullptr);
      pub.assign(1, 0x04);
      const auto xy = c_.Mul(d, nullptr, nullptr);
      pub.insert(pub.end(), xy.begin(), xy.end());
      BN_free(d);
    }
    const Bytes msg(20 + static_cast<size_t>(i), static_cast<uint8_t>(i));
    Bytes secret = priv;
    ct::mark_secret(secret.data(), secret.size());
    u8 sig[48];
    ASSERT_EQ(ecc192_sign(secret.data(), msg.data(), static_cast<uint32_t>(msg.size()), sig), 48);
    EXPECT_EQ(OsslVerify(pub, msg, sig), 1);
    // The digit form.
    uint32_t digits[6];
    for (int w = 0; w < 6; ++w) {
      const uint8_t* q = priv.data() + 20 - 4 * w;
      digits[w] = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
    }
    ct::mark_secret(digits, sizeof digits);
    ASSERT_EQ(Sign_With_Private_Key(sig, msg.data(), static_cast<uint32_t>(msg.size()), digits, 6),
              48);
    EXPECT_EQ(OsslVerify(pub, msg, sig), 1);
  }
}

// A secret private key from bytes to digits and back (OctetStringToPriKey,
// PriKeyToOctetString): only the digit count and whether the value fits
// become public.
TEST_F(EccTaint, PrivateKeyEncodings) {
  for (int i = 0; i < 3; ++i) {
    Bytes priv, pub;
    Key(priv, pub);
    if (i == 0) std::memset(priv.data(), 0, 8);  // leading zero digits
    Bytes secret = priv;
    ct::mark_secret(secret.data(), secret.size());
    uint32_t digits[6] = {};
    int32_t nd = -1;
    ASSERT_EQ(OctetStringToPriKey(secret.data(), 24, digits, &nd), 0);
    u8 back[24];
    uint32_t len = 0;
    ASSERT_EQ(PriKeyToOctetString(digits, nd, 24, &len, back), 0);
    ASSERT_EQ(len, 24u);
    ct::mark_public(back, sizeof back);  // published here to compare it
    EXPECT_EQ(ToHex(Bytes(back, back + 24)), ToHex(priv));
  }
}

TEST_F(EccTaint, EcdhWithSecretKey) {
  for (int i = 0; i < 3; ++i) {
    Bytes priv, pub, peer_priv, peer_pub;
    Key(priv, pub);
    Key(peer_priv, peer_pub);
    BIGNUM* d = BN_bin2bn(priv.data(), 24, nullptr);
    EC_POINT* q = c_.Point(peer_pub.data() + 1);
    const auto want = c_.Mul(nullptr, q, d);
    EC_POINT_free(q);
    BN_free(d);
    Bytes secret = priv;
    ct::mark_secret(secret.data(), secret.size());
    u8 z[24];
    ASSERT_EQ(ecc192_ecdh(secret.data(), peer_pub.data(), z), 24);
    ct::mark_public(z, sizeof z);  // published here to compare it
    EXPECT_EQ(ToHex(Bytes(z, z + 24)), ToHex(Bytes(want.begin(), want.begin() + 24)));

    // The digit interface with a secret scalar.
    uint32_t kd[6], px[6], py[6], rx[6], ry[6];
    d = BN_bin2bn(priv.data(), 24, nullptr);
    ecc_test::Digits6(d, kd);
    BN_free(d);
    BIGNUM* bx = BN_bin2bn(peer_pub.data() + 1, 24, nullptr);
    BIGNUM* by = BN_bin2bn(peer_pub.data() + 25, 24, nullptr);
    ecc_test::Digits6(bx, px);
    ecc_test::Digits6(by, py);
    BN_free(bx);
    BN_free(by);
    ct::mark_secret(kd, sizeof kd);
    const int32_t six = 6;
    const EccPointWords P{px, py};
    EccPointWords R{rx, ry};
    ASSERT_EQ(KTimesPoint(kd, &six, &P, 192, &R, 192), 1);
    ct::mark_public(rx, sizeof rx);
    ct::mark_public(ry, sizeof ry);
    uint32_t wx[6];
    BIGNUM* w = BN_bin2bn(want.data(), 24, nullptr);
    ecc_test::Digits6(w, wx);
    BN_free(w);
    EXPECT_EQ(0, std::memcmp(rx, wx, sizeof wx));
  }
}
