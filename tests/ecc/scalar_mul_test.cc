// SPDX-License-Identifier: BSD-3-Clause
// scalar_mul_test.cc - the scalar multiplications against OpenSSL's
// EC_POINT_mul on the same curve (explicit parameters): the constant-time
// fixed-window k*G and window k*P on edge and random scalars, their tables,
// the verification test x(u1 G + u2 Q) mod n = r, and KTimesPoint's edges
// and its refusal of points that OpenSSL refuses too.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

Fe FromBN(const BIGNUM* b) {
  uint8_t buf[24];
  BN_bn2binpad(b, buf, 24);
  return mont::FromBytes(buf);
}

// x || y of a limb point, empty for (0, 0) (the point at infinity).
std::string Hex48(const Fe& x, const Fe& y) {
  std::vector<uint8_t> out(48);
  mont::ToBytes(x, out.data());
  mont::ToBytes(y, out.data() + 24);
  if (mont::IsZero(x) && mont::IsZero(y)) out.clear();
  return ToHex(out);
}

// x || y of two 6-digit arrays, empty for the point at infinity.
std::string Hex48(const uint32_t x[6], const uint32_t y[6]) {
  return Hex48(mont::FromDigits(x), mont::FromDigits(y));
}

class ScalarMulTest : public testing::Test {
 protected:
  void SetUp() override {
    BIGNUM* one = BN_new();
    BN_one(one);
    const auto g = c_.Mul(one, nullptr, nullptr);
    BN_free(one);
    gx_ = mont::FromBytes(g.data());
    gy_ = mont::FromBytes(g.data() + 24);
  }
  Curve c_;
  Fe gx_, gy_;
};

TEST_F(ScalarMulTest, BaseAndPointsOnTheCurve) {
  EXPECT_TRUE(PointOnCurve(gx_, gy_));
  Fe y1 = gy_;
  y1[0] ^= 1;
  EXPECT_FALSE(PointOnCurve(gx_, y1));
  EXPECT_FALSE(PointOnCurve(Fe{0, 0, 0}, Fe{0, 0, 0}));
  // The same residues written as x + p or y + p (still below 2^192) are
  // refused: coordinates must be below p.
  Fe xp;
  if (limbs::Add3(gx_.data(), mont::kP.m.data(), xp.data()) == 0) {
    EXPECT_FALSE(PointOnCurve(xp, gy_));
  }
  Fe yp;
  ASSERT_EQ(limbs::Add3(gy_.data(), mont::kP.m.data(), yp.data()), 0);
  EXPECT_FALSE(PointOnCurve(gx_, yp));
}

// KTimesPoint against EC_POINT_mul for random points and P = G, over a
// table of edge and fixed-seed random scalars.
TEST_F(ScalarMulTest, KTimesPointAgainstOpenSSL) {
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
    BIGNUM* l = rng.Below(c_.n, c_.ctx);
    BN_add_word(l, 1);
    const auto pc = c_.Mul(l, nullptr, nullptr);
    ASSERT_FALSE(pc.empty());
    EC_POINT* P = c_.Point(pc.data());
    uint32_t px[6], py[6], rx[6], ry[6];
    mont::ToDigits(mont::FromBytes(pc.data()), px);
    mont::ToDigits(mont::FromBytes(pc.data() + 24), py);
    uint32_t kd[6];
    ecc_test::Digits6(k, kd);
    const int32_t nd = 6;
    const EccPointWords Pw{px, py};
    EccPointWords Rw{rx, ry};
    ASSERT_EQ(KTimesPoint(kd, &nd, &Pw, 192, &Rw, 192), 1);
    EXPECT_EQ(Hex48(rx, ry), ToHex(c_.Mul(nullptr, P, k)));
    mont::ToDigits(gx_, px);
    mont::ToDigits(gy_, py);
    ASSERT_EQ(KTimesPoint(kd, &nd, &Pw, 192, &Rw, 192), 1);
    EXPECT_EQ(Hex48(rx, ry), ToHex(c_.Mul(k, nullptr, nullptr)));
    EC_POINT_free(P);
    BN_free(l);
  }
  for (BIGNUM* k : ks) BN_free(k);
  BN_free(nm1);
}

// The constant-time multiplications on the scalars where their recodings
// have edges: 0, 1, 2, the last window's doubling case (14 and n - 14 for
// the window method), values next to n, long runs of zero or one bits, and
// (fixed-window k*G only) values from n up to 2^192 - 1, which it reduces modulo n.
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
                                  // case of the last window of FixedWindowTimesGCt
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
  const Fe px = mont::FromBytes(pc.data()), py = mont::FromBytes(pc.data() + 24);
  for (BIGNUM* k : ks) {
    uint8_t kb[24];
    BN_bn2binpad(k, kb, 24);
    SCOPED_TRACE(ToHex(std::vector<uint8_t>(kb, kb + 24)));
    const Fe kk = mont::FromBytes(kb);
    Fe x, y;
    FixedWindowTimesGCt(kk, x, y);
    EXPECT_EQ(Hex48(x, y), ToHex(c_.Mul(k, nullptr, nullptr)));
    KTimesPointCt(kk, px, py, x, y);
    EXPECT_EQ(Hex48(x, y), ToHex(c_.Mul(nullptr, P, k)));
    KTimesPointCt(kk, gx_, gy_, x, y);
    EXPECT_EQ(Hex48(x, y), ToHex(c_.Mul(k, nullptr, nullptr)));
  }
  // k*G on scalars from n to 2^192 - 1.
  for (const char* h : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ""}) {
    BIGNUM* k = *h ? ecc_test::Hex(h) : BN_dup(c_.n);
    uint8_t kb[24];
    BN_bn2binpad(k, kb, 24);
    Fe x, y;
    FixedWindowTimesGCt(mont::FromBytes(kb), x, y);
    BIGNUM* r = BN_new();
    BN_nnmod(r, k, c_.n, c_.ctx);
    EXPECT_EQ(Hex48(x, y), ToHex(c_.Mul(r, nullptr, nullptr)));
    BN_free(r);
    BN_free(k);
  }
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
// multipliers and for Q a random point, G and -G: true for r = x mod n,
// false for r + 1.
TEST_F(ScalarMulTest, VerificationTableAndTestAgainstOpenSSL) {
  BIGNUM* k = BN_new();
  for (int i = 0; i < 64; ++i) {
    BN_set_word(k, static_cast<BN_ULONG>(2 * i + 1));
    const auto want = c_.Mul(k, nullptr, nullptr);
    std::vector<uint8_t> got(48);
    const GRow& g = kGOddMultiples[static_cast<size_t>(i)];
    mont::ToBytes(Fe{g[0], g[1], g[2]}, got.data());
    mont::ToBytes(Fe{g[3], g[4], g[5]}, got.data() + 24);
    EXPECT_EQ(ToHex(got), ToHex(want)) << 2 * i + 1;
  }
  Rng rng(0x5eed0006);
  BIGNUM* nm1 = BN_dup(c_.n);
  BN_sub_word(nm1, 1);
  BIGNUM* x = BN_new();
  for (int q = 0; q < 3; ++q) {
    BIGNUM* l = rng.Below(c_.n, c_.ctx);
    BN_add_word(l, 2);
    if (q == 1) BN_one(l);        // Q = G
    if (q == 2) BN_copy(l, nm1);  // Q = -G
    const auto qc = c_.Mul(l, nullptr, nullptr);
    EC_POINT* Q = c_.Point(qc.data());
    const Fe qx = mont::FromBytes(qc.data()), qy = mont::FromBytes(qc.data() + 24);
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(testing::Message() << q << " " << i);
      BIGNUM* u1 = rng.Below(c_.n, c_.ctx);
      BIGNUM* u2 = rng.Below(c_.n, c_.ctx);
      if (i == 0) BN_zero(u1);
      if (i == 1) BN_zero(u2);
      if (i == 2) BN_one(u1);
      if (i == 3) BN_copy(u2, nm1);
      if (i == 4) BN_copy(u1, nm1);
      if (i == 5) BN_copy(u2, u1);  // u1 G + u1 Q: for Q = G a doubling
      const auto sum = c_.Mul(u1, Q, u2);
      if (sum.empty()) {  // u1 + u2 l = 0 mod n: matches no r
        EXPECT_FALSE(JointXMatches_var(FromBN(u1), FromBN(u2), qx, qy, Fe{1, 0, 0}));
      } else {
        BN_bin2bn(sum.data(), 24, x);
        BN_nnmod(x, x, c_.n, c_.ctx);
        EXPECT_TRUE(JointXMatches_var(FromBN(u1), FromBN(u2), qx, qy, FromBN(x)));
        BN_add_word(x, 1);
        EXPECT_FALSE(JointXMatches_var(FromBN(u1), FromBN(u2), qx, qy, FromBN(x)));
      }
      BN_free(u1);
      BN_free(u2);
    }
    // u1 G + u2 Q at infinity (u2 Q = -u1 G) matches no r.
    BIGNUM* u1 = BN_new();
    BN_mod_mul(u1, l, nm1, c_.n, c_.ctx);  // u1 = -l, u2 = 1
    EXPECT_FALSE(JointXMatches_var(FromBN(u1), Fe{1, 0, 0}, qx, qy, Fe{1, 0, 0}));
    BN_free(u1);
    EC_POINT_free(Q);
    BN_free(l);
  }
  BN_free(x);
  BN_free(nm1);
  BN_free(k);
}

TEST_F(ScalarMulTest, KTimesPointEdges) {
  uint32_t px[6], py[6], rx[6], ry[6];
  mont::ToDigits(gx_, px);
  mont::ToDigits(gy_, py);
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
  EXPECT_EQ(mont::FromDigits(rx), gx_);
  EXPECT_EQ(mont::FromDigits(ry), mont::Neg(gy_, mont::kP));
  const uint32_t zero = 0, one = 1;
  const int32_t n1 = 1;
  ASSERT_EQ(KTimesPoint(&zero, &n1, &Pw, 192, &Rw, 192), 1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == 0 && ry[i] == 0);
  ASSERT_EQ(KTimesPoint(&one, &n1, &Pw, 192, &Rw, 192), 1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == px[i] && ry[i] == py[i]);
  // The point at infinity (both arrays zero) gives the point at infinity.
  uint32_t zx[6] = {}, zy[6] = {};
  const EccPointWords Zw{zx, zy};
  for (int i = 0; i < 6; ++i) rx[i] = ry[i] = 0xA5A5A5A5u;
  ASSERT_EQ(KTimesPoint(&one, &n1, &Zw, 192, &Rw, 192), 1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == 0 && ry[i] == 0);
}

// A point that OpenSSL refuses to decode (EC_POINT_oct2point: a coordinate
// not below p, or not on the curve) is refused by KTimesPoint too: 0, R
// untouched, for a scalar it would otherwise accept. The same multiple of
// a valid point still works.
TEST_F(ScalarMulTest, KTimesPointRefusesWhatOpenSSLRefuses) {
  Rng rng(0x5eed0007);
  BIGNUM* l = rng.Below(c_.n, c_.ctx);
  BN_add_word(l, 1);
  const auto pc = c_.Mul(l, nullptr, nullptr);
  BN_free(l);
  std::array<uint8_t, 24> p;
  BN_bn2binpad(c_.p, p.data(), 24);
  struct Case {
    const char* name;
    std::vector<uint8_t> xy;
  };
  std::vector<Case> cases;
  auto edit = [&](const char* name, auto f) {
    std::vector<uint8_t> xy = pc;
    f(xy);
    cases.push_back({name, xy});
  };
  edit("y with its low bit flipped", [](auto& xy) { xy[47] ^= 1; });
  edit("x with its low bit flipped", [](auto& xy) { xy[23] ^= 1; });
  edit("x = 0", [](auto& xy) { std::fill(xy.begin(), xy.begin() + 24, 0); });
  edit("y = 0", [](auto& xy) { std::fill(xy.begin() + 24, xy.end(), 0); });
  edit("x = p", [&](auto& xy) { std::memcpy(xy.data(), p.data(), 24); });
  edit("y = p", [&](auto& xy) { std::memcpy(xy.data() + 24, p.data(), 24); });
  edit("y + p", [&](auto& xy) {
    BIGNUM* y = BN_bin2bn(xy.data() + 24, 24, nullptr);
    BN_add(y, y, c_.p);
    if (BN_num_bytes(y) <= 24) BN_bn2binpad(y, xy.data() + 24, 24);
    else std::fill(xy.begin() + 24, xy.end(), 0xFF);
    BN_free(y);
  });
  edit("all ones", [](auto& xy) { std::fill(xy.begin(), xy.end(), 0xFF); });
  edit("x = 1, y = 1", [](auto& xy) {
    std::fill(xy.begin(), xy.end(), 0);
    xy[23] = xy[47] = 1;
  });
  const uint32_t k[6] = {0x12345679u, 2, 3, 4, 5, 6};
  const int32_t six = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<uint8_t, 49> oct;
    oct[0] = 0x04;
    std::copy(c.xy.begin(), c.xy.end(), oct.begin() + 1);
    EC_POINT* pt = EC_POINT_new(c_.group);
    EXPECT_EQ(EC_POINT_oct2point(c_.group, pt, oct.data(), oct.size(), c_.ctx), 0);
    EC_POINT_free(pt);
    uint32_t px[6], py[6], rx[6], ry[6];
    mont::ToDigits(mont::FromBytes(c.xy.data()), px);
    mont::ToDigits(mont::FromBytes(c.xy.data() + 24), py);
    for (int i = 0; i < 6; ++i) rx[i] = ry[i] = 0xA5A5A5A5u;
    const EccPointWords Pw{px, py};
    EccPointWords Rw{rx, ry};
    EXPECT_EQ(KTimesPoint(k, &six, &Pw, 192, &Rw, 192), 0);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(rx[i] == 0xA5A5A5A5u && ry[i] == 0xA5A5A5A5u);
  }
  uint32_t px[6], py[6], rx[6], ry[6];
  mont::ToDigits(mont::FromBytes(pc.data()), px);
  mont::ToDigits(mont::FromBytes(pc.data() + 24), py);
  const EccPointWords Pw{px, py};
  EccPointWords Rw{rx, ry};
  EXPECT_EQ(KTimesPoint(k, &six, &Pw, 192, &Rw, 192), 1);
}

}  // namespace
