// SPDX-License-Identifier: BSD-3-Clause
// limbs.h - the double-word primitives of the 192-bit arithmetic (field.h):
// add with carry, subtract with borrow, the 64x64-bit product, and a few
// helpers on three limbs (a 192-bit value, least significant limb first).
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

#if defined(__SIZEOF_INT128__) && !defined(QUORV_NO_INT128)
#define QUORV_LIMBS_INT128 1
#if defined(__x86_64__) && !defined(QUORV_PORTABLE_LIMBS)
#define QUORV_LIMBS_X86 1
#include <x86intrin.h>
#endif
#endif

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

// Shr3 - x = x / 2 (one bit right).
inline void Shr3(uint64_t x[3]) {
  x[0] = (x[0] >> 1) | (x[1] << 63);
  x[1] = (x[1] >> 1) | (x[2] << 63);
  x[2] >>= 1;
}

}  // namespace quorv::ecc::limbs
