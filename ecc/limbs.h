// limbs.h - fixed-size 64-bit limb arithmetic behind the fast paths of the
// 192-bit routines (field product, modular sum and difference, halving,
// inversion). A value of up to 6 digits is held as 3 limbs, least
// significant first.
//
// On x86-64 the carry chains use the _addcarry_u64 / _subborrow_u64
// intrinsics (plain adc / sbb, no extra instruction set), which both g++
// and clang turn into straight carry chains; elsewhere the same helpers are
// written with unsigned __int128.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "ecc/quorv_ecc.h"

namespace quorv::ecc::limbs {

__extension__ typedef unsigned __int128 u128;

// g_p64 - the p of g_curve as 3 limbs (set by ECC_Init).
extern uint64_t g_p64[3];

// r = a + b + c; returns the carry out.
inline uint8_t AddC(uint8_t c, uint64_t a, uint64_t b, uint64_t& r) {
#if defined(__x86_64__)
  unsigned long long t;
  c = _addcarry_u64(c, a, b, &t);
  r = t;
  return c;
#else
  const u128 t = u128{a} + b + c;
  r = static_cast<uint64_t>(t);
  return static_cast<uint8_t>(t >> 64);
#endif
}

// r = a - b - c; returns the borrow out.
inline uint8_t SubB(uint8_t c, uint64_t a, uint64_t b, uint64_t& r) {
#if defined(__x86_64__)
  unsigned long long t;
  c = _subborrow_u64(c, a, b, &t);
  r = t;
  return c;
#else
  const u128 t = u128{a} - b - c;
  r = static_cast<uint64_t>(t);
  return static_cast<uint8_t>((t >> 64) & 1u);
#endif
}

inline void Mul64(uint64_t a, uint64_t b, uint64_t& lo, uint64_t& hi) {
  const u128 t = u128{a} * b;
  lo = static_cast<uint64_t>(t);
  hi = static_cast<uint64_t>(t >> 64);
}

// Normalised6 - a holds at most 6 digits in normalised form (or zero).
inline bool Normalised6(const BigNum& a) {
  return a.ndigits >= 0 && a.ndigits <= 6 && (a.ndigits == 0 || a.digits[a.ndigits - 1] != 0);
}

// Load3 - the value of a (at most 6 digits) as 3 limbs. On a
// little-endian machine six digits are the three limbs as they lie in
// memory; they are read as such, so that a value just written by Store3 is
// forwarded from the store buffer in whole limbs.
inline void Load3(const BigNum& a, uint64_t out[3]) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (a.ndigits == 6) {
    std::memcpy(out, a.digits, 3 * sizeof(uint64_t));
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

// Store3 - r = the 3-limb value, normalised (zero as ndigits 0). All six
// digits are written.
inline void Store3(const uint64_t v[3], BigNum& r) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(r.digits, v, 3 * sizeof(uint64_t));
#else
  for (int i = 0; i < 3; ++i) {
    r.digits[2 * i] = static_cast<uint32_t>(v[i]);
    r.digits[2 * i + 1] = static_cast<uint32_t>(v[i] >> 32);
  }
#endif
  int n;
  if (v[2] != 0) {
    n = (v[2] >> 32) != 0 ? 6 : 5;
  } else if (v[1] != 0) {
    n = (v[1] >> 32) != 0 ? 4 : 3;
  } else if (v[0] != 0) {
    n = (v[0] >> 32) != 0 ? 2 : 1;
  } else {
    n = 0;
  }
  r.ndigits = n;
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

// Cmp3 - 1, 0 or -1.
inline int Cmp3(const uint64_t a[3], const uint64_t b[3]) {
  for (int i = 2; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace quorv::ecc::limbs
