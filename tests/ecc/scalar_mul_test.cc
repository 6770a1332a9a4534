// SPDX-License-Identifier: BSD-3-Clause
// scalar_mul_test.cc - the curve set-up, point operations and the three
// scalar multiplications against OpenSSL's EC_POINT_mul on the same curve
// (explicit parameters), plus the NAF and JSF recodings of known examples.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/g_table.h"
#include "ecc/g_window_table.h"
#include "ossl_curve.h"

namespace {

using namespace quorv::ecc;
using ecc_test::Curve;
using ecc_test::Rng;
using ecc_test::ToHex;

BigNum FromBN(const BIGNUM* x) {
  std::vector<uint8_t> b(static_cast<size_t>(BN_num_bytes(x)));
  BN_bn2bin(x, b.data());
  BigNum r{};
  OctetStringToBig(b.data(), static_cast<uint32_t>(b.size()), r);
  return r;
}

std::vector<uint8_t> Coords(const EccPoint& P) {
  if (P.infinity == 1) return {};
  std::vector<uint8_t> out(48);
  uint32_t len = 0;
  EXPECT_EQ(BigToFixedOctetString(P.x, 24, 24, len, out.data()), 0);
  EXPECT_EQ(BigToFixedOctetString(P.y, 24, 24, len, out.data() + 24), 0);
  return out;
}

EccPoint FromCoords(const std::vector<uint8_t>& xy) {
  EccPoint P{};
  OctetStringToBig(xy.data(), 24, P.x);
  OctetStringToBig(xy.data() + 24, 24, P.y);
  return P;
}

std::vector<uint8_t> ToBytes(const BigNum& a) {
  std::vector<uint8_t> out(24);
  uint32_t len = 0;
  EXPECT_EQ(BigToFixedOctetString(a, 24, 24, len, out.data()), 0);
  return out;
}

class ScalarMulTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EccInit(), 1); }
  Curve c_;
};

TEST_F(ScalarMulTest, CurveAndCombTable) {
  EXPECT_TRUE(PointOnCurve(g_curve.G));
  EXPECT_EQ(g_curve.p.ndigits, 6);
  EXPECT_EQ(g_curve.n.ndigits, 6);
  // Every used entry against OpenSSL: entry i = sum of 2^(32 j) G over the
  // bits j of i; entry 64 + i = 2^16 entry i.
  BIGNUM* k = BN_new();
  for (int i = 1; i < 128; ++i) {
    if (i == 64) continue;
    BN_zero(k);
    for (int j = 0; j < 6; ++j) {
      if ((i & 63) & (1 << j)) BN_set_bit(k, 32 * j + ((i & 64) ? 16 : 0));
    }
    SCOPED_TRACE(i);
    EXPECT_EQ(g_comb_table[static_cast<size_t>(i)].infinity, 0);
    EXPECT_EQ(ToHex(Coords(g_comb_table[static_cast<size_t>(i)])), ToHex(c_.Mul(k, nullptr, nullptr)));
  }
  BN_free(k);
}

TEST_F(ScalarMulTest, PointOperations) {
  const EccPoint& G = g_curve.G;
  BIGNUM* two = BN_new();
  BN_set_word(two, 2);
  const auto g2 = c_.Mul(two, nullptr, nullptr);
  EccPoint r{};
  PointAddG(G, r);
  EXPECT_EQ(ToHex(Coords(r)), ToHex(g2));
  EccPoint negG = G;
  FpMinusBig(G.y, g_curve.p, negG.y);
  PointAddG(negG, r);
  EXPECT_EQ(r.infinity, 1);
  EccPoint inf{};
  inf.infinity = 1;
  PointAddG(inf, r);
  EXPECT_EQ(ToHex(Coords(r)), ToHex(Coords(G)));

  JacPoint J, D;
  JacSetInfinity(J);
  JacDouble(J, D);
  EXPECT_EQ(D.X.ndigits, 0);
  EXPECT_EQ(D.Y.ndigits, 1);
  EXPECT_EQ(D.Y.digits[0], 1u);
  EXPECT_EQ(D.Z.ndigits, 0);
  JacAddAffine(J, G, D);
  EXPECT_EQ(BigCmp(D.X, G.x), 0);
  EXPECT_EQ(D.Z.ndigits, 1);
  EXPECT_EQ(D.Z.digits[0], 1u);
  // P + P = 2P and P + (-P) = infinity for a Jacobian P with Z != 1.
  JacPoint P;
  P.X = G.x;
  P.Y = G.y;
  P.Z = BigNum{1, {1}};
  JacDouble(P, P);  // 2G, Z != 1
  EccPoint p2;
  JacToAffine(P, p2);
  EXPECT_EQ(ToHex(Coords(p2)), ToHex(g2));
  JacAddAffine(P, p2, D);
  EccPoint p4;
  JacToAffine(D, p4);
  BN_set_word(two, 4);
  EXPECT_EQ(ToHex(Coords(p4)), ToHex(c_.Mul(two, nullptr, nullptr)));
  EccPoint m2 = p2;
  FpMinusBig(p2.y, g_curve.p, m2.y);
  JacAddAffine(P, m2, D);
  EXPECT_TRUE(BigIsZero(D.Z));
  BN_free(two);

  // FpMinus and the word forms.
  BigNum z1{1, {0}}, z0{}, five{1, {5}}, out;
  FpMinusBig(z1, g_curve.p, out);
  EXPECT_TRUE(out.ndigits == 1 && out.digits[0] == 0);
  FpMinusBig(z0, g_curve.p, out);
  EXPECT_EQ(BigCmp(out, g_curve.p), 0);
  FpMinusBig(five, g_curve.p, out);
  BigNum back;
  BigAdd(out, five, back);
  EXPECT_EQ(BigCmp(back, g_curve.p), 0);
  uint32_t x[6] = {}, y[6] = {};
  EccPoint w;
  PointFromWords(x, y, w);
  EXPECT_EQ(w.infinity, 1);
  x[0] = 5;
  PointFromWords(x, y, w);
  EXPECT_EQ(w.infinity, 0);
  EXPECT_EQ(w.y.ndigits, 0);
  PointToWords(inf, x, y);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(x[i] == 0 && y[i] == 0);
}

TEST_F(ScalarMulTest, NafAndJsfExamples) {
  std::array<int8_t, kMaxRecoded> naf;
  const uint32_t seven = 7;
  ASSERT_EQ(NafRecode(&seven, 1, naf), 4);
  EXPECT_EQ(naf[3], 1);
  EXPECT_EQ(naf[2], 0);
  EXPECT_EQ(naf[1], 0);
  EXPECT_EQ(naf[0], -1);
  const uint32_t ones[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  ASSERT_EQ(NafRecode(ones, 6, naf), 193);
  EXPECT_EQ(naf[192], 1);
  EXPECT_EQ(naf[0], -1);
  for (int i = 1; i < 192; ++i) EXPECT_EQ(naf[static_cast<size_t>(i)], 0);

  std::array<uint8_t, kMaxRecoded> codes;
  const BigNum u1{1, {53}}, u2{1, {102}};
  ASSERT_EQ(JsfRecode(u1, u2, codes), 7);
  const std::array<uint8_t, 7> want_msb_first = {4, 1, 0, 7, 0, 8, 6};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(codes[static_cast<size_t>(6 - i)], want_msb_first[static_cast<size_t>(i)]) << i;
  // The columns give back 53 and 102.
  const int e_of[3] = {0, 1, -1};  // f^-1
  long s1 = 0, s2 = 0;
  for (int j = 0; j < 7; ++j) {
    s1 += e_of[codes[static_cast<size_t>(j)] / 3] * (1L << j);
    s2 += e_of[codes[static_cast<size_t>(j)] % 3] * (1L << j);
  }
  EXPECT_EQ(s1, 53);
  EXPECT_EQ(s2, 102);
}

// CombTimesG, KTimesPoint and JointMultiply against EC_POINT_mul for a
// fixed-seed table of random scalars and points, plus the edge scalars.
TEST_F(ScalarMulTest, AgainstOpenSSL) {
  Rng rng(0x5eed0002);
  BIGNUM* nm1 = BN_dup(c_.n);
  BN_sub_word(nm1, 1);
  std::vector<BIGNUM*> ks;
  ks.push_back(BN_new());  // 0
  BIGNUM* one = BN_new();
  BN_one(one);
  ks.push_back(one);
  ks.push_back(BN_dup(nm1));
  BIGNUM* b32 = BN_new();
  BN_set_bit(b32, 32);
  ks.push_back(b32);
  ks.push_back(ecc_test::Hex("FFFFFFFF"));
  for (int i = 0; i < 24; ++i) ks.push_back(rng.Below(c_.n, c_.ctx));

  for (size_t i = 0; i < ks.size(); ++i) {
    SCOPED_TRACE(i);
    const BIGNUM* k = ks[i];
    const auto want = c_.Mul(k, nullptr, nullptr);
    // Comb, normalised and as 6 digits with zero top digits.
    BigNum kb = FromBN(k);
    EccPoint r{};
    CombTimesG(kb, r);
    EXPECT_EQ(ToHex(Coords(r)), ToHex(want));
    BigNum k6 = kb;
    for (int d = k6.ndigits; d < 6; ++d) k6.digits[d] = 0;
    k6.ndigits = 6;
    CombTimesG(k6, r);
    EXPECT_EQ(ToHex(Coords(r)), ToHex(want));

    // k * P for P a random point, through the exported word interface.
    BIGNUM* l = rng.Below(c_.n, c_.ctx);
    BN_add_word(l, 1);
    const auto pc = c_.Mul(l, nullptr, nullptr);
    ASSERT_FALSE(pc.empty());
    EC_POINT* P = c_.Point(pc.data());
    uint32_t px[6], py[6], rx[6], ry[6];
    const EccPoint Pe = FromCoords(pc);
    PointToWords(Pe, px, py);
    uint32_t kd[6];
    ecc_test::Digits6(k, kd);
    const int32_t nd = 6;
    const EccPointWords Pw{px, py};
    EccPointWords Rw{rx, ry};
    ASSERT_EQ(KTimesPoint(kd, &nd, &Pw, 192, &Rw, 192), 1);
    EccPoint kp;
    PointFromWords(rx, ry, kp);
    EXPECT_EQ(ToHex(Coords(kp)), ToHex(c_.Mul(nullptr, P, k)));
    // P = G agrees with the comb.
    PointToWords(g_curve.G, px, py);
    ASSERT_EQ(KTimesPoint(kd, &nd, &Pw, 192, &Rw, 192), 1);
    PointFromWords(rx, ry, kp);
    EXPECT_EQ(ToHex(Coords(kp)), ToHex(want));

    // u1 G + u2 Q, and u2 = 0.
    BIGNUM* u2 = rng.Below(c_.n, c_.ctx);
    const BigNum x = JointMultiply(kb, FromBN(u2), Pe);
    const auto sum = c_.Mul(k, P, u2);
    EXPECT_EQ(ToHex(ToBytes(x)), ToHex(sum.empty() ? std::vector<uint8_t>(24, 0)
                                                    : std::vector<uint8_t>(sum.begin(), sum.begin() + 24)));
    const BigNum x0 = JointMultiply(kb, BigNum{}, Pe);
    EXPECT_EQ(ToHex(ToBytes(x0)), ToHex(want.empty() ? std::vector<uint8_t>(24, 0)
                                                     : std::vector<uint8_t>(want.begin(), want.begin() + 24)));
    EC_POINT_free(P);
    BN_free(l);
    BN_free(u2);
  }
  // JointMultiply(0, 0) = 0.
  const BigNum x00 = JointMultiply(BigNum{}, BigNum{}, FromCoords(c_.Mul(nm1, nullptr, nullptr)));
  EXPECT_TRUE(BigIsZero(x00));
  for (BIGNUM* k : ks) BN_free(k);
  BN_free(nm1);
}

// The constant-time multiplications on the scalars where their recodings
// have edges: 0, 1, 2, the last window's doubling case (14 and n - 14 for
// the window method), values next to n, long runs of zero or one bits, and
// (comb only) values from n up to 2^192 - 1, which it reduces modulo n.
TEST_F(ScalarMulTest, SecretScalarEdgesAgainstOpenSSL) {
  std::vector<std::string> hex = {"0", "1", "2", "3", "E", "F", "10", "11", "1F", "FFFF",
                                  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                  "800000000000000000000000000000000000000000000000",
                                  "1000000000000000000000000000000000000000000000",
                                  "FFFFFFFFFFFFFFFF", "10000000000000000",
                                  "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                  "111111111111111111111111111111111111111111111111",
                                  // 47 2^187 - n and n minus it: the doubling
                                  // case of the last window of BaseTimesGCt
                                  "BA490B01C174E261F2573F2BF0369DE6A2051890A9A9B989",
                                  "36DE9FC7D163B3C1B5181A81F92C432BBF5CEDEACAC8CEE"};
  std::vector<BIGNUM*> ks;
  for (const auto& h : hex) ks.push_back(ecc_test::Hex(h.c_str()));
  for (unsigned d : {1u, 2u, 3u, 14u, 15u, 16u, 17u, 30u, 31u}) {
    BIGNUM* k = BN_dup(c_.n);
    BN_sub_word(k, d);
    ks.push_back(k);
  }
  Rng rng(0x5eed0005);
  for (int i = 0; i < 6; ++i) {  // random with zero top limb / top digit
    BIGNUM* k = rng.Below(c_.n, c_.ctx);
    BN_rshift(k, k, i < 3 ? 64 : 32);
    ks.push_back(k);
  }
  BIGNUM* l = rng.Below(c_.n, c_.ctx);
  BN_add_word(l, 1);
  const auto pc = c_.Mul(l, nullptr, nullptr);
  EC_POINT* P = c_.Point(pc.data());
  const mont::Fe px = mont::FromBytes(pc.data()), py = mont::FromBytes(pc.data() + 24);
  mont::Fe gx, gy;
  limbs::Load3(g_curve.G.x, gx.data());
  limbs::Load3(g_curve.G.y, gy.data());
  auto hex48 = [](const mont::Fe& x, const mont::Fe& y) {
    std::vector<uint8_t> out(48);
    mont::ToBytes(x, out.data());
    mont::ToBytes(y, out.data() + 24);
    if (mont::IsZero(x) && mont::IsZero(y)) out.clear();
    return ToHex(out);
  };
  for (BIGNUM* k : ks) {
    uint8_t kb[24];
    BN_bn2binpad(k, kb, 24);
    SCOPED_TRACE(ToHex(std::vector<uint8_t>(kb, kb + 24)));
    const mont::Fe kk = mont::FromBytes(kb);
    mont::Fe x, y;
    BaseTimesGCt(kk, x, y);
    EXPECT_EQ(hex48(x, y), ToHex(c_.Mul(k, nullptr, nullptr)));
    KTimesPointCt(kk, px, py, x, y);
    EXPECT_EQ(hex48(x, y), ToHex(c_.Mul(nullptr, P, k)));
    KTimesPointCt(kk, gx, gy, x, y);
    EXPECT_EQ(hex48(x, y), ToHex(c_.Mul(k, nullptr, nullptr)));
  }
  // The comb on scalars from n to 2^192 - 1.
  for (const char* h : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ""}) {
    BIGNUM* k = *h ? ecc_test::Hex(h) : BN_dup(c_.n);
    uint8_t kb[24];
    BN_bn2binpad(k, kb, 24);
    mont::Fe x, y;
    BaseTimesGCt(mont::FromBytes(kb), x, y);
    BIGNUM* r = BN_new();
    BN_nnmod(r, k, c_.n, c_.ctx);
    EXPECT_EQ(hex48(x, y), ToHex(c_.Mul(r, nullptr, nullptr)));
    BN_free(r);
    BN_free(k);
  }
  // A point off the curve keeps the results of the NAF method.
  uint32_t qx[6], qy[6], rx[6], ry[6];
  EccPoint off = FromCoords(pc);
  off.y.digits[0] ^= 1;
  PointToWords(off, qx, qy);
  PointFromWords(qx, qy, off);
  ASSERT_FALSE(PointOnCurve(off));
  uint32_t kd[6];
  ecc_test::Digits6(ks.back(), kd);
  const int32_t six = 6;
  const EccPointWords Qw{qx, qy};
  EccPointWords Rw{rx, ry};
  ASSERT_EQ(KTimesPoint(kd, &six, &Qw, 192, &Rw, 192), 1);
  BigNum kbig{};
  for (int i = 0; i < 6; ++i) kbig.digits[i] = kd[i];
  kbig.ndigits = 6;
  EccPoint want{};
  ASSERT_TRUE(KTimesPointNaf_var(kbig, off, want));
  uint32_t wx[6], wy[6];
  PointToWords(want, wx, wy);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == wx[i] && ry[i] == wy[i]);
  EC_POINT_free(P);
  BN_free(l);
  for (BIGNUM* k : ks) BN_free(k);
}

// The fixed-base table of key generation and signing: entry j of window i
// is (2j + 1) 2^(6i) G.
TEST_F(ScalarMulTest, WindowTableAgainstOpenSSL) {
  BIGNUM* k = BN_new();
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      BN_set_word(k, static_cast<BN_ULONG>(2 * j + 1));
      BN_lshift(k, k, 6 * i);
      const pm::Aff& e = kGWindowTable[static_cast<size_t>(i)][static_cast<size_t>(j)];
      std::vector<uint8_t> got(48);
      mont::ToBytes(mont::FromMont(e.x, mont::kP), got.data());
      mont::ToBytes(mont::FromMont(e.y, mont::kP), got.data() + 24);
      ASSERT_EQ(ToHex(got), ToHex(c_.Mul(k, nullptr, nullptr))) << i << " " << j;
    }
  }
  BN_free(k);
}

// The fixed table of verification (odd multiples of G) and its test
// x(u1 G + u2 Q) mod n = r against OpenSSL, for zero, one, n - 1 and random
// multipliers: true for r = x mod n, false for r + 1.
TEST_F(ScalarMulTest, VerificationTableAndTestAgainstOpenSSL) {
  BIGNUM* k = BN_new();
  for (int i = 0; i < 64; ++i) {
    BN_set_word(k, static_cast<BN_ULONG>(2 * i + 1));
    const auto want = c_.Mul(k, nullptr, nullptr);
    std::vector<uint8_t> got(48);
    const GRow& g = kGOddMultiples[static_cast<size_t>(i)];
    mont::ToBytes(mont::Fe{g[0], g[1], g[2]}, got.data());
    mont::ToBytes(mont::Fe{g[3], g[4], g[5]}, got.data() + 24);
    EXPECT_EQ(ToHex(got), ToHex(want)) << 2 * i + 1;
  }
  Rng rng(0x5eed0006);
  BIGNUM* nm1 = BN_dup(c_.n);
  BN_sub_word(nm1, 1);
  BIGNUM* l = rng.Below(c_.n, c_.ctx);
  BN_add_word(l, 2);
  const auto qc = c_.Mul(l, nullptr, nullptr);
  EC_POINT* Q = c_.Point(qc.data());
  const EccPoint Qe = FromCoords(qc);
  BIGNUM* x = BN_new();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    BIGNUM* u1 = rng.Below(c_.n, c_.ctx);
    BIGNUM* u2 = rng.Below(c_.n, c_.ctx);
    if (i == 0) BN_zero(u1);
    if (i == 1) BN_zero(u2);
    if (i == 2) BN_one(u1);
    if (i == 3) BN_copy(u2, nm1);
    if (i == 4) BN_copy(u1, nm1);
    const auto sum = c_.Mul(u1, Q, u2);
    ASSERT_FALSE(sum.empty());
    BN_bin2bn(sum.data(), 24, x);
    BN_nnmod(x, x, c_.n, c_.ctx);
    BigNum r = FromBN(x);
    EXPECT_TRUE(JointXMatches_var(FromBN(u1), FromBN(u2), Qe, r));
    BN_add_word(x, 1);
    r = FromBN(x);
    EXPECT_FALSE(JointXMatches_var(FromBN(u1), FromBN(u2), Qe, r));
    BN_free(u1);
    BN_free(u2);
  }
  // u1 G + u2 Q at infinity (u2 Q = -u1 G) matches no r.
  BIGNUM* u1 = BN_new();
  BN_mod_mul(u1, l, nm1, c_.n, c_.ctx);  // u1 = -l, u2 = 1
  EXPECT_FALSE(JointXMatches_var(FromBN(u1), BigNum{1, {1}}, Qe, BigNum{1, {1}}));
  BN_free(u1);
  BN_free(x);
  EC_POINT_free(Q);
  BN_free(l);
  BN_free(nm1);
  BN_free(k);
}

TEST_F(ScalarMulTest, KTimesPointEdges) {
  uint32_t px[6], py[6], rx[6], ry[6];
  PointToWords(g_curve.G, px, py);
  const EccPointWords Pw{px, py};
  EccPointWords Rw{rx, ry};
  uint32_t nd6[6];
  ecc_test::Digits6(c_.n, nd6);
  const int32_t six = 6;
  for (int i = 0; i < 6; ++i) rx[i] = ry[i] = 0xA5A5A5A5u;
  EXPECT_EQ(KTimesPoint(nd6, &six, &Pw, 192, &Rw, 192), 0);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == 0xA5A5A5A5u && ry[i] == 0xA5A5A5A5u);
  nd6[0] -= 1;  // n - 1 (the low digit of n is odd)
  ASSERT_EQ(KTimesPoint(nd6, &six, &Pw, 192, &Rw, 192), 1);
  EccPoint r;
  PointFromWords(rx, ry, r);
  EXPECT_EQ(BigCmp(r.x, g_curve.G.x), 0);
  BigNum negy;
  FpMinusBig(g_curve.G.y, g_curve.p, negy);
  EXPECT_EQ(BigCmp(r.y, negy), 0);
  const uint32_t zero = 0, one = 1;
  const int32_t n1 = 1;
  ASSERT_EQ(KTimesPoint(&zero, &n1, &Pw, 192, &Rw, 192), 1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == 0 && ry[i] == 0);
  ASSERT_EQ(KTimesPoint(&one, &n1, &Pw, 192, &Rw, 192), 1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == px[i] && ry[i] == py[i]);
}

}  // namespace
