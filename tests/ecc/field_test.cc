// SPDX-License-Identifier: BSD-3-Clause
// field_test.cc - the Montgomery arithmetic modulo p and n (field.h) and
// the scalar helpers of signing against OpenSSL's BN_mod_* on a table of
// edge values (0, 1, 2, m - 1, m - 2, values with long runs of zero or one
// bits) and fixed-seed random ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ossl_curve.h"

namespace {

using namespace quorv::ecc;
using ecc_test::Curve;
using ecc_test::Rng;
using mont::Fe;

// Gives the plain value, not Montgomery form. The number must fit in 24 bytes: BN_bn2binpad fails
// on a larger one and the buffer would not hold it.
Fe FromBN(const BIGNUM* b) {
  uint8_t buf[24];
  BN_bn2binpad(b, buf, 24);
  return mont::FromBytes(buf);
}

// Prints the limbs as they stand, so a Montgomery value has to go through FromMont first. The
// width is fixed at 48 digits, which keeps leading zeros and lets both overloads be compared as
// strings.
std::string Hex(const Fe& a) {
  uint8_t buf[24];
  mont::ToBytes(a, buf);
  return ecc_test::ToHex(std::vector<uint8_t>(buf, buf + 24));
}
std::string Hex(const BIGNUM* b) { return ecc_test::ToHex(ecc_test::Bytes(b, 24)); }

// Edge values below m, then random ones.
std::vector<BIGNUM*> Values(const BIGNUM* m, BN_CTX* ctx, Rng& rng) {
  // The caller owns the returned numbers and frees each one.
  std::vector<BIGNUM*> v;
  for (unsigned w : {0u, 1u, 2u, 3u}) {
    BIGNUM* b = BN_new();
    BN_set_word(b, w);
    v.push_back(b);
  }
  for (unsigned w : {1u, 2u}) {
    BIGNUM* b = BN_dup(m);
    BN_sub_word(b, w);
    v.push_back(b);
  }
  v.push_back(ecc_test::Hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));    // 160 ones
  v.push_back(ecc_test::Hex("800000000000000000000000000000000000000000000000"));  // 2^191
  v.push_back(ecc_test::Hex("10000000000000000"));                            // 2^64
  // The middle 64-bit limb is zero between two nearly full ones, so carries and borrows have to
  // cross it.
  v.push_back(ecc_test::Hex("7FFFFFFFFFFFFFFF0000000000000000FFFFFFFFFFFFFFFF"));
  for (int i = 0; i < 40; ++i) v.push_back(rng.Below(m, ctx));
  return v;
}

struct Mod {
  const char* name;
  const mont::Modulus& M;
  bool is_p;
};

TEST(FieldTest, MontgomeryOperationsAgainstOpenSSL) {
  Curve c;
  Rng rng(0x5eed0f1e);
  for (const Mod& mod : {Mod{"p", mont::kP, true}, Mod{"n", mont::kN, false}}) {
    SCOPED_TRACE(mod.name);
    const BIGNUM* m = mod.is_p ? c.p : c.n;
    EXPECT_EQ(Hex(mod.M.m), Hex(m));
    const auto vals = Values(m, c.ctx, rng);
    BIGNUM* want = BN_new();
    for (size_t i = 0; i < vals.size(); ++i) {
      const BIGNUM* a = vals[i];
      // With 50 values the step 7 shares no factor with 50, so each value serves once as b: i = 0
      // takes index 3, i = 1 index 10. No value is paired with itself.
      const BIGNUM* b = vals[(i * 7 + 3) % vals.size()];
      SCOPED_TRACE(Hex(a) + " " + Hex(b));
      const Fe am = mont::ToMont(FromBN(a), mod.M), bm = mont::ToMont(FromBN(b), mod.M);
      EXPECT_EQ(Hex(mont::FromMont(am, mod.M)), Hex(a));
      BN_mod_add(want, a, b, m, c.ctx);
      // Sums, differences and negation work on plain values, since the Montgomery factor would
      // carry through them unchanged; only products and inverses need the converted operands.
      EXPECT_EQ(Hex(mont::Add(FromBN(a), FromBN(b), mod.M)), Hex(want));
      BN_mod_sub(want, a, b, m, c.ctx);
      EXPECT_EQ(Hex(mont::Sub(FromBN(a), FromBN(b), mod.M)), Hex(want));
      // Reduced modulo m, so a = 0 expects 0 and not m.
      BN_mod_sub(want, m, a, m, c.ctx);
      EXPECT_EQ(Hex(mont::Neg(FromBN(a), mod.M)), Hex(want));
      BN_mod_mul(want, a, b, m, c.ctx);
      EXPECT_EQ(Hex(mont::FromMont(mont::Mul(am, bm, mod.M), mod.M)), Hex(want));
      BN_mod_sqr(want, a, m, c.ctx);
      EXPECT_EQ(Hex(mont::FromMont(mont::Sqr(am, mod.M), mod.M)), Hex(want));
      const Fe inv = mont::FromMont(mont::Inv(am, mod.M), mod.M);
      if (BN_is_zero(a)) {
        EXPECT_EQ(Hex(inv), Hex(a));  // 0 gives 0
      } else {
        // The inverse left in want is compared again below for ScalarInverseModN, so it must not
        // be overwritten before then.
        BN_mod_inverse(want, a, m, c.ctx);
        EXPECT_EQ(Hex(inv), Hex(want));
      }
      if (!mod.is_p && !BN_is_zero(a)) {
        EXPECT_EQ(Hex(ScalarInverseModN(FromBN(a))), Hex(want));
        BN_mod_mul(want, a, b, m, c.ctx);
        EXPECT_EQ(Hex(ScalarMulModN(FromBN(a), FromBN(b))), Hex(want));
      }
      // Masks.
      EXPECT_EQ(mont::IsZero(FromBN(a)), BN_is_zero(a) ? ~uint64_t{0} : 0u);
      EXPECT_EQ(mont::Lt(FromBN(a), FromBN(b)), BN_cmp(a, b) < 0 ? ~uint64_t{0} : 0u);
    }
    // Values from m up to 2^192 - 1 reduce by one subtraction.
    BIGNUM* big = ecc_test::Hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    // One subtraction is enough only while 2^192 - 1 is below 2m.
    BN_nnmod(want, big, m, c.ctx);
    EXPECT_EQ(Hex(mont::ReduceBelow(FromBN(big), mod.M)), Hex(want));
    // The boundary case: m itself must become zero, not stay as it is.
    EXPECT_EQ(Hex(mont::ReduceBelow(FromBN(m), mod.M)), std::string(48, '0'));
    BN_free(big);
    BN_free(want);
    for (BIGNUM* v : vals) BN_free(v);
  }
}

// The byte and digit conversions use explicit shifts.
TEST(FieldTest, Conversions) {
  uint8_t b[24];
  // Bytes run from 0x01 to 0x18, most significant first, so limb 2 takes bytes 0 to 7 and limb 0
  // bytes 16 to 23.
  for (int i = 0; i < 24; ++i) b[i] = static_cast<uint8_t>(i + 1);
  const Fe a = mont::FromBytes(b);
  EXPECT_EQ(a[2], 0x0102030405060708ull);
  EXPECT_EQ(a[0], 0x1112131415161718ull);
  uint8_t back[24];
  mont::ToBytes(a, back);
  EXPECT_EQ(0, std::memcmp(b, back, 24));
  uint32_t d[6];
  mont::ToDigits(a, d);
  // Digits are least significant first: d[0] is the low half of limb 0, d[5] the high half of limb
  // 2.
  EXPECT_EQ(d[0], 0x15161718u);
  EXPECT_EQ(d[5], 0x01020304u);
  EXPECT_EQ(mont::FromDigits(d), a);
}

}  // namespace
