// SPDX-License-Identifier: BSD-3-Clause
// scalar_mul.cc - the multiplication of signature verification, u1*G +
// u2*Q on public values (variable time), and the exported KTimesPoint,
// which hands a secret scalar to the constant-time window method of
// scalar_mul_ct.cc.
#include <cstring>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/g_table.h"
#include "ecc/limbs.h"
#include "ecc/point_mont.h"
#include "base/ct.h"
#include "base/secure.h"

namespace quorv::ecc {

namespace {

using mont::kP;

// MAdd_var - P + Q for public points, every case: P at infinity, P = Q
// (doubled), P = -Q (the formula gives Z = 0).
// a is the curve coefficient of the curve the points are on. Out of line:
// one copy for every caller.
[[gnu::noinline]] pm::Jac MAdd_var(const pm::Jac& P, const pm::Aff& Q, const Fe& a) {
  if (mont::IsZero(P.Z) != 0) return pm::Jac{Q.x, Q.y, kP.one};
  uint64_t hz, rz;
  const pm::Jac r = pm::MAdd(P, Q, hz, rz);
  if (hz != 0 && rz != 0) return pm::DblN(P, 1, a);
  return r;
}

// The odd multiples G, 3G, ..., 127G (g_table.h) in Montgomery form, built
// at compile time.
constexpr std::array<pm::Aff, 64> MakeGTable() {
  std::array<pm::Aff, 64> t{};
  for (size_t i = 0; i < 64; ++i) {
    const GRow& g = kGOddMultiples[i];
    t[i] = pm::Aff{mont::ConstToMont(Fe{g[0], g[1], g[2]}, kP),
                   mont::ConstToMont(Fe{g[3], g[4], g[5]}, kP)};
  }
  return t;
}
alignas(64) constexpr std::array<pm::Aff, 64> kGTable = MakeGTable();

// Wnaf_var - the width-w NAF of the public k (below 2^192 - 2^w), least
// significant digit first: every non-zero digit odd, |d| < 2^(w-1), at
// least w - 1 zeros after each (HMV, Guide to ECC, Algorithm 3.35).
// Returns the number of digits.
int Wnaf_var(const Fe& kin, int w, std::span<int8_t, kMaxRecoded> out) {
  uint64_t k[3] = {kin[0], kin[1], kin[2]};
  const uint64_t mask = (uint64_t{1} << w) - 1, half = uint64_t{1} << (w - 1);
  int n = 0;
  while (!limbs::IsZero3(k) && n < kMaxRecoded) {
    int d = 0;
    if (k[0] & 1u) {
      const uint64_t m = k[0] & mask;
      if (m >= half) {
        d = static_cast<int>(m) - static_cast<int>(mask + 1);
        const uint64_t add[3] = {static_cast<uint64_t>(-d), 0, 0};
        limbs::Add3(k, add, k);
      } else {
        d = static_cast<int>(m);
        const uint64_t sub[3] = {m, 0, 0};
        limbs::Sub3(k, sub, k);
      }
    }
    out[static_cast<size_t>(n++)] = static_cast<int8_t>(d);
    limbs::Shr3(k);
  }
  return n;
}

// AddDigit_var - A + d P for a non-zero odd digit d, P's odd multiples in
// t, on the curve of coefficient a; (u2, u3) maps the entry onto that
// curve first when given.
template <size_t N>
inline pm::Jac AddDigit_var(const pm::Jac& A, const std::array<pm::Aff, N>& t, int d,
                            const Fe& a, const Fe* u2 = nullptr, const Fe* u3 = nullptr) {
  static_assert((N & (N - 1)) == 0);
  pm::Aff e = t[static_cast<size_t>((d < 0 ? -d : d) >> 1) & (N - 1)];  // |d| < 2N
  if (u2 != nullptr) e = pm::Aff{pm::MulCall(e.x, *u2), pm::MulCall(e.y, *u3)};
  if (d < 0) e.y = mont::Neg(e.y, kP);
  return MAdd_var(A, e, a);
}

}  // namespace

// JointXMatches_var - SEC 1 4.1.4 steps 5 to 7 for public u1, u2 and Q
// (variable time): A = u1 G + u2 Q by one pass of doublings over the
// interleaved width-8 NAF of u1 (fixed table of G, g_table.h) and width-5
// NAF of u2 (odd multiples of Q, on an isomorphic curve: no inversion),
// about 192 doublings and 56 additions (HMV, Algorithm 3.51). Every case
// of the additions is handled (MAdd_var), so Q may be any point of the
// curve, G and -G included. Then step 7 without an inversion: x of A is X
// / Z^2, below p < 2n, so x mod n = r (r in [1, n-1]) exactly when X = r
// Z^2, or r + n < p and X = (r + n) Z^2 (mod p). The point at infinity (Z
// = 0) has no x and matches no r.
bool JointXMatches_var(const Fe& u1, const Fe& u2, const Fe& qx, const Fe& qy, const Fe& r) {
  std::array<int8_t, kMaxRecoded> ng, nq;
  const int lg = Wnaf_var(u1, 8, std::span<int8_t, kMaxRecoded>(ng));
  const int lq = Wnaf_var(u2, 5, std::span<int8_t, kMaxRecoded>(nq));
  // Q's table lives on the isomorphic curve (x u^2, y u^3) of coefficient
  // a u^4, where it needs no inversion (OddMultiplesIso_var); the entries of
  // G are mapped onto it as they are added, and the sum back by Z u.
  std::array<pm::Aff, 8> tq;
  Fe u, a_iso;
  pm::OddMultiplesIso_var(pm::AffOf(qx, qy), tq, u, a_iso);
  const Fe uu = pm::SqrCall(u), uuu = pm::MulCall(uu, u);
  // The doublings owed since the last addition run as one DblN before the
  // next one (none while A is the point at infinity): the last doubling of
  // each run skips the W it would carry.
  pm::Jac A{kP.one, kP.one, Fe{0, 0, 0}};
  bool inf = true;
  int owed = 0;
  for (int i = (lg > lq ? lg : lq) - 1; i >= 0; --i) {
    if (!inf) ++owed;
    const int dg = i < lg ? ng[static_cast<size_t>(i)] : 0;
    const int dq = i < lq ? nq[static_cast<size_t>(i)] : 0;
    if ((dg | dq) == 0) continue;
    if (owed != 0) A = pm::DblN(A, owed, a_iso);
    owed = 0;
    if (dg != 0) {
      A = AddDigit_var(A, kGTable, dg, a_iso, &uu, &uuu);
      inf = mont::IsZero(A.Z) != 0;
    }
    if (dq != 0) {
      A = AddDigit_var(A, tq, dq, a_iso);
      inf = mont::IsZero(A.Z) != 0;
    }
  }
  if (owed != 0) A = pm::DblN(A, owed, a_iso);
  if (mont::IsZero(A.Z) != 0) return false;
  A.Z = pm::MulCall(A.Z, u);  // back to the curve
  const Fe zz = pm::SqrCall(A.Z);
  if (mont::Eq(pm::MulCall(mont::ToMont(r, kP), zz), A.X) != 0) return true;
  Fe rn;
  const uint8_t carry = limbs::Add3(r.data(), mont::kN.m.data(), rn.data());
  if (carry != 0 || mont::Lt(rn, kP.m) == 0) return false;
  return mont::Eq(pm::MulCall(mont::ToMont(rn, kP), zz), A.X) != 0;
}

}  // namespace quorv::ecc

// ---- exported ----

using namespace quorv::ecc;

// KTimesPoint - a digit count outside 0..6 is refused like a scalar not
// below n, and so is a point that is not on the curve (or has a coordinate
// not below p): R is then untouched. P given as the point at infinity
// (both arrays zero) gives the point at infinity. The scalar is secret (an
// ECDH key): its range test is the one bit of it that the result makes
// public; the point is public.
extern "C" QUORV_API int KTimesPoint(const uint32_t* k, const int32_t* ndigits,
                                     const EccPointWords* P, int p_bits, EccPointWords* R,
                                     int r_bits) {
  (void)p_bits;
  (void)r_bits;
  if (!k || !ndigits || !P || !P->x || !P->y || !R || !R->x || !R->y) return 0;
  const int32_t nd = *ndigits;
  if (nd < 0 || nd > 6) return 0;
  uint32_t kd[6] = {};
  for (int i = 0; i < nd; ++i) kd[i] = k[i];
  Fe kk = mont::FromDigits(kd);
  quorv::secure_wipe(kd, sizeof kd);
  uint64_t in_range = mont::Lt(kk, mont::kN.m) & 1u;
  quorv::ct::mark_public(&in_range, sizeof in_range);
  const Fe px = mont::FromDigits(P->x), py = mont::FromDigits(P->y);
  int rc = 0;
  if (in_range == 0) {
    rc = 0;
  } else if ((mont::IsZero(px) & mont::IsZero(py)) != 0) {
    for (int i = 0; i < 6; ++i) R->x[i] = R->y[i] = 0;
    rc = 1;
  } else if (PointOnCurve(px, py)) {
    Fe rx, ry;
    KTimesPointCt(kk, px, py, rx, ry);
    mont::ToDigits(rx, R->x);
    mont::ToDigits(ry, R->y);
    quorv::secure_wipe(&rx, sizeof rx);
    quorv::secure_wipe(&ry, sizeof ry);
    rc = 1;
  }
  quorv::secure_wipe(&kk, sizeof kk);
  return rc;
}
