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
// equal, and the BigNum arithmetic depends on digit counts.
#include <cstring>

#include "ecc/ecc_internal.h"
#include "host/secure.h"

namespace quorv::ecc {

EccCurve g_curve;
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
//   mu = floor(2^384 / p)                        (193 bits, 4 limbs)
//   q  = floor(floor(x / 2^128) * mu / 2^256)    (q <= floor(x/p) <= q + 2)
//   r  = (x - q*p) mod 2^256, then at most two subtractions of p.
// Cost: 9 + 16 + 10 64x64-bit products. The result is the canonical
// residue, exactly what ModMul gives.
__extension__ typedef unsigned __int128 u128;

uint64_t g_p64[3];
uint64_t g_mu64[4];

inline void Load3(const BigNum& a, uint64_t out[3]) {
  uint32_t d[6] = {};
  for (int i = 0; i < a.ndigits; ++i) d[i] = a.digits[i];
  out[0] = d[0] | (uint64_t{d[1]} << 32);
  out[1] = d[2] | (uint64_t{d[3]} << 32);
  out[2] = d[4] | (uint64_t{d[5]} << 32);
}

// Mul - r[na + nb] = a[na] * b[nb].
template <int NA, int NB>
inline void Mul(const uint64_t* a, const uint64_t* b, uint64_t* r) {
  for (int i = 0; i < NA + NB; ++i) r[i] = 0;
  for (int i = 0; i < NA; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < NB; ++j) {
      const u128 t = u128{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    r[i + NB] = carry;
  }
}

// Sub4 - r = a - b over 4 limbs; returns the borrow.
inline uint64_t Sub4(const uint64_t* a, const uint64_t* b, uint64_t* r) {
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{a[i]} - b[i] - borrow;
    r[i] = static_cast<uint64_t>(t);
    borrow = static_cast<uint64_t>(t >> 64) & 1u;
  }
  return borrow;
}

inline bool Geq4(const uint64_t* a, const uint64_t* b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return true;
}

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
  for (int i = 0; i < 4; ++i) g_mu64[i] = mu.digits[2 * i] | (uint64_t{mu.digits[2 * i + 1]} << 32);
  Load3(p, g_p64);
}

}  // namespace

void FpMulFast(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r) {
  if (&m != &g_curve.p || a.ndigits > 6 || b.ndigits > 6) {
    ModMul(a, b, m, r);
    return;
  }
  if (BigIsZero(a) || BigIsZero(b)) {
    r.ndigits = 0;
    r.digits[0] = 0;
    return;
  }
  uint64_t x[3], y[3];
  Load3(a, x);
  Load3(b, y);
  uint64_t prod[6];
  Mul<3, 3>(x, y, prod);
  uint64_t q2[8];
  Mul<4, 4>(prod + 2, g_mu64, q2);
  const uint64_t* q3 = q2 + 4;
  // r2 = q3 * p mod 2^256
  uint64_t r2[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; i + j < 4 && j < 3; ++j) {
      const u128 t = u128{q3[i]} * g_p64[j] + r2[i + j] + carry;
      r2[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    if (i + 3 < 4) r2[i + 3] += carry;
  }
  uint64_t res[4];
  Sub4(prod, r2, res);
  const uint64_t p4[4] = {g_p64[0], g_p64[1], g_p64[2], 0};
  while (Geq4(res, p4)) Sub4(res, p4, res);
  for (int i = 0; i < 3; ++i) {
    r.digits[2 * i] = static_cast<uint32_t>(res[i]);
    r.digits[2 * i + 1] = static_cast<uint32_t>(res[i] >> 32);
  }
  int n = 6;
  while (n > 0 && r.digits[n - 1] == 0) --n;
  r.ndigits = n;
}

// ---- set-up ----

namespace {

void SetInt(BigNum& r, uint32_t v) {
  r.ndigits = v ? 1 : 0;
  r.digits[0] = v;
}

// JacFromAffine - (x, y, 1).
void JacFromAffine(const EccPoint& P, JacPoint& r) {
  r.X = P.x;
  r.Y = P.y;
  SetInt(r.Z, 1);
}

// NormaliseEntry - coordinates as PointFromWords would give them.
void NormaliseEntry(EccPoint& e) {
  uint32_t x[6], y[6];
  PointToWords(e, x, y);
  PointFromWords(x, y, e);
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

  // Entries 2^j (j = 0..5): 2^(32*j)*G by 32 doublings of the previous one;
  // entry i: the sum of its lowest set bit's entry and entry (i & (i-1)).
  // Then entry 64 + i = 2^16 * entry i. All are distinct non-zero
  // multiples of G below n, so no addition meets equal or opposite points.
  std::memset(g_comb_table.data(), 0, sizeof g_comb_table);
  g_comb_table[1] = g_curve.G;
  JacPoint A;
  for (int j = 1; j < 6; ++j) {
    JacFromAffine(g_comb_table[1u << (j - 1)], A);
    for (int d = 0; d < 32; ++d) JacDouble(A, A);
    JacToAffine(A, g_comb_table[1u << j]);
  }
  for (unsigned i = 3; i < 64; ++i) {
    const unsigned rest = i & (i - 1);
    if (rest == 0) continue;
    const unsigned low = i & ~rest;
    JacFromAffine(g_comb_table[rest], A);
    JacAddAffine(A, g_comb_table[low], A);
    JacToAffine(A, g_comb_table[i]);
  }
  for (unsigned i = 1; i < 64; ++i) {
    JacFromAffine(g_comb_table[i], A);
    for (int d = 0; d < 16; ++d) JacDouble(A, A);
    JacToAffine(A, g_comb_table[64 + i]);
  }
  for (unsigned i = 1; i < 128; ++i) {
    if (i != 64) NormaliseEntry(g_comb_table[i]);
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
  const BigNum& p = g_curve.p;
  BigNum z2, z4, az4, x2, m, yz, zr, y2, s, s2, m2, xr, y4, t, yr;
  g_mod_mul(P.Z, P.Z, p, z2);
  g_mod_mul(z2, z2, p, z4);
  g_mod_mul(g_curve.a, z4, p, az4);
  g_mod_mul(P.X, P.X, p, x2);
  ModAdd(x2, x2, p, m);
  ModAdd(m, x2, p, m);
  ModAdd(m, az4, p, m);
  g_mod_mul(P.Y, P.Z, p, yz);
  ModAdd(yz, yz, p, zr);
  g_mod_mul(P.Y, P.Y, p, y2);
  g_mod_mul(P.X, y2, p, s);
  ModAdd(s, s, p, s);
  ModAdd(s, s, p, s);
  g_mod_mul(m, m, p, m2);
  ModAdd(s, s, p, s2);
  FpSub(m2, s2, xr);
  g_mod_mul(y2, y2, p, y4);
  ModAdd(y4, y4, p, t);
  ModAdd(t, t, p, t);
  ModAdd(t, t, p, t);
  FpSub(s, xr, s);
  g_mod_mul(m, s, p, yr);
  FpSub(yr, t, yr);
  r.X = xr;
  r.Y = yr;
  r.Z = zr;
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
  FpSub(P.X, u, w);
  FpSub(P.Y, s2, rr);
  if (BigIsZero(w)) {
    if (BigIsZero(rr)) {
      JacDouble(P, r);
    } else {
      JacSetInfinity(r);
    }
    return;
  }
  BigNum t, m, zr, w2, tw2, r2, xr, v, w3, rv, mw3, yr;
  ModAdd(P.X, u, p, t);
  ModAdd(P.Y, s2, p, m);
  g_mod_mul(P.Z, w, p, zr);
  g_mod_mul(w, w, p, w2);
  g_mod_mul(t, w2, p, tw2);
  g_mod_mul(rr, rr, p, r2);
  FpSub(r2, tw2, xr);
  ModAdd(xr, xr, p, v);
  FpSub(tw2, v, v);
  g_mod_mul(w, w2, p, w3);
  g_mod_mul(rr, v, p, rv);
  g_mod_mul(m, w3, p, mw3);
  FpSub(rv, mw3, yr);
  BigHalveMod(yr, p, yr);
  r.X = xr;
  r.Y = yr;
  r.Z = zr;
}

// JacToAffine - x = X / Z^2, y = Y / Z^3. Cost: 1 inversion + 3M + 1S.
void JacToAffine(const JacPoint& P, EccPoint& r) {
  const BigNum& p = g_curve.p;
  BigNum zi, zi2, zi3, x, y;
  ModInverse(P.Z, p, zi);
  g_mod_mul(zi, zi, p, zi2);
  g_mod_mul(P.X, zi2, p, x);
  g_mod_mul(zi2, zi, p, zi3);
  g_mod_mul(P.Y, zi3, p, y);
  r.x = x;
  r.y = y;
  r.infinity = 0;
}

// PointOnCurve - SEC 1 3.2.2.1 steps 2 and 3: both coordinates below p, and
// y^2 = x^3 + a x + b mod p. Cost: 2M + 2S.
bool PointOnCurve(const EccPoint& P) {
  const BigNum& p = g_curve.p;
  if (P.infinity == 1) return false;
  if (BigCmp(P.x, p) >= 0 || BigCmp(P.y, p) >= 0) return false;
  BigNum lhs, x2, rhs, ax;
  g_mod_mul(P.y, P.y, p, lhs);
  g_mod_mul(P.x, P.x, p, x2);
  g_mod_mul(x2, P.x, p, rhs);
  g_mod_mul(g_curve.a, P.x, p, ax);
  ModAdd(rhs, ax, p, rhs);
  ModAdd(rhs, g_curve.b, p, rhs);
  BigNormalize(lhs);
  BigNormalize(rhs);
  return BigCmp(lhs, rhs) == 0;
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
