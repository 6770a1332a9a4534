// SPDX-License-Identifier: BSD-3-Clause
// bignum_test.cc - the BigNum record of the public header: comparison of the
// zero forms, the magnitude of a difference, and FpMinus against OpenSSL's
// BN_sub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecc/ecc_internal.h"
#include "ossl_curve.h"

namespace {

using namespace quorv::ecc;

// A normalised BigNum of an OpenSSL number.
BigNum FromBN(const BIGNUM* x) {
  uint8_t b[56] = {};
  BN_bn2binpad(x, b, sizeof b);
  BigNum r{};
  for (int i = 0; i < BIGNUM_MAX_DIGITS; ++i) {
    const uint8_t* q = b + 52 - 4 * i;
    r.digits[i] = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
    if (r.digits[i] != 0) r.ndigits = i + 1;
  }
  return r;
}

BigNum FromHex(const char* h) {
  BIGNUM* b = ecc_test::Hex(h);
  const BigNum r = FromBN(b);
  BN_free(b);
  return r;
}

// Value of a BigNum as upper-case hex without leading zeros ("0" for zero).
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
  return s;
}

TEST(BigNumTest, CompareZeroForms) {
  BigNum empty{}, one_zero{}, two = FromHex("100000000");
  one_zero.ndigits = 1;
  EXPECT_EQ(BigCmp(empty, one_zero), 0);
  EXPECT_EQ(BigCmp(one_zero, empty), 0);
  EXPECT_EQ(BigCmp(one_zero, two), -1);
  EXPECT_EQ(BigCmp(two, one_zero), 1);
  EXPECT_EQ(BigCmp(empty, empty), 0);
}

TEST(BigNumTest, SubAbs) {
  BigNum r;
  EXPECT_EQ(BigSubAbs(FromHex("5"), FromHex("5"), r), 0);
  EXPECT_EQ(r.ndigits, 1);
  EXPECT_EQ(r.digits[0], 0u);
  EXPECT_EQ(BigSubAbs(FromHex("3"), FromHex("5"), r), 2);
  EXPECT_EQ(Hex(r), "02");
  EXPECT_EQ(BigSubAbs(FromHex("10000000000000000"), FromHex("1"), r), 0);
  EXPECT_EQ(r.ndigits, 2);
  EXPECT_EQ(Hex(r), "FFFFFFFFFFFFFFFF");
}

// FpMinus: p - a against BN_sub for a table of values; a one-digit zero is
// copied, an empty zero gives p.
TEST(BigNumTest, FpMinusAgainstOpenSSL) {
  ecc_test::Curve c;
  const BigNum p = FromBN(c.p);
  for (const char* h : {"1", "5", "FFFFFFFF", "100000000", "02BB3A02D4AAADACAE24817A4CA3A1B014B5270432DB27D2",
                        "BDB6F4FE3E8B1D9E0DA8C0D46F4C318CEFE4AFE3B6B8551E"}) {
    SCOPED_TRACE(h);
    BIGNUM* a = ecc_test::Hex(h);
    BIGNUM* want = BN_new();
    BN_sub(want, c.p, a);
    BigNum r;
    const BigNum ab = FromBN(a);
    ASSERT_EQ(FpMinus(&ab, &p, &r), 0);
    EXPECT_EQ(Hex(r), Hex(FromBN(want)));
    BN_free(a);
    BN_free(want);
  }
  BigNum z1{1, {0}}, z0{}, r;
  ASSERT_EQ(FpMinus(&z1, &p, &r), 0);
  EXPECT_TRUE(r.ndigits == 1 && r.digits[0] == 0);
  ASSERT_EQ(FpMinus(&z0, &p, &r), 0);
  EXPECT_EQ(BigCmp(r, p), 0);
  // r may be a.
  BigNum a = FromHex("5");
  ASSERT_EQ(FpMinus(&a, &p, &a), 0);
  BIGNUM* want = BN_dup(c.p);
  BN_sub_word(want, 5);
  EXPECT_EQ(Hex(a), Hex(FromBN(want)));
  BN_free(want);
}

}  // namespace
