// SPDX-License-Identifier: BSD-3-Clause
// scalar_mul_ct.cc - the scalar multiplications on secret scalars: k*G for
// key generation and signing, k*P for ECDH. Both run in constant time:
// the same field operations, in the same order, on the same addresses,
// whatever the scalar is.
//
// What is secret here: the scalar (a private key or an ECDSA nonce), every
// digit and table index derived from it, every intermediate point, and the
// result (the public key and r become public only when the caller
// declassifies them; the ECDH point never does). What is public: the base
// points, the tables, the public exponent of the inversion.
//
// How the code gets its shape:
// - the field arithmetic is the masked Montgomery arithmetic of field.h;
// - every table entry is read by a masked scan of the whole table (all
//   entries loaded, the wanted one kept under an equality mask), as in
//   BearSSL's lookup_Gwin, so that the cache lines touched do not depend
//   on the index;
// - no digit is zero and no addition is skipped: both methods recode the
//   scalar into odd signed digits (after k -> n - k for even k, undone by a
//   masked negation of y), so every window adds a table entry, negated by
//   mask for a negative digit;
// - the exceptional cases of the mixed addition (P = Q, P = -Q) are shown
//   below not to occur, except at the last window, where a doubling is
//   computed and selected by mask (and P = -Q there is k = 0, which the
//   formula turns into the point at infinity);
// - the final inversion is Fermat's (field.h, Inv), whose steps depend on
//   the public p only.
#include <array>
#include <cstring>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/g_window_table.h"
#include "ecc/point_mont.h"
#include "base/ct.h"
#include "base/secure.h"

namespace quorv::ecc {

namespace {

using namespace pm;
using mont::Fe;
using mont::kN;
using mont::kP;

// Window7 - bits pos .. pos+6 of k (bits above 191 read as 0); pos is
// public.
inline uint64_t Window7(const Fe& k, int pos) {
  const int l = pos / 64, sh = pos % 64;
  uint64_t w = k[static_cast<size_t>(l)] >> sh;
  if (sh > 57 && l < 2) w |= k[static_cast<size_t>(l + 1)] << (64 - sh);
  return w & 127u;
}

// Lookup - the entry at the secret index idx (below N) by a masked scan of
// every entry. The scan runs on 128-bit vectors of two limbs (the
// compiler's generic vectors: SSE2 on x86-64, NEON, or pairs of words
// elsewhere), three per entry.
typedef uint64_t V2 __attribute__((vector_size(16)));
static_assert(sizeof(Aff) == 48);
template <size_t N>
inline Aff Lookup(const std::array<Aff, N>& t, uint64_t idx) {
  V2 a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0};
  for (size_t i = 0; i < N; ++i) {
    const uint64_t m = ct::eq(i, idx);
    const V2 mv = {m, m};
    const auto* e = reinterpret_cast<const uint8_t*>(&t[i]);
    V2 e0, e1, e2;
    std::memcpy(&e0, e, 16);
    std::memcpy(&e1, e + 16, 16);
    std::memcpy(&e2, e + 32, 16);
    a0 |= e0 & mv;
    a1 |= e1 & mv;
    a2 |= e2 & mv;
  }
  Aff r;
  auto* o = reinterpret_cast<uint8_t*>(&r);
  std::memcpy(o, &a0, 16);
  std::memcpy(o + 16, &a1, 16);
  std::memcpy(o + 32, &a2, 16);
  return r;
}

}  // namespace

// FixedWindowTimesGCt - k*G for a secret k below 2^192 (k is taken modulo
// n first: one masked subtraction, as 2^192 < 2n).
//
// Method: fixed 6-bit windows over a regular signed recoding with odd
// digits (as in KTimesPointCt) and a compile-time table of every window's
// odd multiples, (2j + 1) 2^(6i) G (g_window_table.h; the "precomputed
// table per window" of OpenSSL's ecp_nistz256, Gueron and Krasnov 2015),
// so that no doubling is needed at all. k' = k when k is odd, else n - k,
// and k' = sum of d_i 64^i, i = 0..31, with
//   d_i = (bits 6i..6i+6 of k', bit 6i forced to 1) - 64  for i < 31,
//   d_31 = (k' >> 186) | 1,
// every digit odd and |d_i| <= 63. A starts as d_0 G (a table entry, moved
// in), then A += d_i 2^(6i) G for i = 1..31: 31 mixed additions of entries
// read by a masked scan of their window (32 entries) and negated by mask.
// k*G = -(k'G) for even k: y is negated by mask at the end.
//
// Why the addition meets P = +-Q only at the last window: before adding
// window i the accumulator holds a G with a = sum of d_j 64^j over j < i,
// |a| <= 63 (64^i - 1) / 63 < 64^i, and a is odd (d_0 is); the entry is e G
// with |e| >= 64^i. So a +- e is not 0, and |a +- e| < 64^(i+1) <= 2^186 <
// n for i <= 30. For i = 31 the sum is k' itself: k' = n (k = 0) gives the
// point at infinity through the formula (H = 0, Z' = 0), and a - e = +-n
// is the doubling case, for which the doubling is computed and kept by
// mask. Cost: 31 mixed additions, 1 doubling, 31 scans of 32 entries and
// one inversion, for every scalar.
void FixedWindowTimesGCt(const Fe& k_in, Fe& x, Fe& y) {
  Fe k = mont::ReduceBelow(k_in, kN);
  const uint64_t odd = ct::mask_from_bit(k[0]);
  Fe nk;
  uint8_t c = limbs::SubB(0, kN.m[0], k[0], nk[0]);
  c = limbs::SubB(c, kN.m[1], k[1], nk[1]);
  (void)limbs::SubB(c, kN.m[2], k[2], nk[2]);
  Fe kk = mont::Select(odd, k, nk);
  Jac A{}, D{};  // D: the doubling of the last window
  Aff e{};
  for (int i = 0; i < 32; ++i) {
    uint64_t w;
    if (i < 31) {
      w = Window7(kk, 6 * i) | 1u;
    } else {
      w = (kk[2] >> 58) | 0x41u;  // d_31 = (k' >> 186) | 1, written as w - 64
    }
    const uint64_t pos = ct::mask_from_bit(w >> 6);  // digit w - 64 > 0
    const uint64_t absd = ct::select(pos, w & 63u, 64u - w);
    e = Lookup(kGWindowTable[static_cast<size_t>(i)], absd >> 1);
    e.y = mont::CNeg(e.y, ~pos, kP);
    if (i == 0) {
      A = Jac{e.x, e.y, kP.one};
    } else {
      if (i == 31) D = Dbl(A);
      uint64_t hz, rz;
      A = MAdd(A, e, hz, rz);
      if (i == 31) CMovJac(A, D, hz & rz);
    }
  }
  ToAffine(A, x, y);
  y = mont::CNeg(y, ~odd, kP);
  secure_wipe(&A, sizeof A);
  secure_wipe(&D, sizeof D);
  secure_wipe(&e, sizeof e);
  secure_wipe(&k, sizeof k);
  secure_wipe(&kk, sizeof kk);
  secure_wipe(&nk, sizeof nk);
}

namespace {

// Window5 - bits pos .. pos+4 of k (bits above 191 read as 0); pos is
// public.
inline uint64_t Window5(const Fe& k, int pos) {
  const int l = pos / 64, s = pos % 64;
  uint64_t w = k[static_cast<size_t>(l)] >> s;
  if (s > 59 && l < 2) w |= k[static_cast<size_t>(l + 1)] << (64 - s);
  return w & 31u;
}

}  // namespace

// KTimesPointCt - k*P for a secret k below n (0 allowed) and a public point
// P on the curve (normal-form affine coordinates); (0, 0) for the point at
// infinity.
//
// Method: a fixed 4-bit window over a regular signed recoding with odd
// digits (Joye and Tunstall, "Exponent recoding and regular exponentiation
// algorithms", AFRICACRYPT 2009; the "skew" of libsecp256k1's ecmult_const
// is the n - k below). The recoding needs an odd scalar: k' = k when k is
// odd, else n - k (odd, as n is), and then k*P = -(k'P): y is negated by
// mask at the end. k' = sum of d_i 16^i, i = 0..47, with
//   d_i = (bits 4i..4i+4 of k', bit 4i forced to 1) - 16  for i < 47,
//   d_47 = (k' >> 188) | 1,
// every digit odd, |d_i| <= 15 and d_47 >= 1 (the remainders k_i =
// (k' >> 4i) | 1 of the recoding are odd and positive, and k_i = 16 k_{i+1}
// + d_i). There is no zero digit, so every window costs 4 doublings and one
// addition of a table entry +-(2|d|+1)P, read by a masked scan.
//
// Why the addition meets P = +-Q only at the last window: before adding
// d_i the accumulator holds 16 k_{i+1} P with k_{i+1} >= 1, so 16 k_{i+1}
// -+ d_i >= 16 - 15 > 0; and 16 k_{i+1} + |d_i| <= k_i + 30 < n for i >= 1
// (k_i <= (k' + 15) / 16 and k' <= n). For i = 0 the sum is k' itself:
// k' = n (k = 0) gives the point at infinity through the formula (H = 0,
// Z' = 0), and k' = n + 2 d_0 (some k near n, or small even k: 14 is one)
// is the doubling case, for which the doubling is computed and kept by
// mask. Cost: 188 doublings (+1), 47 mixed additions, 47 scans of 8
// entries, the table (1 doubling, 7 additions, no inversion: it lives on
// an isomorphic curve, see OddMultiplesIso_var) and one inversion, for
// every scalar. The four doublings of a window carry a Z^4
// along (DblN).
void KTimesPointCt(const Fe& k, const Fe& px, const Fe& py, Fe& rx, Fe& ry) {
  const uint64_t odd = ct::mask_from_bit(k[0]);
  Fe nk;
  uint8_t c = limbs::SubB(0, kN.m[0], k[0], nk[0]);
  c = limbs::SubB(c, kN.m[1], k[1], nk[1]);
  (void)limbs::SubB(c, kN.m[2], k[2], nk[2]);
  Fe kk = mont::Select(odd, k, nk);

  const Aff P{mont::ToMont(px, kP), mont::ToMont(py, kP)};
  std::array<Aff, 8> t;
  Fe u, a_iso;  // the table's isomorphic curve: (x u^2, y u^3), a u^4
  OddMultiplesIso_var(P, t, u, a_iso);

  const uint64_t top = (kk[2] >> 60) | 1u;
  Aff e = Lookup(t, top >> 1);
  Jac A{e.x, e.y, kP.one}, D{};  // D: the doubling of the last window
  for (int i = 46; i >= 0; --i) {
    A = DblN(A, 4, a_iso);
    const uint64_t w = Window5(kk, 4 * i) | 1u;
    const uint64_t pos = ct::mask_from_bit(w >> 4);  // digit w - 16 > 0
    const uint64_t absd = ct::select(pos, w & 15u, 16u - w);
    e = Lookup(t, absd >> 1);
    e.y = mont::CNeg(e.y, ~pos, kP);
    if (i == 0) D = Dbl(A, a_iso);
    uint64_t hz, rz;
    A = MAdd(A, e, hz, rz);
    if (i == 0) CMovJac(A, D, hz & rz);
  }
  A.Z = MulCall(A.Z, u);  // back to the curve
  ToAffine(A, rx, ry);
  ry = mont::CNeg(ry, ~odd, kP);
  secure_wipe(&A, sizeof A);
  secure_wipe(&D, sizeof D);
  secure_wipe(&e, sizeof e);
  secure_wipe(&kk, sizeof kk);
  secure_wipe(&nk, sizeof nk);
}

// ScalarInverseModN - k^-1 mod n for a secret k (normal form in and out),
// Fermat in Montgomery form.
Fe ScalarInverseModN(const Fe& k) {
  Fe km = mont::ToMont(k, kN);
  Fe inv = mont::Inv(km, kN);  // k^-1 R
  Fe r = mont::FromMont(inv, kN);
  secure_wipe(&km, sizeof km);
  secure_wipe(&inv, sizeof inv);
  return r;
}

// ScalarMulModN - a b mod n (normal form in and out): (aR) b R^-1.
Fe ScalarMulModN(const Fe& a, const Fe& b) {
  Fe am = mont::ToMont(a, kN);
  Fe r = mont::MulCall(am, b, kN);
  secure_wipe(&am, sizeof am);
  return r;
}

}  // namespace quorv::ecc
