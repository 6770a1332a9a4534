// ecc_internal.h - the C++ interface inside the elliptic-curve subsystem
// (hidden; nothing here is exported). Conventions of the BigNum routines are
// described at the top of ecc/bignum.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecc/quorv_ecc.h"

namespace quorv::ecc {

// The C records of the public header, as the host sees them.
static_assert(sizeof(BigNum) == 4 + 4 * BIGNUM_MAX_DIGITS);
static_assert(offsetof(BigNum, ndigits) == 0 && offsetof(BigNum, digits) == 4);
static_assert(sizeof(EccPointWords) == 2 * sizeof(uint32_t*));
static_assert(offsetof(EccPointWords, x) == 0 && offsetof(EccPointWords, y) == sizeof(uint32_t*));

// ---- multi-precision integers (ecc/bignum.cc) ----

inline constexpr int kMaxDigits = BIGNUM_MAX_DIGITS;
// kProductDigits - the product area of ModMul.
inline constexpr int kProductDigits = 13;

// Digit primitives over raw arrays of k digits, least significant first.
void DigitMult(uint32_t a, uint32_t b, uint32_t& lo, uint32_t& hi);
uint32_t DigitDiv(uint32_t hi, uint32_t lo, uint32_t divisor);
uint32_t BigAddDigitMult(uint32_t* r, const uint32_t* a, uint32_t q, const uint32_t* b, int k);
uint32_t BigSubDigitMult(uint32_t* r, const uint32_t* a, uint32_t q, const uint32_t* b, int k);
uint32_t BigSubWords(uint32_t* r, const uint32_t* a, const uint32_t* b, int k);
uint32_t ShiftLeftBits(uint32_t* a, int s, int k);
uint32_t ShiftRightBits(uint32_t* a, int s, int k);

bool BigIsZero(const BigNum& a);
void BigNormalize(BigNum& a);
int32_t BigCmp(const BigNum& a, const BigNum& b);
int BigSubAbs(const BigNum& a, const BigNum& b, BigNum& r);
void BigAdd(const BigNum& a, const BigNum& b, BigNum& r);
void BigMod(BigNum& a, BigNum& m, BigNum& r);
void ModAdd(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);
void FpSub(const BigNum& a, const BigNum& b, BigNum& r);
void ModMul(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);
void ModInverse(const BigNum& a, const BigNum& m, BigNum& r);
// ModInverseEuclid - the reference extended Euclid behind ModInverse (any
// modulus; ModInverse takes a faster binary method for odd 6-digit moduli).
void ModInverseEuclid(const BigNum& a, const BigNum& m, BigNum& r);
void OctetStringToBig(const uint8_t* bytes, uint32_t len, BigNum& r);
int BigToOctetString(const BigNum& a, uint32_t capacity, uint32_t& out_len, uint8_t* out);
int BigToFixedOctetString(const BigNum& a, uint32_t fixed_len, uint32_t capacity,
                          uint32_t& out_len, uint8_t* out);
// BigHalveMod - r = a / 2 mod m for a below m and odd m (a + m when a is
// odd, then one bit right).
void BigHalveMod(const BigNum& a, const BigNum& m, BigNum& r);
// BigWipe - clears a record that held a secret.
void BigWipe(BigNum& a);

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

using ModMulFn = void (*)(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);

inline constexpr int kCombEntries = 128;

extern EccCurve g_curve;
extern ModMulFn g_mod_mul;
extern std::array<EccPoint, kCombEntries> g_comb_table;

// FpMulFast - the field product a*b mod p (a, b below p, m the p of
// g_curve): 3x3 64-bit limbs and a Barrett reduction. Gives exactly
// ModMul's result; ECC_Init points g_mod_mul at it. Another modulus falls
// back to ModMul.
void FpMulFast(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r);

int EccInit();
void FpMinusBig(const BigNum& a, const BigNum& modulus, BigNum& r);
void PointFromWords(const uint32_t* x, const uint32_t* y, EccPoint& r);
void PointToWords(const EccPoint& P, uint32_t* x, uint32_t* y);
void PointAddG(const EccPoint& P, EccPoint& r);
void JacSetInfinity(JacPoint& r);
void JacDouble(const JacPoint& P, JacPoint& r);
void JacAddAffine(const JacPoint& P, const EccPoint& Q, JacPoint& r);
void JacToAffine(const JacPoint& P, EccPoint& r);
// PointOnCurve - the point's coordinates are below p and y^2 = x^3 + ax + b.
bool PointOnCurve(const EccPoint& P);

// ---- scalar multiplication (ecc/scalar_mul.cc) ----

// NAF / JSF digit storage: one signed digit per position, least significant
// first. A 192-bit scalar has at most 193 NAF digits; JSF of two scalars
// below n at most 193 columns.
inline constexpr int kMaxRecoded = 32 * kMaxDigits + 2;

// NafRecode - the NAF digits (+1, 0, -1) of the ndigits digits of k;
// returns the number of digits written (position of the top non-zero digit
// plus one, 0 for k = 0).
int NafRecode(const uint32_t* k, int ndigits, std::span<int8_t, kMaxRecoded> out);
// JsfRecode - the column codes 3*f(e1) + f(e2) of the joint sparse form of
// (u1, u2), least significant first; returns the number of columns.
int JsfRecode(const BigNum& u1, const BigNum& u2, std::span<uint8_t, kMaxRecoded> codes);

void CombTimesG(const BigNum& k, EccPoint& r);
// KTimesPointBig - R = k*P; false (R untouched) when k >= n.
bool KTimesPointBig(const BigNum& k, const EccPoint& P, EccPoint& R);
BigNum JointMultiply(const BigNum& u1, const BigNum& u2, const EccPoint& Q);

extern std::array<EccPoint, 8> g_verify_table;

// ---- ECC operations (ecc/ecc192.cc) ----

// HashToBig - SHA-256 of the message as an 8-digit (not normalised) BigNum.
BigNum HashToBig(std::span<const uint8_t> msg);

}  // namespace quorv::ecc
