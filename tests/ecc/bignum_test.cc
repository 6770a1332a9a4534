// SPDX-License-Identifier: BSD-3-Clause
// bignum_test.cc - the BigNum routines: contract edge cases, and the field
// product, reduction and inversion against OpenSSL's BN_mod_mul,
// BN_mod_inverse on random and edge operands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecc/ecc_internal.h"
#include "ossl_curve.h"

namespace {

using namespace quorv::ecc;
using ecc_test::Curve;
using ecc_test::Rng;

BigNum FromHex(const std::string& h) {
  std::string s = h.size() % 2 ? "0" + h : h;
  std::vector<uint8_t> b(s.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  BigNum r{};
  OctetStringToBig(b.data(), static_cast<uint32_t>(b.size()), r);
  return r;
}

BigNum FromBN(const BIGNUM* x) {
  std::vector<uint8_t> b(static_cast<size_t>(BN_num_bytes(x)));
  BN_bn2bin(x, b.data());
  BigNum r{};
  OctetStringToBig(b.data(), static_cast<uint32_t>(b.size()), r);
  return r;
}

// Value of a BigNum as lower-case hex without leading zeros ("0" for zero).
std::string Hex(const BigNum& a) {
  BIGNUM* b = BN_new();
  for (int i = a.ndigits - 1; i >= 0; --i) {
    BN_lshift(b, b, 32);
    BN_add_word(b, a.digits[i]);
  }
  char* h = BN_bn2hex(b);
  std::string s = h;
  OPENSSL_free(h);
  BN_free(b);
  for (auto& c : s) c = static_cast<char>(tolower(c));
  return s;
}

bool Normalised(const BigNum& a) { return a.ndigits == 0 || a.digits[a.ndigits - 1] != 0; }

class BigNumTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EccInit(), 1); }
};

TEST_F(BigNumTest, CompareZeroForms) {
  BigNum empty{}, one_zero{}, two{};
  one_zero.ndigits = 1;
  two = FromHex("100000000");
  EXPECT_EQ(BigCmp(empty, one_zero), 0);
  EXPECT_EQ(BigCmp(one_zero, empty), 0);
  EXPECT_EQ(BigCmp(one_zero, two), -1);
  EXPECT_EQ(BigCmp(two, one_zero), 1);
  EXPECT_EQ(BigCmp(empty, empty), 0);
}

TEST_F(BigNumTest, SubAbs) {
  BigNum r;
  EXPECT_EQ(BigSubAbs(FromHex("5"), FromHex("5"), r), 0);
  EXPECT_EQ(r.ndigits, 1);
  EXPECT_EQ(r.digits[0], 0u);
  EXPECT_EQ(BigSubAbs(FromHex("3"), FromHex("5"), r), 2);
  EXPECT_EQ(Hex(r), "02");
  EXPECT_EQ(BigSubAbs(FromHex("10000000000000000"), FromHex("1"), r), 0);
  EXPECT_EQ(r.ndigits, 2);
  EXPECT_EQ(Hex(r), "ffffffffffffffff");
}

TEST_F(BigNumTest, ModEdgeCases) {
  // An 8-digit value with leading zero digits (not normalised).
  BigNum a = FromHex("123456789abcdef0fedcba9876543210");
  for (int i = a.ndigits; i < 8; ++i) a.digits[i] = 0;
  a.ndigits = 8;
  BigNum m = FromHex("fedcba987");
  BigNum r;
  BigMod(a, m, r);
  EXPECT_EQ(a.ndigits, 4);  // normalised in place
  BIGNUM* ba = ecc_test::Hex("123456789abcdef0fedcba9876543210");
  BIGNUM* bm = ecc_test::Hex("fedcba987");
  BN_CTX* ctx = BN_CTX_new();
  BN_mod(ba, ba, bm, ctx);
  EXPECT_EQ(r.ndigits == 0 ? std::string("0") : Hex(r), Hex(FromBN(ba)));
  BN_free(ba);
  BN_free(bm);
  BN_CTX_free(ctx);

  // A zero modulus (outside the contract) leaves the value as it is.
  BigNum zero_m{}, v = FromHex("abcdef");
  BigMod(v, zero_m, r);
  EXPECT_EQ(Hex(r), "abcdef");

  BigNum small = FromHex("1234");
  BigNum n = g_curve.n;
  BigMod(small, n, r);
  EXPECT_EQ(Hex(r), "1234");

  // ModMul with a zero operand in either form gives ndigits 0.
  BigNum z0{}, z1{};
  z1.ndigits = 1;
  for (const BigNum* z : {&z0, &z1}) {
    ModMul(*z, FromHex("77"), n, r);
    EXPECT_EQ(r.ndigits, 0);
    ModMul(FromHex("77"), *z, n, r);
    EXPECT_EQ(r.ndigits, 0);
    FpMulFast(*z, FromHex("77"), g_curve.p, r);
    EXPECT_EQ(r.ndigits, 0);
  }
}

TEST_F(BigNumTest, ModAddSubInverse) {
  const BigNum& n = g_curve.n;
  const BigNum& p = g_curve.p;
  BigNum one = FromHex("1"), nm1, r;
  BigSubAbs(n, one, nm1);
  ModAdd(nm1, FromHex("5"), n, r);
  EXPECT_EQ(Hex(r), "04");
  FpSub(FromHex("3"), FromHex("5"), r);
  BigNum pm2;
  BigSubAbs(p, FromHex("2"), pm2);
  EXPECT_EQ(BigCmp(r, pm2), 0);

  // ModInverse(2, n) = (n + 1) / 2.
  BigNum half;
  BigAdd(n, one, half);
  ShiftRightBits(half.digits, 1, half.ndigits);
  BigNormalize(half);
  ModInverse(FromHex("2"), n, r);
  EXPECT_EQ(BigCmp(r, half), 0);
  ModInverse(nm1, n, r);
  EXPECT_EQ(BigCmp(r, nm1), 0);
  BigNum np5, inv5;
  BigAdd(n, FromHex("5"), np5);
  ModInverse(np5, n, r);
  ModInverse(FromHex("5"), n, inv5);
  EXPECT_EQ(BigCmp(r, inv5), 0);
  BigNum check;
  ModMul(inv5, FromHex("5"), n, check);
  EXPECT_EQ(Hex(check), "01");
  ModInverse(BigNum{}, n, r);
  EXPECT_EQ(BigCmp(r, n), 0);
  ModInverse(n, n, r);
  EXPECT_EQ(BigCmp(r, n), 0);
  // ModAdd reaching the modulus exactly: one zero digit.
  ModAdd(nm1, one, n, r);
  EXPECT_EQ(r.ndigits, 1);
  EXPECT_EQ(r.digits[0], 0u);
}

TEST_F(BigNumTest, OctetStrings) {
  const uint8_t five[] = {1, 2, 3, 4, 5};
  BigNum r;
  OctetStringToBig(five, 5, r);
  EXPECT_EQ(r.ndigits, 2);
  EXPECT_EQ(r.digits[0], 0x02030405u);
  EXPECT_EQ(r.digits[1], 0x01u);
  const uint8_t zeros[24] = {};
  OctetStringToBig(zeros, 24, r);
  EXPECT_EQ(r.ndigits, 0);
  OctetStringToBig(zeros, 0, r);
  EXPECT_EQ(r.ndigits, 0);
  const uint8_t ff[] = {0, 0, 0, 0, 0xFF};
  OctetStringToBig(ff, 5, r);
  EXPECT_EQ(r.ndigits, 1);
  EXPECT_EQ(r.digits[0], 0xFFu);

  uint8_t out[64];
  uint32_t len = 99;
  EXPECT_EQ(BigToOctetString(FromHex("0102"), 64, len, out), 0);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(BigToOctetString(BigNum{}, 64, len, out), 0);
  EXPECT_EQ(len, 0u);
  BigNum z1{};
  z1.ndigits = 1;
  EXPECT_EQ(BigToOctetString(z1, 64, len, out), 0);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(out[0], 0);
  BigNum three{};
  three.ndigits = 3;
  three.digits[0] = 0xA1B2C3D4;
  EXPECT_EQ(BigToOctetString(three, 64, len, out), 0);
  const std::vector<uint8_t> want9 = {0, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::vector<uint8_t>(out, out + len), want9);

  EXPECT_EQ(BigToFixedOctetString(FromHex("0102"), 24, 24, len, out), 0);
  EXPECT_EQ(len, 24u);
  std::vector<uint8_t> want(24, 0);
  want[22] = 1;
  want[23] = 2;
  EXPECT_EQ(std::vector<uint8_t>(out, out + 24), want);
  EXPECT_EQ(BigToFixedOctetString(BigNum{}, 24, 24, len, out), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 24), std::vector<uint8_t>(24, 0));
  BigNum big = FromHex("1" + std::string(25, '0'));  // 2^100
  EXPECT_EQ(BigToFixedOctetString(big, 10, 10, len, out), 5);
  BigNum above = FromHex("1" + std::string(48, '0'));  // 2^192
  EXPECT_EQ(BigToFixedOctetString(above, 24, 64, len, out), 6);
}

// The field product (g_mod_mul, FpMulFast), ModMul modulo p and n, BigMod
// and ModInverse against OpenSSL for edge and random operands.
TEST_F(BigNumTest, FieldProductAgainstOpenSSL) {
  Curve c;
  Rng rng(0x5eed0001);
  std::vector<BIGNUM*> ops;
  auto add = [&](BIGNUM* b) { ops.push_back(b); };
  add(BN_new());  // 0
  BIGNUM* one = BN_new();
  BN_one(one);
  add(one);
  BIGNUM* pm1 = BN_dup(c.p);
  BN_sub_word(pm1, 1);
  add(pm1);
  BIGNUM* pm2 = BN_dup(c.p);
  BN_sub_word(pm2, 2);
  add(pm2);
  add(ecc_test::Hex("800000000000000000000000000000000000000000000000"));
  add(ecc_test::Hex("FFFFFFFF"));
  add(ecc_test::Hex("100000000"));
  for (int i = 0; i < 200; ++i) add(rng.Below(c.p, c.ctx));
  BIGNUM* want = BN_new();
  int checked = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    for (size_t j = (i < 7 ? 0 : i); j < ops.size() && j < i + 8; ++j) {
      const BigNum a = FromBN(ops[i]);
      const BigNum b = FromBN(ops[j]);
      BN_mod_mul(want, ops[i], ops[j], c.p, c.ctx);
      const std::string w = Hex(FromBN(want));
      BigNum r1, r2, r3;
      g_mod_mul(a, b, g_curve.p, r1);
      FpMulFast(a, b, g_curve.p, r2);
      ModMul(a, b, g_curve.p, r3);
      SCOPED_TRACE(Hex(a) + " * " + Hex(b));
      EXPECT_EQ(Hex(r1), w);
      EXPECT_EQ(Hex(r3), w);
      EXPECT_TRUE(Normalised(r1) && Normalised(r3));
      EXPECT_EQ(r2.ndigits, r3.ndigits);
      BN_mod_mul(want, ops[i], ops[j], c.n, c.ctx);
      ModMul(a, b, g_curve.n, r1);
      EXPECT_EQ(Hex(r1), Hex(FromBN(want)));
      // Sum and difference modulo p; a zero result is one zero digit.
      BN_mod_add(want, ops[i], ops[j], c.p, c.ctx);
      ModAdd(a, b, g_curve.p, r1);
      EXPECT_EQ(Hex(r1), Hex(FromBN(want)));
      EXPECT_TRUE(Normalised(r1) || (r1.ndigits == 1 && r1.digits[0] == 0));
      BN_mod_sub(want, ops[i], ops[j], c.p, c.ctx);
      FpSub(a, b, r1);
      EXPECT_EQ(Hex(r1), Hex(FromBN(want)));
      if (BN_is_zero(want)) {
        EXPECT_EQ(r1.ndigits, 1);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  // Squares: both operands and the result the same record.
  for (BIGNUM* o : ops) {
    BigNum a = FromBN(o);
    BN_mod_sqr(want, o, c.p, c.ctx);
    g_mod_mul(a, a, g_curve.p, a);
    EXPECT_EQ(Hex(a), Hex(FromBN(want)));
    EXPECT_TRUE(Normalised(a));
  }
  // Inversion modulo p and n of random values.
  for (size_t i = 1; i < ops.size(); ++i) {
    const BigNum a = FromBN(ops[i]);
    BigNum r, re;
    ModInverse(a, g_curve.p, r);
    ModInverseEuclid(a, g_curve.p, re);
    BN_mod_inverse(want, ops[i], c.p, c.ctx);
    EXPECT_EQ(Hex(r), Hex(FromBN(want)));
    EXPECT_EQ(r.ndigits, re.ndigits);
    EXPECT_EQ(Hex(re), Hex(FromBN(want)));
    if (BN_cmp(ops[i], c.n) < 0) {
      ModInverse(a, g_curve.n, r);
      BN_mod_inverse(want, ops[i], c.n, c.ctx);
      EXPECT_EQ(Hex(r), Hex(FromBN(want)));
    }
  }
  // BigMod of 12-digit products and 8-digit digests with odd moduli sizes.
  for (int i = 0; i < 100; ++i) {
    uint8_t buf[48];
    rng.Fill(buf, sizeof buf);
    BIGNUM* x = BN_bin2bn(buf, 48, nullptr);
    uint8_t mb[9];
    rng.Fill(mb, sizeof mb);
    mb[0] |= 1;  // 65..72-bit modulus with its top bit clear at times
    mb[0] &= 0x7F;
    BIGNUM* m = BN_bin2bn(mb, sizeof mb, nullptr);
    BN_mod(want, x, m, c.ctx);
    BigNum a = FromBN(x), mm = FromBN(m), r;
    BigMod(a, mm, r);
    EXPECT_EQ(Hex(r), Hex(FromBN(want)));
    EXPECT_EQ(Hex(mm), Hex(FromBN(m)));  // restored
    BN_free(x);
    BN_free(m);
  }
  BN_free(want);
  for (BIGNUM* b : ops) BN_free(b);
}

}  // namespace
