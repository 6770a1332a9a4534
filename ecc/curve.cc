// SPDX-License-Identifier: BSD-3-Clause
// curve.cc - the 192-bit curve of GB 15629.11, y^2 = x^3 + a*x + b over
// GF(p), and its point arithmetic.
//
// Points are affine (EccPoint) or Jacobian (JacPoint: X/Z^2, Y/Z^3). Every
// product modulo p goes through g_mod_mul; sums use ModAdd, differences
// FpSub. Costs below count field multiplications (M) and squarings (S);
// additions are an order of magnitude cheaper. a is not p - 3, so the
// doubling uses the general formula.
//
// None of these routines is constant time: branches depend on whether an
// operand is the point at infinity or the two operands of an addition are
// equal, and the BigNum arithmetic depends on digit counts. They serve
// public points only; the multiplications by secret scalars use the
// formulas of point_mont.h (see scalar_mul_ct.cc).
#include <cstring>

#include "ecc/comb_table.h"
#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/limbs.h"
#include "ecc/point_mont.h"
#include "base/bytes.h"
#include "base/secure.h"

namespace quorv::ecc {

EccCurve g_curve;
uint64_t limbs::g_p64[3];
ModMulFn g_mod_mul;
std::array<EccPoint, kCombEntries> g_comb_table;

namespace {

constexpr int kCoordBytes = 24;

// Curve constants, big-endian.
constexpr std::array<uint8_t, kCoordBytes> kP = {
    0xBD, 0xB6, 0xF4, 0xFE, 0x3E, 0x8B, 0x1D, 0x9E, 0x0D, 0xA8, 0xC0, 0xD4,
    0x6F, 0x4C, 0x31, 0x8C, 0xEF, 0xE4, 0xAF, 0xE3, 0xB6, 0xB8, 0x55, 0x1F};
constexpr std::array<uint8_t, kCoordBytes> kA = {
    0xBB, 0x8E, 0x5E, 0x8F, 0xBC, 0x11, 0x5E, 0x13, 0x9F, 0xE6, 0xA8, 0x14,
    0xFE, 0x48, 0xAA, 0xA6, 0xF0, 0xAD, 0xA1, 0xAA, 0x5D, 0xF9, 0x19, 0x85};
constexpr std::array<uint8_t, kCoordBytes> kB = {
    0x18, 0x54, 0xBE, 0xBD, 0xC3, 0x1B, 0x21, 0xB7, 0xAE, 0xFC, 0x80, 0xAB,
    0x0E, 0xCD, 0x10, 0xD5, 0xB1, 0xB3, 0x30, 0x8E, 0x6D, 0xBF, 0x11, 0xC1};
constexpr std::array<uint8_t, kCoordBytes> kGx = {
    0x4A, 0xD5, 0xF7, 0x04, 0x8D, 0xE7, 0x09, 0xAD, 0x51, 0x23, 0x6D, 0xE6,
    0x5E, 0x4D, 0x4B, 0x48, 0x2C, 0x83, 0x6D, 0xC6, 0xE4, 0x10, 0x66, 0x40};
constexpr std::array<uint8_t, kCoordBytes> kGy = {
    0x02, 0xBB, 0x3A, 0x02, 0xD4, 0xAA, 0xAD, 0xAC, 0xAE, 0x24, 0x81, 0x7A,
    0x4C, 0xA3, 0xA1, 0xB0, 0x14, 0xB5, 0x27, 0x04, 0x32, 0xDB, 0x27, 0xD2};
constexpr std::array<uint8_t, kCoordBytes> kN = {
    0xBD, 0xB6, 0xF4, 0xFE, 0x3E, 0x8B, 0x1D, 0x9E, 0x0D, 0xA8, 0xC0, 0xD4,
    0x0F, 0xC9, 0x62, 0x19, 0x5D, 0xFA, 0xE7, 0x6F, 0x56, 0x56, 0x46, 0x77};

// ---- fast field product ----
//
// p has 3 64-bit limbs and is not of a special form, so the product is
// reduced with Barrett's method (HAC 14.42, base 2^64, k = 3):
//   mu = floor(2^384 / p), 193 bits: 3 low limbs and a top limb of 1
//   q1 = floor(x / 2^128)                      (4 limbs)
//   q  = floor(q1 * mu / 2^256)
//   r  = (x - q*p) mod 2^256, then conditional subtractions of p.
// Barrett's q is at most 2 below floor(x/p). The partial products of q1*mu
// in columns 0 and 1 are left out (they sum to less than 2^194, so q drops
// by at most 1 more: HAC 14.44), so r < 4p and three conditional
// subtractions, done without branches, give the canonical residue.
// Products are accumulated column by column (Comba) in three words.
// Cost: 9 (6 for a square) + 9 + 9 64x64-bit products. The result is
// exactly ModMul's for every pair of operands below 2^192.
using limbs::AddC;
using limbs::Mul64;
using limbs::SubB;

uint64_t g_mu64[3];  // low limbs of mu; its top limb is 1
bool g_fast_ready = false;

struct Acc {
  uint64_t c0 = 0, c1 = 0, c2 = 0;
  // (c2, c1, c0) += a * b
  inline void mac(uint64_t a, uint64_t b) {
    uint64_t lo, hi;
    Mul64(a, b, lo, hi);
    uint8_t c = AddC(0, c0, lo, c0);
    c = AddC(c, c1, hi, c1);
    c2 += c;
  }
  // (c2, c1, c0) += 2 a b
  inline void mac2(uint64_t a, uint64_t b) {
    uint64_t lo, hi;
    Mul64(a, b, lo, hi);
    uint8_t c = AddC(0, c0, lo, c0);
    c = AddC(c, c1, hi, c1);
    c2 += c;
    c = AddC(0, c0, lo, c0);
    c = AddC(c, c1, hi, c1);
    c2 += c;
  }
  // (c2, c1, c0) += a
  inline void add(uint64_t a) {
    uint8_t c = AddC(0, c0, a, c0);
    c = AddC(c, c1, 0, c1);
    c2 += c;
  }
  inline uint64_t shift() {
    const uint64_t r = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
    return r;
  }
};

// InitFastField - p as 64-bit limbs and mu = floor(2^384 / p), by a
// restoring binary division (run once, at start-up).
void InitFastField() {
  const BigNum& p = g_curve.p;
  BigNum rem{}, one{}, mu{};
  one.ndigits = 1;
  one.digits[0] = 1;
  for (int bit = 384; bit >= 0; --bit) {
    BigAdd(rem, rem, rem);  // rem = 2 rem + (bit of 2^384)
    if (bit == 384) BigAdd(rem, one, rem);
    BigNormalize(rem);
    if (BigCmp(rem, p) >= 0) {
      BigSubAbs(rem, p, rem);
      BigNormalize(rem);
      mu.digits[bit / 32] |= 1u << (bit % 32);
    }
  }
  for (int i = 0; i < 3; ++i) g_mu64[i] = mu.digits[2 * i] | (uint64_t{mu.digits[2 * i + 1]} << 32);
  limbs::Load3(p, limbs::g_p64);
  // The reduction made for this modulus below needs mu < 2^193 with bit
  // 192 set, i.e. a 192-bit p with its top bit set: true for this curve.
  g_fast_ready = mu.digits[6] == 1 && mu.digits[7] == 0 && g_curve.p.ndigits == 6 &&
                 (g_curve.p.digits[5] >> 31) == 1;
}

// Product - pr = x * y, 6 limbs (9 products).
inline void Product(const uint64_t x[3], const uint64_t y[3], uint64_t pr[6]) {
  Acc s;
  s.mac(x[0], y[0]);
  pr[0] = s.shift();
  s.mac(x[0], y[1]);
  s.mac(x[1], y[0]);
  pr[1] = s.shift();
  s.mac(x[0], y[2]);
  s.mac(x[1], y[1]);
  s.mac(x[2], y[0]);
  pr[2] = s.shift();
  s.mac(x[1], y[2]);
  s.mac(x[2], y[1]);
  pr[3] = s.shift();
  s.mac(x[2], y[2]);
  pr[4] = s.shift();
  pr[5] = s.shift();
}

// Square - pr = x^2, 6 limbs (6 products: each cross product counted
// twice).
inline void Square(const uint64_t x[3], uint64_t pr[6]) {
  Acc s;
  s.mac(x[0], x[0]);
  pr[0] = s.shift();
  s.mac2(x[0], x[1]);
  pr[1] = s.shift();
  s.mac2(x[0], x[2]);
  s.mac(x[1], x[1]);
  pr[2] = s.shift();
  s.mac2(x[1], x[2]);
  pr[3] = s.shift();
  s.mac(x[2], x[2]);
  pr[4] = s.shift();
  pr[5] = s.shift();
}

// Reduce - r = pr mod p (pr below 2^384), canonical and normalised.
inline void Reduce(const uint64_t pr[6], BigNum& r) {
  // q = floor(q1 * (mu_lo + 2^192) / 2^256), columns 2..7 of the product;
  // the 2^192 part adds q1[i] into column 3 + i.
  const uint64_t* q1 = pr + 2;
  const uint64_t* mu = g_mu64;
  uint64_t q[4];
  Acc t;
  t.mac(q1[0], mu[2]);
  t.mac(q1[1], mu[1]);
  t.mac(q1[2], mu[0]);
  (void)t.shift();
  t.mac(q1[1], mu[2]);
  t.mac(q1[2], mu[1]);
  t.mac(q1[3], mu[0]);
  t.add(q1[0]);
  (void)t.shift();
  t.mac(q1[2], mu[2]);
  t.mac(q1[3], mu[1]);
  t.add(q1[1]);
  q[0] = t.shift();
  t.mac(q1[3], mu[2]);
  t.add(q1[2]);
  q[1] = t.shift();
  t.add(q1[3]);
  q[2] = t.shift();
  q[3] = t.shift();
  // q * p mod 2^256.
  const uint64_t* p = limbs::g_p64;
  uint64_t r2[4];
  Acc u;
  u.mac(q[0], p[0]);
  r2[0] = u.shift();
  u.mac(q[0], p[1]);
  u.mac(q[1], p[0]);
  r2[1] = u.shift();
  u.mac(q[0], p[2]);
  u.mac(q[1], p[1]);
  u.mac(q[2], p[0]);
  r2[2] = u.shift();
  r2[3] = u.c0 + q[1] * p[2] + q[2] * p[1] + q[3] * p[0];
  // x - q p (mod 2^256; the true value is below 4p < 2^194).
  uint64_t r0, r1, rr2, r3;
  uint8_t c = SubB(0, pr[0], r2[0], r0);
  c = SubB(c, pr[1], r2[1], r1);
  c = SubB(c, pr[2], r2[2], rr2);
  (void)SubB(c, pr[3], r2[3], r3);
  for (int k = 0; k < 3; ++k) {
    uint64_t s0, s1, s2, s3;
    uint8_t bb = SubB(0, r0, p[0], s0);
    bb = SubB(bb, r1, p[1], s1);
    bb = SubB(bb, rr2, p[2], s2);
    bb = SubB(bb, r3, 0, s3);
    const uint64_t keep = uint64_t{bb} - 1;  // all ones when r >= p
    r0 = (s0 & keep) | (r0 & ~keep);
    r1 = (s1 & keep) | (r1 & ~keep);
    rr2 = (s2 & keep) | (rr2 & ~keep);
    r3 = (s3 & keep) | (r3 & ~keep);
  }
  limbs::Store3(r0, r1, rr2, r);
}

}  // namespace

// FpMulFast - a squaring (a and b the same record) takes 6 limb products
// instead of 9.
void FpMulFast(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r) {
  if (&m != &g_curve.p || !g_fast_ready || a.ndigits > 6 || b.ndigits > 6) {
    ModMul(a, b, m, r);
    return;
  }
  // A zero operand needs no test: the steps below give 0, stored as
  // ndigits 0 with digit 0 cleared, as ModMul writes it.
  uint64_t x[3], pr[6];
  limbs::Load3(a, x);
  if (&a == &b) {
    Square(x, pr);
  } else {
    uint64_t y[3];
    limbs::Load3(b, y);
    Product(x, y, pr);
  }
  Reduce(pr, r);
}

// ---- set-up ----

namespace {

// AddP / SubP - ModAdd(a, b, p) and FpSub(a, b) with their limb paths
// inlined into the point formulas (same results).
inline void AddP(const BigNum& a, const BigNum& b, BigNum& r) {
  if (!limbs::ModAddFast(a, b, limbs::g_p64, r)) ModAdd(a, b, g_curve.p, r);
}
inline void SubP(const BigNum& a, const BigNum& b, BigNum& r) {
  if (!limbs::FpSubFast(a, b, limbs::g_p64, r)) FpSub(a, b, r);
}

void SetInt(BigNum& r, uint32_t v) {
  r.ndigits = v ? 1 : 0;
  r.digits[0] = v;
}

}  // namespace

int EccInit() {
  OctetStringToBig(kP.data(), kCoordBytes, g_curve.p);
  OctetStringToBig(kA.data(), kCoordBytes, g_curve.a);
  OctetStringToBig(kB.data(), kCoordBytes, g_curve.b);
  OctetStringToBig(kGx.data(), kCoordBytes, g_curve.G.x);
  OctetStringToBig(kGy.data(), kCoordBytes, g_curve.G.y);
  OctetStringToBig(kN.data(), kCoordBytes, g_curve.n);
  g_curve.G.infinity = 0;
  InitFastField();
  g_mod_mul = FpMulFast;

  // The table is constant data (comb_table.h); each entry is normalised as
  // PointFromWords gives it. Entries 0 and 64 stay cleared.
  std::memset(g_comb_table.data(), 0, sizeof g_comb_table);
  for (size_t i = 1; i < kCombEntries; ++i) {
    if (i == kCombEntries / 2) continue;
    PointFromWords(kCombTable[i].data(), kCombTable[i].data() + 6, g_comb_table[i]);
  }
  return 1;
}

void FpMinusBig(const BigNum& a, const BigNum& modulus, BigNum& r) {
  if (a.ndigits == 1 && a.digits[0] == 0) {
    r = a;
    return;
  }
  BigSubAbs(modulus, a, r);
}

void PointFromWords(const uint32_t* x, const uint32_t* y, EccPoint& r) {
  int nx = 6, ny = 6;
  while (nx > 0 && x[nx - 1] == 0) --nx;
  while (ny > 0 && y[ny - 1] == 0) --ny;
  for (int i = 0; i < 6; ++i) {
    r.x.digits[i] = x[i];
    r.y.digits[i] = y[i];
  }
  r.x.ndigits = nx;
  r.y.ndigits = ny;
  r.infinity = (nx == 0 && ny == 0) ? 1 : 0;
}

void PointToWords(const EccPoint& P, uint32_t* x, uint32_t* y) {
  for (int i = 0; i < 6; ++i) {
    x[i] = 0;
    y[i] = 0;
  }
  if (P.infinity == 1) return;
  for (int i = 0; i < P.x.ndigits && i < 6; ++i) x[i] = P.x.digits[i];
  for (int i = 0; i < P.y.ndigits && i < 6; ++i) y[i] = P.y.digits[i];
}

// PointAddG - affine P + G with one inversion:
//   lambda = (y_P - y_G) / (x_P - x_G), or (3 x_G^2 + a) / (2 y_G) for P = G;
//   x_r = lambda^2 - x_G - x_P,  y_r = lambda (x_G - x_r) - y_G.
// Cost: 1 inversion + 2M + 1S (doubling: 1 inversion + 2M + 2S).
void PointAddG(const EccPoint& P, EccPoint& r) {
  const EccPoint& G = g_curve.G;
  const BigNum& p = g_curve.p;
  if (G.infinity == 1) {
    r = P;
    return;
  }
  if (P.infinity == 1) {
    r = G;
    return;
  }
  BigNum lambda, num, den, inv;
  bool general = BigCmp(P.x, G.x) != 0;
  if (!general) {
    BigNum neg;
    BigSubAbs(p, P.y, neg);
    if (BigCmp(G.y, neg) == 0) {
      r.infinity = 1;
      return;
    }
    if (BigCmp(G.y, P.y) == 0) {
      BigNum x2;
      g_mod_mul(G.x, G.x, p, x2);
      ModAdd(x2, x2, p, num);
      ModAdd(num, x2, p, num);
      ModAdd(num, g_curve.a, p, num);
      ModAdd(G.y, G.y, p, den);
    } else {
      general = true;
    }
  }
  if (general) {
    FpSub(P.y, G.y, num);
    FpSub(P.x, G.x, den);
  }
  ModInverse(den, p, inv);
  g_mod_mul(num, inv, p, lambda);
  BigNum l2, xr, t, yr;
  g_mod_mul(lambda, lambda, p, l2);
  FpSub(l2, G.x, t);
  FpSub(t, P.x, xr);
  FpSub(G.x, xr, t);
  g_mod_mul(lambda, t, p, yr);
  FpSub(yr, G.y, yr);
  r.x = xr;
  r.y = yr;
  r.infinity = 0;
}

void JacSetInfinity(JacPoint& r) {
  r.X.ndigits = 0;
  r.X.digits[0] = 0;
  r.Y.ndigits = 1;
  r.Y.digits[0] = 1;
  r.Z.ndigits = 0;
  r.Z.digits[0] = 0;
}

// JacDouble - 2P in Jacobian coordinates, general a (IEEE 1363 A.10.4):
//   M = 3 X^2 + a Z^4,  Z' = 2 Y Z,  S = 4 X Y^2,
//   X' = M^2 - 2 S,  T = 8 Y^4,  Y' = M (S - X') - T.
// Cost: 4M + 6S.
void JacDouble(const JacPoint& P, JacPoint& r) {
  if (BigIsZero(P.Z)) {
    JacSetInfinity(r);
    return;
  }
  // r may be P: each output field is written only after the last read of
  // the input field it replaces (Z after Y*Z, X after X*Y^2, Y last).
  const BigNum& p = g_curve.p;
  BigNum z2, z4, az4, x2, m, yz, y2, s, s2, m2, y4, t, yr;
  g_mod_mul(P.Z, P.Z, p, z2);
  g_mod_mul(z2, z2, p, z4);
  g_mod_mul(g_curve.a, z4, p, az4);
  g_mod_mul(P.X, P.X, p, x2);
  AddP(x2, x2, m);
  AddP(m, x2, m);
  AddP(m, az4, m);
  g_mod_mul(P.Y, P.Z, p, yz);
  AddP(yz, yz, r.Z);
  g_mod_mul(P.Y, P.Y, p, y2);
  g_mod_mul(P.X, y2, p, s);
  AddP(s, s, s);
  AddP(s, s, s);
  g_mod_mul(m, m, p, m2);
  AddP(s, s, s2);
  SubP(m2, s2, r.X);
  g_mod_mul(y2, y2, p, y4);
  AddP(y4, y4, t);
  AddP(t, t, t);
  AddP(t, t, t);
  SubP(s, r.X, s);
  g_mod_mul(m, s, p, yr);
  SubP(yr, t, r.Y);
}

// JacAddAffine - P + Q for Jacobian P and affine Q (IEEE 1363 A.10.5 with
// Z_Q = 1):
//   U = x_Q Z^2,  S2 = y_Q Z^3,  W = X - U,  R = Y - S2,
//   T = X + U,  M = Y + S2,  Z' = Z W,
//   X' = R^2 - T W^2,  V = T W^2 - 2 X',  Y' = (R V - M W^3) / 2.
// W = 0 means equal x: P = Q (R = 0, doubled) or P = -Q (infinity).
// Q must be finite; its infinity field is not consulted.
// Cost: 8M + 3S.
void JacAddAffine(const JacPoint& P, const EccPoint& Q, JacPoint& r) {
  if (BigIsZero(P.Z)) {
    r.X = Q.x;
    r.Y = Q.y;
    SetInt(r.Z, 1);
    return;
  }
  const BigNum& p = g_curve.p;
  BigNum z2, u, z3, s2, w, rr;
  g_mod_mul(P.Z, P.Z, p, z2);
  g_mod_mul(Q.x, z2, p, u);
  g_mod_mul(P.Z, z2, p, z3);
  g_mod_mul(Q.y, z3, p, s2);
  SubP(P.X, u, w);
  SubP(P.Y, s2, rr);
  if (BigIsZero(w)) {
    if (BigIsZero(rr)) {
      JacDouble(P, r);
    } else {
      JacSetInfinity(r);
    }
    return;
  }
  // r may be P: X, Y and Z of P are all read before the first output is
  // written.
  BigNum t, m, w2, tw2, r2, v, w3, rv, mw3, yr;
  AddP(P.X, u, t);
  AddP(P.Y, s2, m);
  g_mod_mul(P.Z, w, p, r.Z);
  g_mod_mul(w, w, p, w2);
  g_mod_mul(t, w2, p, tw2);
  g_mod_mul(rr, rr, p, r2);
  SubP(r2, tw2, r.X);
  AddP(r.X, r.X, v);
  SubP(tw2, v, v);
  g_mod_mul(w, w2, p, w3);
  g_mod_mul(rr, v, p, rv);
  g_mod_mul(m, w3, p, mw3);
  SubP(rv, mw3, yr);
  BigHalveMod(yr, p, r.Y);
}

// JacToAffine - x = X / Z^2, y = Y / Z^3. Cost: 1 inversion + 3M + 1S.
// The coordinates go straight into r (an ECDH result is the shared secret,
// so no copy of it is left behind), and the powers of 1/Z are wiped.
void JacToAffine(const JacPoint& P, EccPoint& r) {
  const BigNum& p = g_curve.p;
  BigNum zi, zi2, zi3;
  ModInverse(P.Z, p, zi);
  g_mod_mul(zi, zi, p, zi2);
  g_mod_mul(P.X, zi2, p, r.x);
  g_mod_mul(zi2, zi, p, zi3);
  g_mod_mul(P.Y, zi3, p, r.y);
  r.infinity = 0;
  BigWipe(zi);
  BigWipe(zi2);
  BigWipe(zi3);
}

// PointOnCurve - SEC 1 3.2.2.1 steps 2 and 3: both coordinates below p, and
// y^2 = x^3 + a x + b mod p, in the Montgomery arithmetic of field.h (its
// one out-of-line product: this runs once per verification or ECDH). Cost:
// 2M to convert, 2M + 2S.
namespace {

// A big-endian coordinate string as the limbs of field.h (least
// significant first).
constexpr mont::Fe FeOfBytes(const std::array<uint8_t, kCoordBytes>& b) {
  mont::Fe f{};
  for (size_t i = 0; i < kCoordBytes; ++i) {
    const size_t limb = (kCoordBytes - 1 - i) / 8;
    f[limb] = (f[limb] << 8) | b[i];
  }
  return f;
}

// b of the curve in Montgomery form, made at compile time; a is the point
// formulas' (point_mont.h), made from the same value.
constexpr mont::Fe kBMont = mont::ConstToMont(FeOfBytes(kB), mont::kP);
static_assert(pm::kAm == mont::ConstToMont(FeOfBytes(kA), mont::kP));

}  // namespace

bool PointOnCurve(const EccPoint& P) {
  const BigNum& p = g_curve.p;
  if (P.infinity == 1) return false;
  if (BigCmp(P.x, p) >= 0 || BigCmp(P.y, p) >= 0) return false;
  const pm::Aff a = pm::AffOf(P);
  const mont::Fe lhs = pm::SqrCall(a.y);
  mont::Fe rhs = pm::Add(pm::SqrCall(a.x), pm::kAm);  // x^2 + a
  rhs = pm::Add(pm::MulCall(rhs, a.x), kBMont);      // x^3 + a x + b
  return mont::Eq(lhs, rhs) != 0;
}

}  // namespace quorv::ecc

// ---- exported ----

using namespace quorv::ecc;

extern "C" QUORV_API int ECC_Init(void) { return EccInit(); }

extern "C" QUORV_API int FpMinus(const BigNum* a, const BigNum* modulus, BigNum* r) {
  if (!a || !modulus || !r) return 0;
  FpMinusBig(*a, *modulus, *r);
  return 0;
}
