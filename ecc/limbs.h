// SPDX-License-Identifier: BSD-3-Clause
// limbs.h - fixed-size 64-bit limb arithmetic behind the fast paths of the
// 192-bit routines (field product, modular sum and difference, halving,
// inversion). A value of up to 6 digits is held as 3 limbs, least
// significant first.
//
// On x86-64 the carry chains use the _addcarry_u64 / _subborrow_u64
// intrinsics (plain adc / sbb, no extra instruction set), which both g++
// and clang turn into straight carry chains; elsewhere the same helpers are
// written with unsigned __int128 (also chosen on x86-64 when
// QUORV_PORTABLE_LIMBS is defined, to test that path). Targets without a
// 128-bit integer type (32-bit ARM and x86, 32-bit powerpc) take bodies on
// 64-bit integers alone: the carries come from the top bits of the operands
// and the sum, the 64x64-bit product from four 32x32-bit partial products,
// all without branches. QUORV_NO_INT128 selects these bodies on any target
// (the build option of the same name), so that they are tested on x86-64.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SIZEOF_INT128__) && !defined(QUORV_NO_INT128)
#define QUORV_LIMBS_INT128 1
#if defined(__x86_64__) && !defined(QUORV_PORTABLE_LIMBS)
#define QUORV_LIMBS_X86 1
#include <x86intrin.h>
#endif
#endif

#include "ecc/quorv_ecc.h"
#include "base/hidden.h"

// The limb code is scalar by design: g++ would otherwise merge neighbouring
// 8-byte loads and stores into 16-byte vector moves, which defeats
// store-to-load forwarding between one field operation and the next.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

namespace quorv::ecc::limbs {

#if QUORV_LIMBS_INT128
__extension__ typedef unsigned __int128 u128;
#endif

// g_p64 - the p of g_curve as 3 limbs (set by ECC_Init).
QUORV_HIDDEN extern uint64_t g_p64[3];

// r = a + b + c; returns the carry out.
inline uint8_t AddC(uint8_t c, uint64_t a, uint64_t b, uint64_t& r) {
#if QUORV_LIMBS_X86
  unsigned long long t;
  c = _addcarry_u64(c, a, b, &t);
  r = t;
  return c;
#elif QUORV_LIMBS_INT128
  const u128 t = u128{a} + b + c;
  r = static_cast<uint64_t>(t);
  return static_cast<uint8_t>(t >> 64);
#else
  // The carry out of bit 63: both top bits set, or one set and the sum's
  // top bit clear (the majority of a, b and the incoming carry there).
  const uint64_t t = a + b + c;
  r = t;
  return static_cast<uint8_t>(((a & b) | ((a | b) & ~t)) >> 63);
#endif
}

// r = a - b - c; returns the borrow out.
inline uint8_t SubB(uint8_t c, uint64_t a, uint64_t b, uint64_t& r) {
#if QUORV_LIMBS_X86
  unsigned long long t;
  c = _subborrow_u64(c, a, b, &t);
  r = t;
  return c;
#elif QUORV_LIMBS_INT128
  const u128 t = u128{a} - b - c;
  r = static_cast<uint64_t>(t);
  return static_cast<uint8_t>((t >> 64) & 1u);
#else
  // The borrow out of bit 63: a's top bit clear and b's set, or the two
  // equal and the difference's top bit set.
  const uint64_t t = a - b - c;
  r = t;
  return static_cast<uint8_t>(((~a & b) | (~(a ^ b) & t)) >> 63);
#endif
}

// (hi, lo) = a * b.
inline void Mul64(uint64_t a, uint64_t b, uint64_t& lo, uint64_t& hi) {
#if QUORV_LIMBS_INT128
  const u128 t = u128{a} * b;
  lo = static_cast<uint64_t>(t);
  hi = static_cast<uint64_t>(t >> 64);
#else
  // Four 32x32-bit products (one umull each on 32-bit ARM); the middle
  // column holds at most 3 (2^32 - 1) and cannot overflow.
  const uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32;
  const uint64_t b0 = static_cast<uint32_t>(b), b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
  lo = (mid << 32) | static_cast<uint32_t>(p00);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
#endif
}

// MulAdd2 - (hi, lo) = a * b + c + d, which never exceeds 2^128 - 1. One
// double-word expression where the build has one (it schedules the
// multiply-accumulate chains of the Montgomery product best); otherwise,
// and under QUORV_PORTABLE_LIMBS, built from Mul64 and AddC.
inline void MulAdd2(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t& lo, uint64_t& hi) {
#if QUORV_LIMBS_INT128 && !defined(QUORV_PORTABLE_LIMBS)
  const u128 t = u128{a} * b + c + d;
  lo = static_cast<uint64_t>(t);
  hi = static_cast<uint64_t>(t >> 64);
#else
  Mul64(a, b, lo, hi);
  uint8_t k = AddC(0, lo, c, lo);
  hi += k;
  k = AddC(0, lo, d, lo);
  hi += k;
#endif
}

// Normalised6 - a holds at most 6 digits in normalised form (or zero).
inline bool Normalised6(const BigNum& a) {
  return a.ndigits >= 0 && a.ndigits <= 6 && (a.ndigits == 0 || a.digits[a.ndigits - 1] != 0);
}

// Load3 - the value of a (at most 6 digits) as 3 limbs. On a
// little-endian machine six digits are the three limbs as they lie in
// memory; each limb is read with one 8-byte load, so that a value just
// written by Store3 is forwarded from the store buffer limb by limb.
inline void Load3(const BigNum& a, uint64_t out[3]) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (a.ndigits == 6) {
    std::memcpy(&out[0], &a.digits[0], sizeof(uint64_t));
    std::memcpy(&out[1], &a.digits[2], sizeof(uint64_t));
    std::memcpy(&out[2], &a.digits[4], sizeof(uint64_t));
    return;
  }
#endif
  const int n = a.ndigits;
  uint64_t d[6];
  for (int i = 0; i < 6; ++i) d[i] = i < n ? a.digits[i] : 0u;
  out[0] = d[0] | (d[1] << 32);
  out[1] = d[2] | (d[3] << 32);
  out[2] = d[4] | (d[5] << 32);
}

// Store3 - r = the value (v0, v1, v2), normalised (zero as ndigits 0). All
// six digits are written, one 8-byte store per limb.
inline void Store3(uint64_t v0, uint64_t v1, uint64_t v2, BigNum& r) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&r.digits[0], &v0, sizeof(uint64_t));
  std::memcpy(&r.digits[2], &v1, sizeof(uint64_t));
  std::memcpy(&r.digits[4], &v2, sizeof(uint64_t));
#else
  r.digits[0] = static_cast<uint32_t>(v0);
  r.digits[1] = static_cast<uint32_t>(v0 >> 32);
  r.digits[2] = static_cast<uint32_t>(v1);
  r.digits[3] = static_cast<uint32_t>(v1 >> 32);
  r.digits[4] = static_cast<uint32_t>(v2);
  r.digits[5] = static_cast<uint32_t>(v2 >> 32);
#endif
  int n;
  if (v2 != 0) {
    n = (v2 >> 32) != 0 ? 6 : 5;
  } else if (v1 != 0) {
    n = (v1 >> 32) != 0 ? 4 : 3;
  } else if (v0 != 0) {
    n = (v0 >> 32) != 0 ? 2 : 1;
  } else {
    n = 0;
  }
  r.ndigits = n;
}
inline void Store3(const uint64_t v[3], BigNum& r) { Store3(v[0], v[1], v[2], r); }

inline bool IsZero3(const uint64_t a[3]) { return (a[0] | a[1] | a[2]) == 0; }

// Add3 - r = a + b; returns the carry (0 or 1).
inline uint8_t Add3(const uint64_t a[3], const uint64_t b[3], uint64_t r[3]) {
  uint8_t c = AddC(0, a[0], b[0], r[0]);
  c = AddC(c, a[1], b[1], r[1]);
  return AddC(c, a[2], b[2], r[2]);
}

// Sub3 - r = a - b mod 2^192; returns the borrow (0 or 1).
inline uint8_t Sub3(const uint64_t a[3], const uint64_t b[3], uint64_t r[3]) {
  uint8_t c = SubB(0, a[0], b[0], r[0]);
  c = SubB(c, a[1], b[1], r[1]);
  return SubB(c, a[2], b[2], r[2]);
}

// Shr3 - x = x / 2 (one bit right), top_bit entering at bit 191.
inline void Shr3(uint64_t x[3], uint64_t top_bit = 0) {
  x[0] = (x[0] >> 1) | (x[1] << 63);
  x[1] = (x[1] >> 1) | (x[2] << 63);
  x[2] = (x[2] >> 1) | (top_bit << 63);
}

// HalveMod3 - x = x / 2 mod m for x below the odd m: x + m when x is odd
// (the carry out becomes the top bit), then one bit right.
inline void HalveMod3(uint64_t x[3], const uint64_t m[3]) {
  uint64_t c = 0;
  if (x[0] & 1u) c = Add3(x, m, x);
  Shr3(x, c);
}

// Cmp3 - 1, 0 or -1.
inline int Cmp3(const uint64_t a[3], const uint64_t b[3]) {
  for (int i = 2; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

// ModAddFast - r = (a + b) mod m for m = the 3 limbs at mm (a 6-digit
// normalised modulus): the result of ModAdd when a and b are normalised
// values of at most 6 digits and the result is not zero. Returns false,
// with r untouched, in every other case (ModAdd then runs its own steps, so
// that the zero form written is exactly its own).
inline bool ModAddFast(const BigNum& a, const BigNum& b, const uint64_t mm[3], BigNum& r) {
  if (!Normalised6(a) || !Normalised6(b)) return false;
  uint64_t x[3], y[3], t[3];
  Load3(a, x);
  Load3(b, y);
  if (Add3(x, y, t) != 0) {
    // a + b - m below 2^192 (always for a, b < m)
    if (Sub3(t, mm, t) == 0) return false;
  } else if (Cmp3(t, mm) >= 0) {
    Sub3(t, mm, t);
  }
  if (IsZero3(t)) return false;
  Store3(t, r);
  return true;
}

// FpSubFast - r = (a - b) mod p, p the 3 limbs at pp: the result of FpSub
// when a and b are normalised values of at most 6 digits, the result is not
// zero and b - a does not exceed p. Returns false, r untouched, otherwise.
inline bool FpSubFast(const BigNum& a, const BigNum& b, const uint64_t pp[3], BigNum& r) {
  if (!Normalised6(a) || !Normalised6(b)) return false;
  uint64_t x[3], y[3], t[3];
  Load3(a, x);
  Load3(b, y);
  if (Sub3(x, y, t) == 0) {
    if (IsZero3(t)) return false;
    Store3(t, r);
    return true;
  }
  // a < b: r = p - (b - a) while b - a < p (always, for a, b below p).
  uint64_t d[3];
  Sub3(y, x, d);
  if (Cmp3(d, pp) >= 0) return false;
  Sub3(pp, d, t);
  Store3(t, r);
  return true;
}

}  // namespace quorv::ecc::limbs
