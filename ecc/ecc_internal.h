// SPDX-License-Identifier: BSD-3-Clause
// ecc_internal.h - the C++ interface inside the elliptic-curve subsystem
// (hidden; nothing here is exported). Field elements and scalars are three
// 64-bit limbs (mont::Fe, ecc/field.h); BigNum, the digit record of the
// public header, serves the exported FpMinus alone (ecc/bignum.cc).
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

using Fe = std::array<uint64_t, 3>;

// ---- multi-precision integers (ecc/bignum.cc) ----

// BigCmp - 1, 0 or -1; decides by digit count first (normalised inputs; a
// one-digit zero equals the empty number).
QUORV_HIDDEN int32_t BigCmp(const BigNum& a, const BigNum& b);
// BigSubAbs - r = |a - b|; returns 0 when a >= b, 2 when a < b. A zero
// result is one zero digit.
QUORV_HIDDEN int BigSubAbs(const BigNum& a, const BigNum& b, BigNum& r);
// FpMinusBig - r = modulus - a; a one-digit zero is copied unchanged.
QUORV_HIDDEN void FpMinusBig(const BigNum& a, const BigNum& modulus, BigNum& r);

// ---- curve (ecc/curve.cc) ----

// PointOnCurve - x and y (normal form) are below p and y^2 = x^3 + ax + b
// (SEC 1 3.2.2.1 steps 2 and 3). Public points only.
QUORV_HIDDEN bool PointOnCurve(const Fe& x, const Fe& y);

// GenKey - the work of ecc192_genkey (ecc/ecc192.cc): a new key pair, the
// 24-byte private key d at priv and the 49-byte public key 0x04 || x || y
// at pub. Constant time in d.
QUORV_HIDDEN void GenKey(uint8_t* priv, uint8_t* pub);
// Ecdh - the work of ecc192_ecdh: the 24-byte x coordinate of priv times
// the peer's 49-byte public key into secret, after the peer key's checks
// (an uncompressed point, 0x04 || x || y, whose coordinates are below p
// and satisfy the curve equation: SEC 1, 3.2.2.1); false (secret
// untouched) when a check fails or the private key is not in [1, n-1].
// Constant time in priv.
[[nodiscard]] QUORV_HIDDEN bool Ecdh(const uint8_t* priv, const uint8_t* peer_pub, uint8_t* secret);

// ---- scalar multiplication ----

// A 192-bit scalar has at most 193 digits in any of the recodings below.
inline constexpr int kMaxRecoded = 32 * 6 + 2;

// Constant-time multiplications on secret scalars (ecc/scalar_mul_ct.cc),
// on three 64-bit limbs in normal form (least significant first).
// FixedWindowTimesGCt - (x, y) = k*G for k below 2^192 by fixed windows
// over a table of every window's odd multiples of G; (0, 0) when k = 0 mod
// n.
QUORV_HIDDEN void FixedWindowTimesGCt(const Fe& k, Fe& x, Fe& y);
// KTimesPointCt - (rx, ry) = k*P for k below n and P = (px, py) a point of
// the curve; (0, 0) for k = 0.
QUORV_HIDDEN void KTimesPointCt(const Fe& k, const Fe& px, const Fe& py, Fe& rx, Fe& ry);
// ScalarInverseModN - k^-1 mod n (k below n, not 0); ScalarMulModN - a b
// mod n (a below 2^192, b below n).
QUORV_HIDDEN Fe ScalarInverseModN(const Fe& k);
QUORV_HIDDEN Fe ScalarMulModN(const Fe& a, const Fe& b);

// JointXMatches_var (ecc/scalar_mul.cc) - whether x(u1*G + u2*Q) mod n
// equals r (r in [1, n-1], u1 and u2 below n, Q = (qx, qy) a point of the
// curve): the test of verification, over interleaved width-w NAFs, without
// an inversion of the result. Variable time: public values only.
QUORV_HIDDEN bool JointXMatches_var(const Fe& u1, const Fe& u2, const Fe& qx, const Fe& qy,
                                    const Fe& r);

}  // namespace quorv::ecc
