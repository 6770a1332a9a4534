// SPDX-License-Identifier: BSD-3-Clause
// ecc_internal.h - the C++ interface inside the elliptic-curve subsystem
// (hidden; nothing here is exported). Conventions of the BigNum routines are
// described at the top of ecc/bignum.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecc/quorv_ecc.h"
#include "base/hidden.h"

namespace quorv::ecc {

// The C records of the public header, as the host sees them.
static_assert(sizeof(BigNum) == 4 + 4 * BIGNUM_MAX_DIGITS);
static_assert(offsetof(BigNum, ndigits) == 0 && offsetof(BigNum, digits) == 4);
static_assert(sizeof(EccPointWords) == 2 * sizeof(uint32_t*));
static_assert(offsetof(EccPointWords, x) == 0 && offsetof(EccPointWords, y) == sizeof(uint32_t*));

// ---- multi-precision integers (ecc/bignum.cc) ----

inline constexpr int kMaxDigits = BIGNUM_MAX_DIGITS;

// Digit primitives over raw arrays of k digits, least significant first.
// DigitMult - lo, hi = a * b. DigitDiv - floor((hi:lo) / divisor), hi below
// the divisor.
QUORV_HIDDEN void DigitMult(uint32_t a, uint32_t b, uint32_t& lo, uint32_t& hi);
QUORV_HIDDEN uint32_t DigitDiv(uint32_t hi, uint32_t lo, uint32_t divisor);
// BigAddDigitMult - r = a + q*b; returns the carry digit.
QUORV_HIDDEN uint32_t BigAddDigitMult(uint32_t* r, const uint32_t* a, uint32_t q,
                                      const uint32_t* b, int k);
// BigSubDigitMult - r = a - q*b; returns the borrow digit.
QUORV_HIDDEN uint32_t BigSubDigitMult(uint32_t* r, const uint32_t* a, uint32_t q,
                                      const uint32_t* b, int k);
// BigSubWords - r = a - b; returns the borrow (0 or 1).
QUORV_HIDDEN uint32_t BigSubWords(uint32_t* r, const uint32_t* a, const uint32_t* b, int k);
// ShiftLeftBits / ShiftRightBits - in place by s (1..31) bits; return the
// bits shifted out (right-aligned, resp. left-aligned in a digit).
QUORV_HIDDEN uint32_t ShiftLeftBits(uint32_t* a, int s, int k);
QUORV_HIDDEN uint32_t ShiftRightBits(uint32_t* a, int s, int k);

// BigIsZero - the value is zero (either zero form, or all digits zero).
QUORV_HIDDEN bool BigIsZero(const BigNum& a);
// BigNormalize - drops zero top digits.
QUORV_HIDDEN void BigNormalize(BigNum& a);
// BigCmp - 1, 0 or -1; decides by digit count first.
QUORV_HIDDEN int32_t BigCmp(const BigNum& a, const BigNum& b);
// BigSubAbs - r = |a - b|; returns 0 when a >= b, 2 when a < b. A zero
// result is one zero digit.
QUORV_HIDDEN int BigSubAbs(const BigNum& a, const BigNum& b, BigNum& r);
// BigAdd - r = a + b.
QUORV_HIDDEN void BigAdd(const BigNum& a, const BigNum& b, BigNum& r);
// BigMod - r = a mod m (m non-zero); normalises a and m in place.
QUORV_HIDDEN void BigMod(BigNum& a, BigNum& m, BigNum& r);
// ModAdd - r = (a + b) mod m for a, b below m.
QUORV_HIDDEN void ModAdd(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);
// FpSub - r = (a - b) mod p (p of g_curve) for a, b below p.
QUORV_HIDDEN void FpSub(const BigNum& a, const BigNum& b, BigNum& r);
// ModMul - r = a*b mod m; a.ndigits + b.ndigits at most 13.
QUORV_HIDDEN void ModMul(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);
// ModInverse - r = a^-1 mod m for a coprime to m; a = 0 gives m.
QUORV_HIDDEN void ModInverse(const BigNum& a, const BigNum& m, BigNum& r);
// ModInverseEuclid - the reference extended Euclid behind ModInverse (any
// modulus; ModInverse takes a faster binary method for odd 6-digit moduli).
QUORV_HIDDEN void ModInverseEuclid(const BigNum& a, const BigNum& m, BigNum& r);
// OctetStringToBig - r = the big-endian value of len bytes (at most 56).
QUORV_HIDDEN void OctetStringToBig(const uint8_t* bytes, uint32_t len, BigNum& r);
// BigToOctetString - minimal big-endian form; 0, or 5 (nothing written)
// when it needs more than capacity bytes.
QUORV_HIDDEN int BigToOctetString(const BigNum& a, uint32_t capacity, uint32_t& out_len,
                                  uint8_t* out);
// BigToFixedOctetString - exactly fixed_len bytes, zero-filled on the left;
// 0, 5 (longer than capacity, or fixed_len above capacity) or 6 (the value
// needs more than fixed_len bytes; the output is then not to be used).
QUORV_HIDDEN int BigToFixedOctetString(const BigNum& a, uint32_t fixed_len, uint32_t capacity,
                                       uint32_t& out_len, uint8_t* out);
// BigHalveMod - r = a / 2 mod m for a below m and odd m (a + m when a is
// odd, then one bit right).
QUORV_HIDDEN void BigHalveMod(const BigNum& a, const BigNum& m, BigNum& r);
// BigWipe - clears a record that held a secret.
QUORV_HIDDEN void BigWipe(BigNum& a);

// ---- curve and points (ecc/curve.cc) ----

struct EccPoint {
  int32_t infinity;  // 1 = point at infinity, x and y meaningless
  BigNum x;
  BigNum y;
};

// JacPoint - (X/Z^2, Y/Z^3); Z zero means the point at infinity.
struct JacPoint {
  BigNum X;
  BigNum Y;
  BigNum Z;
};

struct EccCurve {
  BigNum p;
  BigNum a;
  BigNum b;
  EccPoint G;
  BigNum n;
};

// ModMulFn - the signature of ModMul (a, b, modulus, result).
using ModMulFn = void (*)(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);

inline constexpr int kCombEntries = 128;

// g_curve - p, a, b, G and n; g_mod_mul - the field product every product
// modulo p of the point code goes through; g_comb_table - the fixed-base
// table of CombTimesG. Zero until ECC_Init, constant afterwards.
QUORV_HIDDEN extern EccCurve g_curve;
QUORV_HIDDEN extern ModMulFn g_mod_mul;
QUORV_HIDDEN extern std::array<EccPoint, kCombEntries> g_comb_table;

// FpMulFast - the field product a*b mod p (a, b below p, m the p of
// g_curve): 3x3 64-bit limbs and a Barrett reduction. Gives exactly
// ModMul's result; ECC_Init points g_mod_mul at it. Another modulus falls
// back to ModMul.
QUORV_HIDDEN void FpMulFast(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);

// EccInit - fills g_curve, g_mod_mul and g_comb_table; returns 1.
QUORV_HIDDEN int EccInit();
// EnsureInit - runs EccInit when it has not run yet, so that an exported
// operation called before wapi_lib_init works instead of calling through
// an empty g_mod_mul.
inline void EnsureInit() {
  if (g_mod_mul == nullptr) (void)EccInit();
}
// FpMinusBig - r = modulus - a; a one-digit zero is copied unchanged.
QUORV_HIDDEN void FpMinusBig(const BigNum& a, const BigNum& modulus, BigNum& r);
// PointFromWords - the point of two 6-digit arrays (both zero: infinity).
QUORV_HIDDEN void PointFromWords(const uint32_t* x, const uint32_t* y, EccPoint& r);
// PointToWords - both 6-digit arrays (zero for the point at infinity).
QUORV_HIDDEN void PointToWords(const EccPoint& P, uint32_t* x, uint32_t* y);
// PointAddG - r = P + G, affine, one inversion.
QUORV_HIDDEN void PointAddG(const EccPoint& P, EccPoint& r);
// JacSetInfinity - r = (0, 1, 0).
QUORV_HIDDEN void JacSetInfinity(JacPoint& r);
// JacDouble - r = 2P; r may be P.
QUORV_HIDDEN void JacDouble(const JacPoint& P, JacPoint& r);
// JacAddAffine - r = P + Q for a finite affine Q; r may be P.
QUORV_HIDDEN void JacAddAffine(const JacPoint& P, const EccPoint& Q, JacPoint& r);
// JacToAffine - r = the affine form of P (Z not zero).
QUORV_HIDDEN void JacToAffine(const JacPoint& P, EccPoint& r);
// PointOnCurve - the point's coordinates are below p and y^2 = x^3 + ax + b.
QUORV_HIDDEN bool PointOnCurve(const EccPoint& P);

// GenKey - the work of ecc192_genkey (ecc/ecc192.cc): a new key pair, the
// 24-byte private key d at priv and the 49-byte public key 0x04 || x || y
// at pub. Constant time in d.
QUORV_HIDDEN void GenKey(uint8_t* priv, uint8_t* pub);
// Ecdh - the work of ecc192_ecdh: the 24-byte x coordinate of priv times
// the peer's 49-byte public key into secret, after the peer key's checks
// (an uncompressed point, 0x04 || x || y, whose coordinates are below p
// and satisfy the curve equation: SEC 1, 3.2.2.1); false (secret
// untouched) when a check fails. Constant time in priv.
[[nodiscard]] QUORV_HIDDEN bool Ecdh(const uint8_t* priv, const uint8_t* peer_pub, uint8_t* secret);

// ---- scalar multiplication (ecc/scalar_mul.cc) ----

// NAF / JSF digit storage: one signed digit per position, least significant
// first. A 192-bit scalar has at most 193 NAF digits; JSF of two scalars
// below n at most 193 columns.
inline constexpr int kMaxRecoded = 32 * kMaxDigits + 2;

// NafRecode - the NAF digits (+1, 0, -1) of the ndigits digits of k;
// returns the number of digits written (position of the top non-zero digit
// plus one, 0 for k = 0).
QUORV_HIDDEN int NafRecode(const uint32_t* k, int ndigits, std::span<int8_t, kMaxRecoded> out);
// JsfRecode - the column codes 3*f(e1) + f(e2) of the joint sparse form of
// (u1, u2), least significant first; returns the number of columns.
QUORV_HIDDEN int JsfRecode(const BigNum& u1, const BigNum& u2, std::span<uint8_t,
                           kMaxRecoded> codes);

// CombTimesG - r = k*G (k at most 6 digits); infinity 1 when k*G is. For
// public scalars (its result record is normalised by value); secret
// scalars go through BaseTimesGCt (the same method on limbs).
QUORV_HIDDEN void CombTimesG(const BigNum& k, EccPoint& r);
// KTimesPointNaf_var - R = k*P by the NAF method; false (R untouched) when
// k >= n. Variable time: used only for points that are not on the curve,
// whose results KTimesPoint keeps exactly as this method gives them.
QUORV_HIDDEN bool KTimesPointNaf_var(const BigNum& k, const EccPoint& P, EccPoint& R);
// JointMultiply - x of u1*G + u2*Q (u1, u2 below n, Q finite and not +-G);
// 0 for the point at infinity. Rewrites g_verify_table.
QUORV_HIDDEN BigNum JointMultiply(const BigNum& u1, const BigNum& u2, const EccPoint& Q);

// Constant-time multiplications on secret scalars (ecc/scalar_mul_ct.cc),
// on three 64-bit limbs in normal form (least significant first).
// BaseTimesGCt - (x, y) = k*G for k below 2^192; (0, 0) when k = 0 mod n.
// (g_comb_table stays the table ECC_Init fills; this method has its own,
// larger compile-time table, g_window_table.h.)
QUORV_HIDDEN void BaseTimesGCt(const std::array<uint64_t, 3>& k, std::array<uint64_t, 3>& x,
                               std::array<uint64_t, 3>& y);
// KTimesPointCt - (rx, ry) = k*P for k below n and P = (px, py) a point of
// the curve; (0, 0) for k = 0.
QUORV_HIDDEN void KTimesPointCt(const std::array<uint64_t, 3>& k, const std::array<uint64_t, 3>& px,
                                const std::array<uint64_t, 3>& py, std::array<uint64_t, 3>& rx,
                                std::array<uint64_t, 3>& ry);
// ScalarInverseModN - k^-1 mod n (k below n, not 0); ScalarMulModN - a b
// mod n (a below 2^192, b below n).
QUORV_HIDDEN std::array<uint64_t, 3> ScalarInverseModN(const std::array<uint64_t, 3>& k);
QUORV_HIDDEN std::array<uint64_t, 3> ScalarMulModN(const std::array<uint64_t, 3>& a,
                                                   const std::array<uint64_t, 3>& b);

// JointXMatches_var - whether x(u1*G + u2*Q) mod n equals r (r in [1,
// n-1], u1 and u2 below n, Q a point of the curve): the test of
// verification, by a faster method than JointMultiply's (interleaved
// width-w NAFs, no inversion of the result). Variable time.
QUORV_HIDDEN bool JointXMatches_var(const BigNum& u1, const BigNum& u2, const EccPoint& Q,
                                    const BigNum& r);

// g_verify_table - Q, -Q, G, Q+G, G-Q, -G, Q-G, -(Q+G) of the last
// JointMultiply.
QUORV_HIDDEN extern std::array<EccPoint, 8> g_verify_table;

// ---- ECC operations (ecc/ecc192.cc) ----

// HashToBig - SHA-256 of the message as an 8-digit (not normalised) BigNum.
QUORV_HIDDEN BigNum HashToBig(std::span<const uint8_t> msg);

}  // namespace quorv::ecc
