// SPDX-License-Identifier: BSD-3-Clause
// ecc192_test.cc - the exported ECC operations of libquorv.so against
// OpenSSL on the same curve: key generation, ECDSA both ways (e = SHA-256
// mod n as a 24-byte digest), ECDH, tampering, the signature-length and
// range rules, and the refusal of invalid peer keys.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ecc/quorv_ecc.h"
#include "ossl_curve.h"

namespace {

using ecc_test::Curve;
using ecc_test::Rng;
using ecc_test::ToHex;
using Bytes = std::vector<uint8_t>;

class Ecc192Test : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ECC_Init(), 1); }

  // A key pair from a private scalar: 24-byte private key, 49-byte public.
  void KeyFrom(const BIGNUM* d, Bytes& priv, Bytes& pub) {
    priv = ecc_test::Bytes(d, 24);
    pub.assign(1, 0x04);
    const auto xy = c_.Mul(d, nullptr, nullptr);
    pub.insert(pub.end(), xy.begin(), xy.end());
  }

  // OpenSSL verification of (r || s) over e = SHA-256(msg) mod n.
  int OsslVerify(const Bytes& priv, const Bytes& msg, const uint8_t* sig) {
    BIGNUM* d = BN_bin2bn(priv.data(), 24, nullptr);
    EC_KEY* key = c_.Key(d);
    ECDSA_SIG* s = ECDSA_SIG_new();
    ECDSA_SIG_set0(s, BN_bin2bn(sig, 24, nullptr), BN_bin2bn(sig + 24, 24, nullptr));
    const Bytes e = c_.Digest(msg);
    const int rc = ECDSA_do_verify(e.data(), 24, s, key);
    ECDSA_SIG_free(s);
    EC_KEY_free(key);
    BN_free(d);
    return rc;
  }

  // An OpenSSL signature (r || s) over e = SHA-256(msg) mod n.
  Bytes OsslSign(const Bytes& priv, const Bytes& msg) {
    BIGNUM* d = BN_bin2bn(priv.data(), 24, nullptr);
    EC_KEY* key = c_.Key(d);
    const Bytes e = c_.Digest(msg);
    ECDSA_SIG* s = ECDSA_do_sign(e.data(), 24, key);
    Bytes out(48);
    BN_bn2binpad(ECDSA_SIG_get0_r(s), out.data(), 24);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), out.data() + 24, 24);
    ECDSA_SIG_free(s);
    EC_KEY_free(key);
    BN_free(d);
    return out;
  }

  Curve c_;
  Rng rng_{0x5eed0003};
};

TEST_F(Ecc192Test, GenKeyGivesDTimesG) {
  for (int i = 0; i < 4; ++i) {
    u8 priv[24], pub[49];
    ASSERT_EQ(ecc192_genkey(priv, pub), 0);
    EXPECT_EQ(pub[0], 0x04);
    BIGNUM* d = BN_bin2bn(priv, 24, nullptr);
    EXPECT_FALSE(BN_is_zero(d));
    EXPECT_LT(BN_cmp(d, c_.n), 0);
    EXPECT_EQ(ToHex(Bytes(pub + 1, pub + 49)), ToHex(c_.Mul(d, nullptr, nullptr)));
    BN_free(d);
  }
}

// Signatures both ways for a table of keys and messages, including a key
// with a zero top byte and the empty message.
TEST_F(Ecc192Test, SignVerifyAgainstOpenSSL) {
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    BIGNUM* d = rng_.Below(c_.n, c_.ctx);
    if (i == 0) BN_rshift(d, d, 16);  // top bytes zero
    if (BN_is_zero(d)) BN_one(d);
    Bytes priv, pub;
    KeyFrom(d, priv, pub);
    Bytes msg(static_cast<size_t>(i * 17));
    rng_.Fill(msg.data(), msg.size());
    u8 sig[48];
    ASSERT_EQ(ecc192_sign(priv.data(), msg.data(), static_cast<uint32_t>(msg.size()), sig), 48);
    EXPECT_EQ(OsslVerify(priv, msg, sig), 1);
    EXPECT_EQ(ecc192_verify(pub.data(), msg.data(), static_cast<uint32_t>(msg.size()), sig, 48), 1);
    const Bytes os = OsslSign(priv, msg);
    EXPECT_EQ(ecc192_verify(pub.data(), msg.data(), static_cast<uint32_t>(msg.size()), os.data(), 48), 1);
    // With e cut to the leftmost 192 bits of the digest (what OpenSSL does
    // with a 32-byte digest) the signature does not verify.
    uint8_t h[32];
    SHA256(msg.data(), msg.size(), h);
    EC_KEY* key = c_.Key(d);
    ECDSA_SIG* s = ECDSA_SIG_new();
    ECDSA_SIG_set0(s, BN_bin2bn(sig, 24, nullptr), BN_bin2bn(sig + 24, 24, nullptr));
    EXPECT_EQ(ECDSA_do_verify(h, 32, s, key), 0);
    ECDSA_SIG_free(s);
    EC_KEY_free(key);
    BN_free(d);
  }
}

// One changed byte anywhere (message, r, s, key coordinates) makes
// verification fail; byte 0 of the key is not read.
TEST_F(Ecc192Test, AnyChangedByteFails) {
  u8 priv[24], pub[49], sig[48];
  ASSERT_EQ(ecc192_genkey(priv, pub), 0);
  Bytes msg(40);
  rng_.Fill(msg.data(), msg.size());
  ASSERT_EQ(ecc192_sign(priv, msg.data(), 40, sig), 48);
  ASSERT_EQ(ecc192_verify(pub, msg.data(), 40, sig, 48), 1);
  for (size_t i = 0; i < msg.size(); ++i) {
    msg[i] ^= 0x01;
    EXPECT_EQ(ecc192_verify(pub, msg.data(), 40, sig, 48), 0) << "message byte " << i;
    msg[i] ^= 0x01;
  }
  for (int i = 0; i < 48; ++i) {
    sig[i] ^= 0x80;
    EXPECT_EQ(ecc192_verify(pub, msg.data(), 40, sig, 48), 0) << "signature byte " << i;
    sig[i] ^= 0x80;
  }
  for (int i = 1; i < 49; ++i) {
    pub[i] ^= 0x01;
    EXPECT_EQ(ecc192_verify(pub, msg.data(), 40, sig, 48), 0) << "key byte " << i;
    pub[i] ^= 0x01;
  }
  pub[0] = 0x00;
  EXPECT_EQ(ecc192_verify(pub, msg.data(), 40, sig, 48), 1);
}

// Lengths and ranges of the signature halves.
TEST_F(Ecc192Test, SignatureLengthsAndRanges) {
  u8 priv[24], pub[49], sig[48];
  ASSERT_EQ(ecc192_genkey(priv, pub), 0);
  const u8 msg[] = "wapi test!";
  ASSERT_EQ(ecc192_sign(priv, msg, 10, sig), 48);
  const Bytes n = ecc_test::Bytes(c_.n, 24);

  u8 long_sig[64] = {};
  std::memcpy(long_sig, sig, 48);
  struct Case {
    const char* name;
    int len;
    int want;
  } const lengths[] = {{"47", 47, 0}, {"48", 48, 1}, {"49 (last byte ignored)", 49, 1}, {"0", 0, 0}, {"-1", -1, 0}};
  for (const auto& c : lengths) {
    long_sig[48] = 0x5A;
    EXPECT_EQ(ecc192_verify(pub, msg, 10, long_sig, c.len), c.want) << c.name;
  }

  // 25-byte halves: with a leading zero byte they read as the same r and s;
  // r replaced by r + n does not verify.
  u8 s50[50] = {};
  std::memcpy(s50 + 1, sig, 24);
  std::memcpy(s50 + 26, sig + 24, 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, s50, 50), 1);
  BIGNUM* r = BN_bin2bn(sig, 24, nullptr);
  BN_add(r, r, c_.n);
  BN_bn2binpad(r, s50, 25);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, s50, 50), 0);
  BN_free(r);

  // Halves far beyond the number's capacity are read safely.
  std::vector<u8> huge(2 * 100, 0);
  std::memcpy(huge.data() + 100 - 24, sig, 24);
  std::memcpy(huge.data() + 200 - 24, sig + 24, 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, huge.data(), 200), 1);
  huge[0] = 1;
  EXPECT_EQ(ecc192_verify(pub, msg, 10, huge.data(), 200), 0);

  // All zero, r = 0, s = 0, r = n, s = n.
  u8 bad[48];
  std::memset(bad, 0, 48);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, bad, 48), 0);
  std::memcpy(bad, sig, 48);
  std::memset(bad, 0, 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, bad, 48), 0);
  std::memcpy(bad, sig, 48);
  std::memset(bad + 24, 0, 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, bad, 48), 0);
  std::memcpy(bad, sig, 48);
  std::memcpy(bad, n.data(), 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, bad, 48), 0);
  std::memcpy(bad, sig, 48);
  std::memcpy(bad + 24, n.data(), 24);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, bad, 48), 0);
}

// Private keys outside [1, n-1] sign nothing (0, signature untouched) in
// both forms; OpenSSL's key check (EC_KEY_check_key, SEC 1 3.2.2 and the
// range 1 <= d < n) refuses them too. n - 1 and 1 sign, and OpenSSL
// verifies. (2n and above do not fit in 24 bytes or 6 digits.)
TEST_F(Ecc192Test, SignRefusesKeysOpenSSLRefuses) {
  struct Case {
    const char* name;
    const char* hex;  // empty: n + delta
    int delta;
    bool usable;
  } const cases[] = {{"0", "0", 0, false},
                     {"n", "", 0, false},
                     {"n + 1", "", 1, false},
                     {"all ones", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 0, false},
                     {"n - 1", "", -1, true},
                     {"1", "1", 0, true}};
  const Bytes msg(13, 0x42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BIGNUM* d = *c.hex ? ecc_test::Hex(c.hex) : BN_dup(c_.n);
    if (c.delta > 0) BN_add_word(d, static_cast<BN_ULONG>(c.delta));
    if (c.delta < 0) BN_sub_word(d, static_cast<BN_ULONG>(-c.delta));
    // OpenSSL: the key pair (d, d G) passes its key check.
    EC_KEY* key = c_.Key(d);
    EXPECT_EQ(EC_KEY_check_key(key) == 1, c.usable);
    EC_KEY_free(key);

    const Bytes priv = ecc_test::Bytes(d, 24);
    uint32_t digits[6];
    ecc_test::Digits6(d, digits);
    u8 sig[48];
    std::memset(sig, 0xA5, sizeof sig);
    const int want = c.usable ? 48 : 0;
    EXPECT_EQ(ecc192_sign(priv.data(), msg.data(), 13, sig), want);
    if (c.usable) {
      EXPECT_EQ(OsslVerify(priv, msg, sig), 1);
    } else {
      EXPECT_EQ(ToHex(Bytes(sig, sig + 48)), ToHex(Bytes(48, 0xA5)));
    }
    std::memset(sig, 0xA5, sizeof sig);
    EXPECT_EQ(Sign_With_Private_Key(sig, msg.data(), 13, digits, 6), want);
    if (c.usable) {
      EXPECT_EQ(OsslVerify(priv, msg, sig), 1);
    } else {
      EXPECT_EQ(ToHex(Bytes(sig, sig + 48)), ToHex(Bytes(48, 0xA5)));
    }
    BN_free(d);
  }
}

// The public keys G (private key 1) and -G (private key n - 1), where the
// verification's additions meet their exceptional cases, verify.
TEST_F(Ecc192Test, PublicKeyPlusMinusG) {
  BIGNUM* d = BN_new();
  for (int which = 0; which < 2; ++which) {
    BN_one(d);
    if (which == 1) BN_sub(d, c_.n, d);
    Bytes priv, pub;
    KeyFrom(d, priv, pub);
    for (int i = 0; i < 4; ++i) {
      Bytes msg(8, static_cast<uint8_t>(i));
      const Bytes os = OsslSign(priv, msg);
      EXPECT_EQ(ecc192_verify(pub.data(), msg.data(), 8, os.data(), 48), 1) << which << " " << i;
      u8 sig[48];
      ASSERT_EQ(ecc192_sign(priv.data(), msg.data(), 8, sig), 48);
      EXPECT_EQ(OsslVerify(priv, msg, sig), 1);
    }
  }
  BN_free(d);
}

TEST_F(Ecc192Test, EcdhAgainstOpenSSL) {
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    u8 priv1[24], pub1[49], priv2[24], pub2[49];
    ASSERT_EQ(ecc192_genkey(priv1, pub1), 0);
    ASSERT_EQ(ecc192_genkey(priv2, pub2), 0);
    if (i == 0) {  // a private key with a zero top byte
      BIGNUM* d = rng_.Below(c_.n, c_.ctx);
      BN_rshift(d, d, 12);
      Bytes p, q;
      KeyFrom(d, p, q);
      std::memcpy(priv1, p.data(), 24);
      std::memcpy(pub1, q.data(), 49);
      BN_free(d);
    }
    u8 z12[24], z21[24];
    ASSERT_EQ(ecc192_ecdh(priv1, pub2, z12), 24);
    ASSERT_EQ(ecc192_ecdh(priv2, pub1, z21), 24);
    EXPECT_EQ(ToHex(Bytes(z12, z12 + 24)), ToHex(Bytes(z21, z21 + 24)));
    BIGNUM* d1 = BN_bin2bn(priv1, 24, nullptr);
    EC_POINT* q2 = c_.Point(pub2 + 1);
    const auto want = c_.Mul(nullptr, q2, d1);
    EXPECT_EQ(ToHex(Bytes(z12, z12 + 24)), ToHex(Bytes(want.begin(), want.begin() + 24)));
    EC_POINT_free(q2);
    BN_free(d1);
  }
}

// A shared x below 2^184 (found with OpenSSL) is still written as 24 bytes,
// led by a zero byte.
TEST_F(Ecc192Test, EcdhSecretWithALeadingZeroByte) {
  u8 priv2[24], pub2[49];
  ASSERT_EQ(ecc192_genkey(priv2, pub2), 0);
  EC_POINT* q2 = c_.Point(pub2 + 1);
  Bytes priv1, pub1, want;
  for (int tries = 0; tries < 20000; ++tries) {
    BIGNUM* d = rng_.Below(c_.n, c_.ctx);
    if (BN_is_zero(d)) BN_one(d);
    const auto xy = c_.Mul(nullptr, q2, d);
    if (xy[0] == 0) {
      KeyFrom(d, priv1, pub1);
      want.assign(xy.begin(), xy.begin() + 24);
      BN_free(d);
      break;
    }
    BN_free(d);
  }
  EC_POINT_free(q2);
  ASSERT_EQ(want.size(), 24u);
  u8 z12[24], z21[24];
  std::memset(z12, 0xA5, sizeof z12);
  ASSERT_EQ(ecc192_ecdh(priv1.data(), pub2, z12), 24);
  ASSERT_EQ(ecc192_ecdh(priv2, pub1.data(), z21), 24);
  EXPECT_EQ(z12[0], 0);
  EXPECT_EQ(ToHex(Bytes(z12, z12 + 24)), ToHex(want));
  EXPECT_EQ(ToHex(Bytes(z21, z21 + 24)), ToHex(want));
}

// Refused peer keys and private keys: 0 and nothing written.
TEST_F(Ecc192Test, EcdhRefusesInvalidInput) {
  u8 priv[24], pub[49];
  ASSERT_EQ(ecc192_genkey(priv, pub), 0);
  const Bytes p = ecc_test::Bytes(c_.p, 24);
  const Bytes n = ecc_test::Bytes(c_.n, 24);
  struct Case {
    const char* name;
    Bytes peer;
    Bytes key;
  };
  std::vector<Case> cases;
  auto peer = [&](auto edit) {
    Bytes b(pub, pub + 49);
    edit(b);
    return b;
  };
  const Bytes good_key(priv, priv + 24);
  cases.push_back({"first byte 0x02", peer([](Bytes& b) { b[0] = 0x02; }), good_key});
  cases.push_back({"first byte 0x00", peer([](Bytes& b) { b[0] = 0x00; }), good_key});
  cases.push_back({"x = p", peer([&](Bytes& b) { std::copy(p.begin(), p.end(), b.begin() + 1); }), good_key});
  cases.push_back({"y = p", peer([&](Bytes& b) { std::copy(p.begin(), p.end(), b.begin() + 25); }), good_key});
  cases.push_back({"y + p (same residue)", peer([&](Bytes& b) {
                     BIGNUM* y = BN_bin2bn(b.data() + 25, 24, nullptr);
                     BN_add(y, y, c_.p);
                     if (BN_num_bytes(y) <= 24) BN_bn2binpad(y, b.data() + 25, 24);
                     else std::fill(b.begin() + 25, b.end(), 0xFF);
                     BN_free(y);
                   }),
                   good_key});
  cases.push_back({"x ff..ff", peer([](Bytes& b) { std::fill(b.begin() + 1, b.begin() + 25, 0xFF); }), good_key});
  cases.push_back({"off the curve", peer([](Bytes& b) { b[48] ^= 1; }), good_key});
  cases.push_back({"all zero point", peer([](Bytes& b) { std::fill(b.begin() + 1, b.end(), 0); }), good_key});
  cases.push_back({"private key n", Bytes(pub, pub + 49), n});
  cases.push_back({"private key zero", Bytes(pub, pub + 49), Bytes(24, 0)});
  cases.push_back({"private key ff..ff", Bytes(pub, pub + 49), Bytes(24, 0xFF)});
  for (const auto& c : cases) {
    u8 out[24];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(ecc192_ecdh(c.key.data(), c.peer.data(), out), 0) << c.name;
    EXPECT_EQ(ToHex(Bytes(out, out + 24)), ToHex(Bytes(24, 0xA5))) << c.name;
  }
}

TEST_F(Ecc192Test, Encodings) {
  uint32_t x[6] = {0x11111111, 2, 3, 4, 5, 0x06000000};
  uint32_t y[6] = {7, 0, 0, 0, 0, 0};
  const EccPointWords w{x, y};
  u8 out[48];
  uint32_t len = 0;
  ASSERT_EQ(PubKeyToOctetString(&w, 48, &len, out), 0);
  EXPECT_EQ(len, 48u);
  EXPECT_EQ(out[0], 0x06);
  EXPECT_EQ(out[23], 0x11);
  EXPECT_EQ(out[47], 0x07);
  uint32_t x2[6], y2[6];
  const EccPointWords w2{x2, y2};
  ASSERT_EQ(OctetStringToPubKey(out, 48, &w2), 0);
  EXPECT_EQ(0, std::memcmp(x, x2, sizeof x));
  EXPECT_EQ(0, std::memcmp(y, y2, sizeof y));

  const uint32_t d[6] = {0xAABBCCDD, 0, 0, 0, 0, 0};
  u8 pk[24];
  ASSERT_EQ(PriKeyToOctetString(d, 6, 24, &len, pk), 0);
  EXPECT_EQ(len, 24u);
  Bytes want(24, 0);
  want[20] = 0xAA;
  want[21] = 0xBB;
  want[22] = 0xCC;
  want[23] = 0xDD;
  EXPECT_EQ(ToHex(Bytes(pk, pk + 24)), ToHex(want));
  uint32_t dd[6] = {9, 9, 9, 9, 9, 9};
  int32_t nd = -1;
  ASSERT_EQ(OctetStringToPriKey(pk, 24, dd, &nd), 0);
  EXPECT_EQ(nd, 1);
  EXPECT_EQ(dd[0], 0xAABBCCDDu);
  EXPECT_EQ(dd[1], 9u);  // beyond the count: not written
}

}  // namespace
