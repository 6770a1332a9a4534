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
// - an addition is never skipped: when a comb index is zero the sum is
//   computed and then discarded by a masked move, and when the accumulator
//   is the point at infinity the entry is moved in by a mask;
// - the exceptional cases of the mixed addition (P = Q, P = -Q) are shown
//   below not to occur, except at the last step of the window method,
//   where a doubling is computed and selected by mask;
// - the final inversion is Fermat's (field.h, Inv), whose steps depend on
//   the public p only.
#include <array>
#include <cstring>

#include "ecc/comb_table.h"
#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/point_mont.h"
#include "host/ct.h"
#include "host/secure.h"

namespace quorv::ecc {

namespace {

using namespace pm;
using mont::Fe;
using mont::kN;
using mont::kP;

// MAddOrSet - P + Q where P may be the point at infinity (then Q, moved in
// by mask) and the addition may be void (skip all ones: P is kept).
inline Jac MAddOrSet(const Jac& P, const Aff& Q, uint64_t skip) {
  uint64_t hz, rz;
  Jac r = MAdd(P, Q, hz, rz);
  const Jac q{Q.x, Q.y, kP.one};
  CMovJac(r, q, mont::IsZero(P.Z));
  CMovJac(r, P, skip);
  return r;
}

// Lookup - the entry at the secret index idx (below N) by a masked scan of
// every entry.
template <size_t N>
inline Aff Lookup(const std::array<Aff, N>& t, uint64_t idx) {
  Aff r{};
  for (size_t i = 0; i < N; ++i) {
    const uint64_t m = ct::eq(i, idx);
    for (int j = 0; j < 3; ++j) {
      r.x[j] |= t[i].x[j] & m;
      r.y[j] |= t[i].y[j] & m;
    }
  }
  return r;
}

// The comb table of g_comb_table (comb_table.h) in Montgomery form, built
// at compile time: sub-table 0 holds entries 0..63, sub-table 1 entries
// 64..127; entries 0 and 64 are zero and are never kept (index 0 means
// "no addition", and the sum computed with it is discarded).
using CombHalf = std::array<Aff, 64>;
constexpr std::array<CombHalf, 2> MakeCombMont() {
  std::array<CombHalf, 2> t{};
  for (size_t i = 0; i < 128; ++i) {
    const CombRow& row = kCombTable[i];
    Fe x{}, y{};
    for (int j = 0; j < 3; ++j) {
      x[j] = row[2 * j] | (uint64_t{row[2 * j + 1]} << 32);
      y[j] = row[6 + 2 * j] | (uint64_t{row[6 + 2 * j + 1]} << 32);
    }
    t[i / 64][i % 64] = Aff{mont::ConstToMont(x, kP), mont::ConstToMont(y, kP)};
  }
  return t;
}
alignas(64) constexpr std::array<CombHalf, 2> kCombMont = MakeCombMont();

}  // namespace

// CombTimesGCt - k*G for a secret k below 2^192 (k is taken modulo n
// first: one masked subtraction, as 2^192 < 2n).
//
// The comb of CombTimesG (6 teeth 32 bits apart, two sub-tables 16 bits
// apart; Lim-Lee, HAC 14.117): for j = 0..15, A = 2A, then
// A += entry(bits 15-j of the six digits), A += entry 64 + (bits 31-j).
//
// Why the addition never meets P = +-Q: let a be the integer whose multiple
// of G the accumulator holds before an addition, and e that of the entry.
// Every contribution is a non-negative sum of powers of two, so a + e is at
// most the reduced scalar, which is below n; and a, e have no bit position
// in common (a holds the columns already doubled at least once, or the
// other sub-table's column, e only the current one). Hence a = e mod n
// means a - e = 0, and a = -e mod n means a + e = 0; both only for a = e =
// 0: the accumulator at infinity (handled by MAddOrSet) with index 0 (the
// sum is discarded). So the formula of MAdd is always right where its
// result is kept.
// Cost: 16 doublings, 32 mixed additions, 32 scans of 64 entries and one
// inversion, for every scalar.
void CombTimesGCt(const Fe& k_in, Fe& x, Fe& y) {
  const Fe k = mont::ReduceBelow(k_in, kN);
  uint32_t d[6];
  mont::ToDigits(k, d);
  Jac A{kP.one, kP.one, Fe{0, 0, 0}};
  for (int j = 0; j < 16; ++j) {
    A = Dbl(A);
    for (int half = 0; half < 2; ++half) {
      const int bit = (half == 0 ? 15 : 31) - j;
      uint64_t idx = 0;
      for (int w = 0; w < 6; ++w) idx |= uint64_t{(d[w] >> bit) & 1u} << w;
      const Aff e = Lookup(kCombMont[static_cast<size_t>(half)], idx);
      A = MAddOrSet(A, e, ct::is_zero(idx));
    }
  }
  ToAffine(A, x, y);
  secure_wipe(&A, sizeof A);
  secure_wipe(d, sizeof d);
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
// entries, the table (1 doubling, 7 additions, 1 inversion) and one
// inversion, for every scalar. The four doublings of a window carry a Z^4
// along (DblStartW, DblW). The four doublings of a window carry a Z^4
// along (DblStartW, DblW).
void KTimesPointCt(const Fe& k, const Fe& px, const Fe& py, Fe& rx, Fe& ry) {
  const uint64_t odd = ct::mask_from_bit(k[0]);
  Fe nk;
  uint8_t c = limbs::SubB(0, kN.m[0], k[0], nk[0]);
  c = limbs::SubB(c, kN.m[1], k[1], nk[1]);
  (void)limbs::SubB(c, kN.m[2], k[2], nk[2]);
  Fe kk = mont::Select(odd, k, nk);

  const Aff P{mont::ToMont(px, kP), mont::ToMont(py, kP)};
  std::array<Aff, 8> t;
  OddMultiples_var(P, t);

  const uint64_t top = (kk[2] >> 60) | 1u;
  Aff e = Lookup(t, top >> 1);
  Jac A{e.x, e.y, kP.one};
  for (int i = 46; i >= 0; --i) {
    Fe z4a;
    A = DblStartW(A, z4a);
    for (int d = 1; d < 4; ++d) A = DblW(A, z4a);
    const uint64_t w = Window5(kk, 4 * i) | 1u;
    const uint64_t pos = ct::mask_from_bit(w >> 4);  // digit w - 16 > 0
    const uint64_t absd = ct::select(pos, w & 15u, 16u - w);
    e = Lookup(t, absd >> 1);
    e.y = mont::CNeg(e.y, ~pos, kP);
    uint64_t hz, rz;
    if (i > 0) {
      A = MAdd(A, e, hz, rz);
    } else {
      const Jac D = Dbl(A);
      A = MAdd(A, e, hz, rz);
      CMovJac(A, D, hz & rz);
    }
  }
  ToAffine(A, rx, ry);
  ry = mont::CNeg(ry, ~odd, kP);
  secure_wipe(&A, sizeof A);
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
  Fe r = mont::Mul(am, b, kN);
  secure_wipe(&am, sizeof am);
  return r;
}

}  // namespace quorv::ecc
