// SPDX-License-Identifier: BSD-3-Clause
// bignum.cc - the digit record of the public header (BigNum) and the one
// exported operation on it, FpMinus.
//
// Conventions:
//
// - Digits are 32 bits, least significant first: the value of a BigNum is
//   the sum of digits[i] * 2^(32*i) for i below ndigits. Digits at index
//   ndigits and above carry no meaning and are never read.
// - Normalised form: digits[ndigits - 1] is non-zero. Zero has two accepted
//   forms, ndigits 0 and ndigits 1 with a zero digit. BigCmp decides first
//   by digit count, so it assumes normalised inputs (a one-digit zero
//   equals the empty number).
// - Capacity is 14 digits (448 bits), a contract of the caller.
// - Arguments: inputs first, the output last (r), which may be the same
//   record as an input: every routine reads its inputs before it writes r.
// - Running time depends on the digit counts and values: public values
//   only. The curve code itself computes on the limbs of field.h.
//
// Nothing allocates: every BigNum is a plain value owned by its caller.
#include <algorithm>
#include <cstring>

#include "ecc/ecc_internal.h"

namespace quorv::ecc {

namespace {

int TopNonZero(const uint32_t* d, int n) {
  while (n > 0 && d[n - 1] == 0) --n;
  return n;
}

// SubInto - r = big - small (big >= small, digit counts as given).
void SubInto(const BigNum& big, const BigNum& small, BigNum& r) {
  const int nb = std::clamp(big.ndigits, 0, BIGNUM_MAX_DIGITS);
  const int ns = std::clamp(small.ndigits, 0, nb);
  uint32_t t[BIGNUM_MAX_DIGITS];
  uint32_t borrow = 0;
  for (int i = 0; i < nb; ++i) {
    const uint64_t d = uint64_t{big.digits[i]} - (i < ns ? small.digits[i] : 0u) - borrow;
    t[i] = static_cast<uint32_t>(d);
    borrow = static_cast<uint32_t>(d >> 63);
  }
  std::memcpy(r.digits, t, sizeof(uint32_t) * static_cast<size_t>(nb));
  r.ndigits = TopNonZero(r.digits, nb);
  if (r.ndigits == 0) {  // equal values in non-normalised form
    r.ndigits = 1;
    r.digits[0] = 0;
  }
}

}  // namespace

int32_t BigCmp(const BigNum& a, const BigNum& b) {
  if (a.ndigits > b.ndigits) {
    if (a.ndigits == 1) return a.digits[0] == 0 ? 0 : 1;
    return 1;
  }
  if (a.ndigits < b.ndigits) {
    if (b.ndigits == 1) return b.digits[0] == 0 ? 0 : -1;
    return -1;
  }
  for (int i = a.ndigits - 1; i >= 0; --i) {
    if (a.digits[i] != b.digits[i]) return a.digits[i] > b.digits[i] ? 1 : -1;
  }
  return 0;
}

int BigSubAbs(const BigNum& a, const BigNum& b, BigNum& r) {
  const int32_t c = BigCmp(a, b);
  if (c == 0) {
    r.ndigits = 1;
    r.digits[0] = 0;
    return 0;
  }
  if (c > 0) {
    SubInto(a, b, r);
    return 0;
  }
  SubInto(b, a, r);
  return 2;
}

void FpMinusBig(const BigNum& a, const BigNum& modulus, BigNum& r) {
  if (a.ndigits == 1 && a.digits[0] == 0) {
    r = a;
    return;
  }
  BigSubAbs(modulus, a, r);
}

}  // namespace quorv::ecc

// ---- exported ----

extern "C" QUORV_API int FpMinus(const BigNum* a, const BigNum* modulus, BigNum* r) {
  if (!a || !modulus || !r) return 0;
  quorv::ecc::FpMinusBig(*a, *modulus, *r);
  return 0;
}
