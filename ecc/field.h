// SPDX-License-Identifier: BSD-3-Clause
// field.h - constant-time arithmetic modulo the 192-bit p and n of the curve
// in Montgomery form (Montgomery, "Modular multiplication without trial
// division", Math. Comp. 44, 1985), on three 64-bit limbs.
//
// A residue a is held as aR mod m with R = 2^192, fully reduced (below m),
// least significant limb first. Mul(aR, bR) = abR; ToMont / FromMont
// convert at the ends of a computation. Both moduli lie between 2^191 and
// 2^192 and are odd.
//
// Every routine here takes the same branches and touches the same
// addresses whatever the values are: carries are folded into masks and the
// final subtraction of m is a masked select. Only the exponent of Inv (the
// public m - 2) steers control flow. These are the routines the secret
// scalar multiplications, signing and the ECDH are built on; the public
// ones use them too (they are the fastest routines available).
//
// All double-word arithmetic goes through the primitives of limbs.h.
#pragma once

#include <array>
#include <cstdint>

#include "ecc/limbs.h"
#include "base/ct.h"
#include "base/secure.h"

// QUORV_ECC_OUTLINE - one out-of-line copy of a routine: neither inlined
// nor cloned for constant arguments (GCC's noclone; clang does not clone).
#if defined(__clang__)
#define QUORV_ECC_OUTLINE __attribute__((noinline))
#else
#define QUORV_ECC_OUTLINE __attribute__((noinline, noclone))
#endif

namespace quorv::ecc::mont {

using Fe = std::array<uint64_t, 3>;

// Modulus - m with its Montgomery constants.
struct Modulus {
  Fe m;
  uint64_t m0inv;  // -m^-1 mod 2^64
  Fe one;          // R mod m (1 in Montgomery form)
  Fe r2;           // R^2 mod m (ToMont multiplies by it)
};

// ---- compile-time set-up (plain 64-bit arithmetic, no double words) ----

namespace detail {

// x = 2x mod m for x below m.
constexpr Fe ConstDouble(const Fe& x, const Fe& m) {
  const uint64_t top = x[2] >> 63;
  Fe r = {x[0] << 1, (x[1] << 1) | (x[0] >> 63), (x[2] << 1) | (x[1] >> 63)};
  // r >= m when the shifted-out bit is set, or r compares at least m.
  bool ge = top != 0;
  if (!ge) {
    ge = true;
    for (int i = 2; i >= 0; --i) {
      if (r[i] != m[i]) {
        ge = r[i] > m[i];
        break;
      }
    }
  }
  if (ge) {
    uint64_t borrow = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t d = r[i] - m[i] - borrow;
      borrow = (r[i] < m[i] || (r[i] == m[i] && borrow)) ? 1 : 0;
      r[i] = d;
    }
  }
  return r;
}

// 2^e mod m.
constexpr Fe ConstPow2(int e, const Fe& m) {
  Fe x = {1, 0, 0};
  for (int i = 0; i < e; ++i) x = ConstDouble(x, m);
  return x;
}

constexpr uint64_t ConstNegInv64(uint64_t m0) {
  uint64_t inv = m0;  // correct to 3 bits for odd m0; Newton doubles it
  for (int i = 0; i < 6; ++i) inv *= 2 - m0 * inv;
  return 0 - inv;
}

}  // namespace detail

constexpr Modulus MakeModulus(const Fe& m) {
  return Modulus{m, detail::ConstNegInv64(m[0]), detail::ConstPow2(192, m),
                 detail::ConstPow2(384, m)};
}

// p and n of the curve of GB 15629.11.
inline constexpr Modulus kP =
    MakeModulus({0xEFE4AFE3B6B8551Full, 0x0DA8C0D46F4C318Cull, 0xBDB6F4FE3E8B1D9Eull});
inline constexpr Modulus kN =
    MakeModulus({0x5DFAE76F56564677ull, 0x0DA8C0D40FC96219ull, 0xBDB6F4FE3E8B1D9Eull});

// ConstToMont32 - aR mod m at compile time for a below m given as 6 digits,
// by Montgomery multiplication with R^2 over 32-bit digits (R = 2^192 =
// (2^32)^6 as well), so that constant tables need neither double words nor
// hundreds of thousands of evaluation steps.
constexpr Fe ConstToMont(const Fe& a, const Modulus& M) {
  uint32_t x[6], y[6], m[6];
  for (int i = 0; i < 3; ++i) {
    x[2 * i] = static_cast<uint32_t>(a[i]);
    x[2 * i + 1] = static_cast<uint32_t>(a[i] >> 32);
    y[2 * i] = static_cast<uint32_t>(M.r2[i]);
    y[2 * i + 1] = static_cast<uint32_t>(M.r2[i] >> 32);
    m[2 * i] = static_cast<uint32_t>(M.m[i]);
    m[2 * i + 1] = static_cast<uint32_t>(M.m[i] >> 32);
  }
  const uint32_t m0inv = static_cast<uint32_t>(M.m0inv);  // -m^-1 mod 2^32
  uint32_t t[8] = {};
  for (int i = 0; i < 6; ++i) {
    uint64_t c = 0;
    for (int j = 0; j < 6; ++j) {
      const uint64_t s = uint64_t{t[j]} + uint64_t{x[j]} * y[i] + c;
      t[j] = static_cast<uint32_t>(s);
      c = s >> 32;
    }
    uint64_t s = uint64_t{t[6]} + c;
    t[6] = static_cast<uint32_t>(s);
    t[7] = static_cast<uint32_t>(s >> 32);
    const uint32_t q = t[0] * m0inv;
    c = (uint64_t{t[0]} + uint64_t{q} * m[0]) >> 32;
    for (int j = 1; j < 6; ++j) {
      s = uint64_t{t[j]} + uint64_t{q} * m[j] + c;
      t[j - 1] = static_cast<uint32_t>(s);
      c = s >> 32;
    }
    s = uint64_t{t[6]} + c;
    t[5] = static_cast<uint32_t>(s);
    t[6] = t[7] + static_cast<uint32_t>(s >> 32);
  }
  Fe r = {t[0] | (uint64_t{t[1]} << 32), t[2] | (uint64_t{t[3]} << 32),
          t[4] | (uint64_t{t[5]} << 32)};
  bool ge = t[6] != 0;
  if (!ge) {
    ge = true;
    for (int i = 2; i >= 0; --i) {
      if (r[i] != M.m[i]) {
        ge = r[i] > M.m[i];
        break;
      }
    }
  }
  if (ge) {
    uint64_t borrow = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t d = r[i] - M.m[i] - borrow;
      borrow = (r[i] < M.m[i] || (r[i] == M.m[i] && borrow)) ? 1 : 0;
      r[i] = d;
    }
  }
  return r;
}

// ---- masks and moves ----

// IsZero - all ones when a is zero.
inline uint64_t IsZero(const Fe& a) { return ct::is_zero(a[0] | a[1] | a[2]); }
// Eq - all ones when a == b.
inline uint64_t Eq(const Fe& a, const Fe& b) {
  return ct::is_zero((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]));
}
// Select - a where mask is all ones, b where it is zero.
inline Fe Select(uint64_t mask, const Fe& a, const Fe& b) {
  return {ct::select(mask, a[0], b[0]), ct::select(mask, a[1], b[1]),
          ct::select(mask, a[2], b[2])};
}
// CMov - r = a where mask is all ones.
inline void CMov(Fe& r, const Fe& a, uint64_t mask) { r = Select(mask, a, r); }

// Lt - all ones when a < b (the borrow of a - b).
inline uint64_t Lt(const Fe& a, const Fe& b) {
  uint64_t t;
  uint8_t c = limbs::SubB(0, a[0], b[0], t);
  c = limbs::SubB(c, a[1], b[1], t);
  c = limbs::SubB(c, a[2], b[2], t);
  return ct::mask_from_bit(c);
}

// ---- sums and differences ----

// ReduceOnce - (hi:t) - m when that is not negative, else t; for a value
// (hi:t) below 2m, hi being 0 or 1.
inline Fe ReduceOnce(const Fe& t, uint64_t hi, const Modulus& M) {
  Fe d;
  uint8_t c = limbs::SubB(0, t[0], M.m[0], d[0]);
  c = limbs::SubB(c, t[1], M.m[1], d[1]);
  c = limbs::SubB(c, t[2], M.m[2], d[2]);
  uint64_t top;
  c = limbs::SubB(c, hi, 0, top);
  // c = 1: (hi:t) < m, keep t.
  return Select(ct::mask_from_bit(c), t, d);
}

// Add - (a + b) mod m.
inline Fe Add(const Fe& a, const Fe& b, const Modulus& M) {
  Fe t;
  uint8_t c = limbs::AddC(0, a[0], b[0], t[0]);
  c = limbs::AddC(c, a[1], b[1], t[1]);
  c = limbs::AddC(c, a[2], b[2], t[2]);
  return ReduceOnce(t, c, M);
}

// Sub - (a - b) mod m: m added back under the mask of the borrow.
inline Fe Sub(const Fe& a, const Fe& b, const Modulus& M) {
  Fe t;
  uint8_t c = limbs::SubB(0, a[0], b[0], t[0]);
  c = limbs::SubB(c, a[1], b[1], t[1]);
  c = limbs::SubB(c, a[2], b[2], t[2]);
  const uint64_t mask = ct::mask_from_bit(c);
  Fe r;
  c = limbs::AddC(0, t[0], M.m[0] & mask, r[0]);
  c = limbs::AddC(c, t[1], M.m[1] & mask, r[1]);
  (void)limbs::AddC(c, t[2], M.m[2] & mask, r[2]);
  return r;
}

// Neg - (-a) mod m (0 for 0).
inline Fe Neg(const Fe& a, const Modulus& M) { return Sub(Fe{0, 0, 0}, a, M); }
// CNeg - -a where mask is all ones, a otherwise.
inline Fe CNeg(const Fe& a, uint64_t mask, const Modulus& M) {
  return Select(mask, Neg(a, M), a);
}

// ---- products ----

namespace detail {

// Redc - t R^-1 mod m for t (6 limbs) below m R; t is overwritten.
// Montgomery's REDC, one limb of the quotient per row (HAC 14.32).
inline Fe Redc(uint64_t t[6], const Modulus& M) {
  uint8_t extra = 0;
  for (int i = 0; i < 3; ++i) {
    const uint64_t q = t[i] * M.m0inv;
    uint64_t c = 0;
    for (int j = 0; j < 3; ++j) {
      uint64_t lo, hi;
      limbs::Mul64(q, M.m[j], lo, hi);
      uint8_t k = limbs::AddC(0, lo, t[i + j], lo);
      hi += k;
      k = limbs::AddC(0, lo, c, lo);
      hi += k;
      t[i + j] = lo;
      c = hi;
    }
    extra = limbs::AddC(extra, t[i + 3], c, t[i + 3]);
  }
  return ReduceOnce(Fe{t[3], t[4], t[5]}, extra, M);
}

}  // namespace detail

// Mul - a b R^-1 mod m (the Montgomery product), operand scanning with the
// reduction interleaved row by row (CIOS: Koc, Acar and Kaliski,
// "Analyzing and comparing Montgomery multiplication algorithms", IEEE
// Micro 16(3), 1996). The running sum stays below 2m, so one masked
// subtraction ends it. Cost: 18 64x64 products.
inline Fe Mul(const Fe& x, const Fe& y, const Modulus& M) {
  using limbs::MulAdd2;
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, c, lo;
  for (int i = 0; i < 3; ++i) {
    MulAdd2(x[0], y[i], t0, 0, t0, c);
    MulAdd2(x[1], y[i], t1, c, t1, c);
    MulAdd2(x[2], y[i], t2, c, t2, c);
    uint64_t t4;
    t4 = limbs::AddC(0, t3, c, t3);
    const uint64_t q = t0 * M.m0inv;
    MulAdd2(q, M.m[0], t0, 0, lo, c);
    MulAdd2(q, M.m[1], t1, c, t0, c);
    MulAdd2(q, M.m[2], t2, c, t1, c);
    t4 += limbs::AddC(0, t3, c, t2);
    t3 = t4;
  }
  return ReduceOnce(Fe{t0, t1, t2}, t3, M);
}

// Sqr - a^2 R^-1 mod m.
inline Fe Sqr(const Fe& x, const Modulus& M) { return Mul(x, x, M); }

// MulCall - Mul as one shared out-of-line routine, for the products that
// run a handful of times per scalar multiplication (set-up, conversions,
// tables, final checks). Mul itself is inlined into the point formulas,
// which run hundreds of times per call; everywhere else a call costs a few
// cycles and saves the ~800 bytes of code each inlined copy adds to what a
// cold call must fetch.
QUORV_ECC_OUTLINE inline Fe MulCall(const Fe& x, const Fe& y, const Modulus& M) {
  return Mul(x, y, M);
}

// ToMont - aR mod m for a below m. FromMont - a R^-1 mod m.
inline Fe ToMont(const Fe& a, const Modulus& M) { return MulCall(a, M.r2, M); }
QUORV_ECC_OUTLINE inline Fe FromMont(const Fe& a, const Modulus& M) {
  uint64_t t[6] = {a[0], a[1], a[2], 0, 0, 0};
  return detail::Redc(t, M);
}

// Inv - a^-1 (Montgomery form in and out) by Fermat's little theorem,
// a^(m-2), m being prime; 0 gives 0. The exponent is the public m - 2, so
// the sequence of squarings and products (4-bit fixed window over its
// bits, products with the window's power skipped for zero windows) is the
// same for every a. Cost: 191 squarings and at most 61 products, each
// window's four squarings and product run by one copy of Mul (the loop is
// kept rolled: the chain is sequential anyway, and the code stays small).
QUORV_ECC_OUTLINE inline Fe Inv(const Fe& a, const Modulus& M) {
  Fe e = M.m;
  e[0] -= 2;  // m is odd and above 2: no borrow
  std::array<Fe, 16> pw;
  pw[0] = M.one;
  pw[1] = a;
#pragma GCC unroll 1
  for (int i = 2; i < 16; ++i) pw[i] = MulCall(pw[i - 1], a, M);
  Fe r = M.one;
  bool started = false;
#pragma GCC unroll 1
  for (int w = 47; w >= 0; --w) {
    const unsigned bits = static_cast<unsigned>(e[w / 16] >> (4 * (w % 16))) & 15u;
    if (started) {
      // Steps 0-3 square r; step 4 multiplies by the window's power.
      const int steps = bits != 0 ? 5 : 4;
#pragma GCC unroll 1
      for (int s = 0; s < steps; ++s) r = Mul(r, s < 4 ? r : pw[bits], M);
    } else if (bits != 0) {
      r = pw[bits];
      started = true;
    }
  }
  secure_wipe(pw.data(), sizeof pw);
  return r;
}

// ---- conversions (explicit shifts: right on either byte order) ----

// FromBytes - the big-endian 24 bytes at b.
inline Fe FromBytes(const uint8_t* b) {
  Fe r;
  for (int i = 0; i < 3; ++i) {
    uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v = (v << 8) | b[8 * (2 - i) + j];
    r[i] = v;
  }
  return r;
}
// ToBytes - a as 24 big-endian bytes.
inline void ToBytes(const Fe& a, uint8_t* b) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 8; ++j) b[8 * (2 - i) + j] = static_cast<uint8_t>(a[i] >> (56 - 8 * j));
  }
}
// FromDigits / ToDigits - six 32-bit digits, least significant first.
inline Fe FromDigits(const uint32_t* d) {
  return {d[0] | (uint64_t{d[1]} << 32), d[2] | (uint64_t{d[3]} << 32),
          d[4] | (uint64_t{d[5]} << 32)};
}
inline void ToDigits(const Fe& a, uint32_t* d) {
  for (int i = 0; i < 3; ++i) {
    d[2 * i] = static_cast<uint32_t>(a[i]);
    d[2 * i + 1] = static_cast<uint32_t>(a[i] >> 32);
  }
}

// ReduceBelow - a mod m for any a below 2^192 (< 2m): one masked
// subtraction.
inline Fe ReduceBelow(const Fe& a, const Modulus& M) { return ReduceOnce(a, 0, M); }

}  // namespace quorv::ecc::mont
