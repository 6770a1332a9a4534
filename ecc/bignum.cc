// SPDX-License-Identifier: BSD-3-Clause
// bignum.cc - multi-precision unsigned integers for the 192-bit curve.
//
// Conventions of every routine in this file:
//
// - Digits are 32 bits, least significant first: the value of a BigNum is
//   the sum of digits[i] * 2^(32*i) for i below ndigits. Digits at index
//   ndigits and above carry no meaning and are never read.
// - Normalised form: digits[ndigits - 1] is non-zero. Results are normalised
//   unless stated. Zero has two accepted forms, ndigits 0 and ndigits 1 with
//   a zero digit; BigIsZero accepts both. BigCmp decides first by digit
//   count, so it assumes normalised inputs (a one-digit zero equals the empty
//   number).
// - Capacity is 14 digits (448 bits). Capacity is a contract of the caller,
//   not tested at run time; the curve code uses at most 6-digit operands,
//   8-digit digests and 12-digit products. Working areas inside the
//   routines are sized so that no contract violation within 14-digit
//   operands writes outside them.
// - Arguments: inputs first, the output last (r). The output may be the same
//   record as any input; every routine reads its inputs before it writes r.
//   BigMod alone changes its inputs: it normalises the ndigits of a and m.
// - Values are unsigned. BigSubAbs gives the magnitude of a difference and a
//   separate sign code (0: a >= b, 2: a < b).
// - Running time depends on the digit counts of the operands and, in the
//   divisions and the inversion, on their values. Nothing here is constant
//   time, so these routines see public values only (verification, the
//   encodings of public keys and signatures); secrets are computed on the
//   masked limb arithmetic of field.h (see scalar_mul_ct.cc).
//
// - Fast paths: ModAdd, FpSub, ModInverse and the halving of the point
//   addition compute with three 64-bit limbs (limbs.h) when the operands are
//   normalised 6-digit values; they give exactly the records of the digit
//   steps (zero results and other operands take the digit steps
//   themselves). ModMul is the reference schoolbook product; the curve's
//   field products go through g_mod_mul, which ECC_Init points at
//   FpMulFast (curve.cc), with the same results.
//
// Nothing allocates: every BigNum is a plain value owned by its caller.
#include <algorithm>
#include <cstring>

#include "ecc/ecc_internal.h"
#include "ecc/limbs.h"
#include "base/secure.h"

namespace quorv::ecc {

namespace {

// Largest working area: a 14-digit value, a carried-out digit and a zero
// digit above it.
constexpr int kWork = kMaxDigits + 2;

int TopNonZero(const uint32_t* d, int n) {
  while (n > 0 && d[n - 1] == 0) --n;
  return n;
}

}  // namespace

// ---- digit primitives ----

// DigitMult - native 64-bit product (equivalent to the 16-bit-halves method).
void DigitMult(uint32_t a, uint32_t b, uint32_t& lo, uint32_t& hi) {
  const uint64_t t = uint64_t{a} * b;
  lo = static_cast<uint32_t>(t);
  hi = static_cast<uint32_t>(t >> 32);
}

// DigitDiv - floor((hi * 2^32 + lo) / divisor); hi < divisor keeps the
// quotient within 32 bits.
uint32_t DigitDiv(uint32_t hi, uint32_t lo, uint32_t divisor) {
  const uint64_t n = (uint64_t{hi} << 32) | lo;
  return static_cast<uint32_t>(n / divisor);
}

uint32_t BigAddDigitMult(uint32_t* r, const uint32_t* a, uint32_t q, const uint32_t* b, int k) {
  uint64_t carry = 0;
  for (int i = 0; i < k; ++i) {
    const uint64_t t = uint64_t{q} * b[i] + a[i] + carry;
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<uint32_t>(carry);
}

uint32_t BigSubDigitMult(uint32_t* r, const uint32_t* a, uint32_t q, const uint32_t* b, int k) {
  uint64_t borrow = 0;
  for (int i = 0; i < k; ++i) {
    const uint64_t prod = uint64_t{q} * b[i] + borrow;  // < 2^64
    const uint32_t lo = static_cast<uint32_t>(prod);
    borrow = prod >> 32;
    const uint32_t ai = a[i];
    r[i] = ai - lo;
    if (ai < lo) ++borrow;
  }
  return static_cast<uint32_t>(borrow);
}

uint32_t BigSubWords(uint32_t* r, const uint32_t* a, const uint32_t* b, int k) {
  uint32_t borrow = 0;
  for (int i = 0; i < k; ++i) {
    const uint64_t t = uint64_t{a[i]} - b[i] - borrow;
    r[i] = static_cast<uint32_t>(t);
    borrow = static_cast<uint32_t>(t >> 63);
  }
  return borrow;
}

uint32_t ShiftLeftBits(uint32_t* a, int s, int k) {
  uint32_t carry = 0;
  for (int i = 0; i < k; ++i) {
    const uint32_t d = a[i];
    a[i] = (d << s) | carry;
    carry = d >> (32 - s);
  }
  return carry;
}

uint32_t ShiftRightBits(uint32_t* a, int s, int k) {
  uint32_t carry = 0;
  for (int i = k - 1; i >= 0; --i) {
    const uint32_t d = a[i];
    a[i] = (d >> s) | carry;
    carry = d << (32 - s);
  }
  return carry;
}

// ---- BigNum helpers ----

// BigIsZero - true for every record of value zero: both zero forms, and a
// record whose digits in use are all zero (a 6-digit random draw).
bool BigIsZero(const BigNum& a) {
  for (int i = a.ndigits - 1; i >= 0; --i) {
    if (a.digits[i] != 0) return false;
  }
  return true;
}

void BigNormalize(BigNum& a) {
  if (a.ndigits < 0) a.ndigits = 0;
  a.ndigits = TopNonZero(a.digits, a.ndigits);
}

void BigWipe(BigNum& a) { secure_wipe(&a, sizeof a); }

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

namespace {

// SubInto - r = big - small (big >= small, digit counts as given).
void SubInto(const BigNum& big, const BigNum& small, BigNum& r) {
  const int nb = big.ndigits;
  const int ns = std::min(small.ndigits, nb);
  uint32_t t[kMaxDigits];
  uint32_t borrow = BigSubWords(t, big.digits, small.digits, ns);
  for (int i = ns; i < nb; ++i) {
    const uint32_t d = big.digits[i];
    t[i] = d - borrow;
    borrow = (d < borrow) ? 1u : 0u;
  }
  std::memcpy(r.digits, t, sizeof(uint32_t) * static_cast<size_t>(nb));
  r.ndigits = TopNonZero(r.digits, nb);
}

}  // namespace

int BigSubAbs(const BigNum& a, const BigNum& b, BigNum& r) {
  const int32_t c = BigCmp(a, b);
  if (c == 0) {
    r.ndigits = 1;
    r.digits[0] = 0;
    return 0;
  }
  if (c > 0) {
    SubInto(a, b, r);
    if (r.ndigits == 0) {  // only for non-normalised inputs
      r.ndigits = 1;
      r.digits[0] = 0;
    }
    return 0;
  }
  SubInto(b, a, r);
  if (r.ndigits == 0) {
    r.ndigits = 1;
    r.digits[0] = 0;
  }
  return 2;
}

void BigAdd(const BigNum& a, const BigNum& b, BigNum& r) {
  const BigNum& lg = a.ndigits >= b.ndigits ? a : b;
  const BigNum& sm = a.ndigits >= b.ndigits ? b : a;
  const int nl = std::max(lg.ndigits, 0);
  const int ns = std::max(sm.ndigits, 0);
  uint32_t t[kMaxDigits + 1];
  uint64_t carry = 0;
  for (int i = 0; i < ns; ++i) {
    const uint64_t s = uint64_t{lg.digits[i]} + sm.digits[i] + carry;
    t[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  for (int i = ns; i < nl; ++i) {
    const uint64_t s = uint64_t{lg.digits[i]} + carry;
    t[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  int n = nl;
  if (carry != 0 && n < kMaxDigits) t[n++] = 1;
  std::memcpy(r.digits, t, sizeof(uint32_t) * static_cast<size_t>(n));
  r.ndigits = n;
}

namespace {

// DivRem - long division of a (normalised, n digits) by m (normalised, k
// digits, non-zero): the remainder into rem and, when q is non-null, the
// quotient digits into q (ndigits set, normalised). Schoolbook division
// (Knuth, TAOCP 4.3.1) with the quotient digit estimated from the top two
// remainder digits over (top divisor digit + 1), corrected upward.
void DivRem(const BigNum& a, const BigNum& m, BigNum* q, BigNum& rem) {
  // A zero modulus is outside every caller's contract; it leaves a as it is
  // (quotient 0) rather than dividing by zero.
  if (BigCmp(a, m) < 0 || m.ndigits <= 0) {
    if (q) {
      q->ndigits = 0;
      q->digits[0] = 0;
    }
    rem = a;
    return;
  }
  uint32_t r[kWork] = {};
  uint32_t d[kMaxDigits] = {};
  int n = a.ndigits;
  const int k = m.ndigits;
  std::memcpy(r, a.digits, sizeof(uint32_t) * static_cast<size_t>(n));
  std::memcpy(d, m.digits, sizeof(uint32_t) * static_cast<size_t>(k));
  const int s = __builtin_clz(d[k - 1]);
  if (s > 0) {
    const uint32_t out = ShiftLeftBits(r, s, n);
    r[n] = out;
    if (out != 0) ++n;
    r[n] = 0;
    ShiftLeftBits(d, s, k);
  } else {
    r[n] = 0;
  }
  const uint32_t t = d[k - 1];
  uint32_t qd[kWork] = {};
  for (int i = n - k; i >= 0; --i) {
    uint32_t qi;
    if (t == 0xFFFFFFFFu) {
      qi = r[i + k];
    } else {
      qi = DigitDiv(r[i + k], r[i + k - 1], t + 1);
    }
    r[i + k] -= BigSubDigitMult(r + i, r + i, qi, d, k);
    for (;;) {
      bool ge = r[i + k] != 0;
      if (!ge) {
        ge = true;  // equal counts as "at least m"
        for (int j = k - 1; j >= 0; --j) {
          if (r[i + j] != d[j]) {
            ge = r[i + j] > d[j];
            break;
          }
        }
      }
      if (!ge) break;
      r[i + k] -= BigSubWords(r + i, r + i, d, k);
      ++qi;
    }
    qd[i] = qi;
  }
  if (s > 0) ShiftRightBits(r, s, k);
  std::memcpy(rem.digits, r, sizeof(uint32_t) * static_cast<size_t>(k));
  rem.ndigits = TopNonZero(rem.digits, k);
  if (q) {
    const int nq = n - k + 1;
    std::memcpy(q->digits, qd, sizeof(uint32_t) * static_cast<size_t>(std::min(nq, kMaxDigits)));
    q->ndigits = TopNonZero(q->digits, std::min(nq, kMaxDigits));
  }
  secure_wipe(r, sizeof r);
}

// MulPlain - r = a * b without reduction (a.ndigits + b.ndigits at most 14;
// the curve code stays within 13). A zero operand (either form) gives
// ndigits 0 with digit 0 cleared. The schoolbook rows: a_i * b added at
// digit offset i, the carry into digit i + b.ndigits. The working area is
// larger than 14 digits so that operands beyond the contract cannot write
// outside it; it is wiped (it may hold a product with a private key).
void MulPlain(const BigNum& a, const BigNum& b, BigNum& r) {
  if (BigIsZero(a) || BigIsZero(b)) {
    r.ndigits = 0;
    r.digits[0] = 0;
    return;
  }
  uint32_t t[2 * kMaxDigits] = {};
  const int na = std::min(a.ndigits, kMaxDigits);
  const int nb = std::min(b.ndigits, kMaxDigits);
  for (int i = 0; i < na; ++i) {
    t[i + nb] += BigAddDigitMult(t + i, t + i, a.digits[i], b.digits, nb);
  }
  const int n = std::min(na + nb, kMaxDigits);
  std::memcpy(r.digits, t, sizeof(uint32_t) * static_cast<size_t>(n));
  r.ndigits = TopNonZero(r.digits, n);
  secure_wipe(t, sizeof t);
}

}  // namespace

void BigMod(BigNum& a, BigNum& m, BigNum& r) {
  BigNormalize(a);
  BigNormalize(m);
  DivRem(a, m, nullptr, r);
}

// ModAdd and FpSub take a 64-bit limb path when every operand is a
// normalised value of at most 6 digits and the result is not zero; the
// result is then the same normalised record the digit-by-digit steps give.
// Zero results and other operands take those steps, so that the zero form
// written is exactly theirs.
void ModAdd(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r) {
  using namespace limbs;
  if (&m == &g_curve.p && m.ndigits == 6) {
    if (ModAddFast(a, b, g_p64, r)) return;
  } else if (Normalised6(m) && m.ndigits > 0) {
    uint64_t mm[3];
    Load3(m, mm);
    if (ModAddFast(a, b, mm, r)) return;
  }
  BigNum t;
  BigAdd(a, b, t);
  if (BigCmp(t, m) < 0) {
    r = t;
  } else {
    BigSubAbs(t, m, r);
  }
}

void FpSub(const BigNum& a, const BigNum& b, BigNum& r) {
  using namespace limbs;
  const BigNum& p = g_curve.p;
  if (p.ndigits == 6 && FpSubFast(a, b, g_p64, r)) return;
  BigNum t;
  if (BigSubAbs(a, b, t) == 0) {
    r = t;
  } else {
    BigSubAbs(p, t, r);
  }
}

// ModMul - the schoolbook product (MulPlain), then BigMod. A zero operand
// gives ndigits 0 (BigMod passes the zero product through unchanged). The
// field products of the curve go through g_mod_mul (FpMulFast), which
// gives the same results faster.
void ModMul(const BigNum& a, const BigNum& b, const BigNum& m, BigNum& r) {
  BigNum t;
  MulPlain(a, b, t);
  BigNum mm = m;
  BigMod(t, mm, r);
  BigWipe(t);
}

// ModInverseEuclid - the extended Euclidean algorithm (HAC 2.107) keeping
// only the coefficient of a, whose sign alternates with every step. a = 0
// (and a = m) give m itself.
void ModInverseEuclid(const BigNum& a, const BigNum& m, BigNum& r) {
  BigNum u1{}, z1{}, u3 = a, z3 = m, q{}, t3{}, w{}, t1{};
  u1.ndigits = 1;
  u1.digits[0] = 1;
  z1.ndigits = 0;
  BigNormalize(u3);
  BigNormalize(z3);
  int sign = 1;
  while (!BigIsZero(z3)) {
    DivRem(u3, z3, &q, t3);
    MulPlain(q, z1, w);
    BigAdd(u1, w, t1);
    u1 = z1;
    z1 = t1;
    u3 = z3;
    z3 = t3;
    BigNormalize(z3);
    BigNormalize(u1);
    BigNormalize(z1);
    sign = -sign;
  }
  if (sign < 0) {
    BigNum mm = m;
    BigNormalize(mm);
    BigSubAbs(mm, u1, r);
  } else {
    r = u1;
  }
  BigWipe(u1);
  BigWipe(z1);
  BigWipe(u3);
  BigWipe(z3);
  BigWipe(q);
  BigWipe(t3);
  BigWipe(w);
  BigWipe(t1);
}

namespace {

// InverseBinary - binary inversion modulo an odd m of at most 6 digits
// (Hankerson, Menezes, Vanstone, "Guide to Elliptic Curve Cryptography",
// Algorithm 2.22), for 0 < a < m:
//   u = a, v = m, x1 = 1, x2 = 0; keep u = x1 a and v = x2 a (mod m);
//   halve u (x1) and v (x2) while even, subtract the smaller from the larger.
// About 2 * 192 limb steps instead of ~110 long divisions. Returns false
// when a and m are not coprime (u or v reaches zero); r is then untouched.
bool InverseBinary(const BigNum& a, const BigNum& m, BigNum& r) {
  using namespace limbs;
  uint64_t u[3], v[3], x1[3] = {1, 0, 0}, x2[3] = {0, 0, 0}, mm[3];
  Load3(a, u);
  Load3(m, v);
  Load3(m, mm);
  const uint64_t one[3] = {1, 0, 0};
  // x = x - y mod m.
  auto sub = [&mm](uint64_t x[3], const uint64_t y[3]) {
    if (Sub3(x, y, x) != 0) Add3(x, mm, x);
  };
  bool coprime = true;
  while (Cmp3(u, one) != 0 && Cmp3(v, one) != 0) {
    if (IsZero3(u) || IsZero3(v)) {
      coprime = false;
      break;
    }
    while ((u[0] & 1u) == 0) {
      Shr3(u);
      HalveMod3(x1, mm);
    }
    while ((v[0] & 1u) == 0) {
      Shr3(v);
      HalveMod3(x2, mm);
    }
    if (Cmp3(u, v) >= 0) {
      Sub3(u, v, u);
      sub(x1, x2);
    } else {
      Sub3(v, u, v);
      sub(x2, x1);
    }
  }
  if (coprime) Store3(Cmp3(u, one) == 0 ? x1 : x2, r);
  secure_wipe(x1, sizeof x1);
  secure_wipe(x2, sizeof x2);
  secure_wipe(u, sizeof u);
  secure_wipe(v, sizeof v);
  return coprime;
}

}  // namespace

// ModInverse - a^-1 mod m. The result is the unique inverse; a = 0 and
// a = m give m itself, as the extended Euclid of ModInverseEuclid (the
// reference method) does. Odd moduli of at most 6 digits (p and n) take the
// binary method; everything else, and a not coprime to m, takes Euclid.
void ModInverse(const BigNum& a, const BigNum& m, BigNum& r) {
  using namespace limbs;
  if (Normalised6(m) && m.ndigits > 0 && (m.digits[0] & 1u) && Normalised6(a) &&
      !BigIsZero(a) && BigCmp(a, m) < 0) {
    if (InverseBinary(a, m, r)) return;
  }
  ModInverseEuclid(a, m, r);
}

// ---- octet strings (big-endian) ----

void OctetStringToBig(const uint8_t* bytes, uint32_t len, BigNum& r) {
  if (len > 4u * kMaxDigits) {  // beyond capacity: keep the low 56 bytes
    bytes += len - 4u * kMaxDigits;
    len = 4u * kMaxDigits;
  }
  const int n = static_cast<int>((len + 3) / 4);
  uint32_t pos = len;
  for (int i = 0; i < n; ++i) {
    uint32_t d = 0;
    const uint32_t take = pos >= 4 ? 4 : pos;
    for (uint32_t j = pos - take; j < pos; ++j) d = (d << 8) | bytes[j];
    pos -= take;
    r.digits[i] = d;
  }
  if (n == 0) r.digits[0] = 0;
  r.ndigits = TopNonZero(r.digits, n);
}

int BigToOctetString(const BigNum& a, uint32_t capacity, uint32_t& out_len, uint8_t* out) {
  if (a.ndigits <= 0) {
    out_len = 0;
    return 0;
  }
  const int n = a.ndigits;
  const uint32_t top = a.digits[n - 1];
  uint32_t top_bytes = 1;
  if (top >= (1u << 24)) {
    top_bytes = 4;
  } else if (top >= (1u << 16)) {
    top_bytes = 3;
  } else if (top >= (1u << 8)) {
    top_bytes = 2;
  }
  const uint32_t total = top_bytes + 4u * static_cast<uint32_t>(n - 1);
  if (total > capacity) return 5;
  uint32_t o = 0;
  for (uint32_t j = top_bytes; j > 0; --j) out[o++] = static_cast<uint8_t>(top >> (8 * (j - 1)));
  for (int i = n - 2; i >= 0; --i) {
    const uint32_t d = a.digits[i];
    out[o++] = static_cast<uint8_t>(d >> 24);
    out[o++] = static_cast<uint8_t>(d >> 16);
    out[o++] = static_cast<uint8_t>(d >> 8);
    out[o++] = static_cast<uint8_t>(d);
  }
  out_len = total;
  return 0;
}

// BigToFixedOctetString - a fixed length above the capacity is refused with
// 5 as well, so that the left padding never writes past the buffer.
int BigToFixedOctetString(const BigNum& a, uint32_t fixed_len, uint32_t capacity,
                          uint32_t& out_len, uint8_t* out) {
  if (fixed_len > capacity) return 5;
  uint32_t len = 0;
  const int rc = BigToOctetString(a, capacity, len, out);
  if (rc != 0) return rc;
  if (len > fixed_len) return 6;
  if (len < fixed_len) {
    const uint32_t pad = fixed_len - len;
    std::memmove(out + pad, out, len);
    std::memset(out, 0, pad);
  }
  out_len = fixed_len;
  return 0;
}

void BigHalveMod(const BigNum& a, const BigNum& m, BigNum& r) {
  using namespace limbs;
  if (Normalised6(a) && Normalised6(m)) {
    uint64_t x[3], mm[3];
    Load3(a, x);
    Load3(m, mm);
    HalveMod3(x, mm);
    Store3(x, r);
    return;
  }
  BigNum t = a;
  if (t.ndigits > 0 && (t.digits[0] & 1u)) BigAdd(t, m, t);
  if (t.ndigits <= 0) {
    r.ndigits = 0;
    r.digits[0] = 0;
    return;
  }
  ShiftRightBits(t.digits, 1, t.ndigits);
  if (t.digits[t.ndigits - 1] == 0) --t.ndigits;
  r = t;
}

}  // namespace quorv::ecc
