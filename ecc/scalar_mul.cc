// SPDX-License-Identifier: BSD-3-Clause
// scalar_mul.cc - the scalar multiplications of the curve code:
//
//   CombTimesG     k*G by the constant-time fixed-base method of
//                  scalar_mul_ct.cc (BaseTimesGCt: 6-bit signed windows
//                  over a compile-time table of every window's odd
//                  multiples of G; 31 mixed additions, no doubling).
//   KTimesPoint    k*P: for a point on the curve the constant-time window
//                  method of scalar_mul_ct.cc; for any other point the
//                  left-to-right double-and-add over the non-adjacent form
//                  of k (HAC 14.7 / Solinas, KTimesPointNaf_var), whose
//                  results it keeps.
//   JointMultiply  u1*G + u2*Q in one pass, Shamir's trick over the joint
//                  sparse form of (u1, u2) (Solinas, "Low-weight binary
//                  representations for pairs of integers", 2001): at most 193
//                  doublings and about 96 additions.
//
// Timing contract: JointMultiply (verification: public scalars and points)
// and KTimesPointNaf_var are variable time; the multiplications by secret
// scalars are not done here but in scalar_mul_ct.cc.
#include <cstring>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/g_table.h"
#include "ecc/limbs.h"
#include "ecc/point_mont.h"
#include "base/ct.h"
#include "base/secure.h"

namespace quorv::ecc {

std::array<EccPoint, 8> g_verify_table;

namespace {

// NAF automaton. Index: state + 2 * (next bit) + (current bit), state 0 or
// 4 (carry pending). Digit codes: 0 = 0, 1 = +1, 3 = -1.
constexpr std::array<uint8_t, 8> kNafNextState = {0, 0, 0, 4, 0, 4, 4, 4};
constexpr std::array<uint8_t, 8> kNafDigitCode = {0, 1, 0, 3, 1, 0, 3, 0};
static_assert(kNafNextState.size() == 8 && kNafDigitCode.size() == 8);

// JSF column code: 3 f(e1) + f(e2), f(0) = 0, f(+1) = 1, f(-1) = 2; code m
// >= 1 selects entry m - 1 of g_verify_table.
constexpr std::array<int8_t, 3> kJsfF = {2, 0, 1};  // indexed by e + 1
static_assert(kJsfF.size() == 3);

}  // namespace

// CombTimesG - k*G for a BigNum scalar (at most 6 digits) by the
// constant-time fixed-base method of BaseTimesGCt, its result as a
// normalised EccPoint.
void CombTimesG(const BigNum& k, EccPoint& r) {
  uint32_t d[6] = {};
  for (int i = 0; i < k.ndigits && i < 6; ++i) d[i] = k.digits[i];
  const mont::Fe kk = mont::FromDigits(d);
  mont::Fe x, y;
  BaseTimesGCt(kk, x, y);
  // x = y = 0 only for the point at infinity (no point of the curve has
  // y = 0).
  if ((mont::IsZero(x) & mont::IsZero(y)) != 0) {
    r.infinity = 1;
  } else {
    limbs::Store3(x.data(), r.x);
    limbs::Store3(y.data(), r.y);
    r.infinity = 0;
  }
  secure_wipe(d, sizeof d);
}

int NafRecode(const uint32_t* k, int ndigits, std::span<int8_t, kMaxRecoded> out) {
  if (ndigits < 0) ndigits = 0;
  if (ndigits > kMaxDigits) ndigits = kMaxDigits;
  unsigned state = 0;
  int top = 0;
  int pos = 0;
  for (int w = 0; w < ndigits; ++w) {
    for (int i = 0; i < 32; ++i) {
      const unsigned cur = (k[w] >> i) & 1u;
      unsigned next;
      if (i < 31) {
        next = (k[w] >> (i + 1)) & 1u;
      } else {
        next = (w + 1 < ndigits) ? (k[w + 1] & 1u) : 0u;
      }
      const unsigned idx = state + 2 * next + cur;
      const uint8_t code = kNafDigitCode[idx];
      state = kNafNextState[idx];
      out[pos] = code == 1 ? int8_t{1} : code == 3 ? int8_t{-1} : int8_t{0};
      if (code != 0) top = pos + 1;
      ++pos;
    }
  }
  out[pos] = state == 4 ? int8_t{1} : int8_t{0};
  if (state == 4) top = pos + 1;
  return top;
}

bool KTimesPointNaf_var(const BigNum& k, const EccPoint& P, EccPoint& R) {
  if (BigCmp(k, g_curve.n) >= 0) return false;
  if (BigIsZero(k) || P.infinity == 1) {
    R.infinity = 1;
    return true;
  }
  std::array<int8_t, kMaxRecoded> naf;
  const int len = NafRecode(k.digits, k.ndigits, std::span<int8_t, kMaxRecoded>(naf));
  EccPoint neg = P;
  FpMinusBig(P.y, g_curve.p, neg.y);
  JacPoint A;
  JacSetInfinity(A);
  for (int i = len - 1; i >= 0; --i) {
    JacDouble(A, A);
    if (naf[i] == 1) {
      JacAddAffine(A, P, A);
    } else if (naf[i] == -1) {
      JacAddAffine(A, neg, A);
    }
  }
  if (BigIsZero(A.Z)) {
    R.infinity = 1;
  } else {
    JacToAffine(A, R);
  }
  secure_wipe(naf.data(), naf.size());
  secure_wipe(&A, sizeof A);
  return true;
}

namespace {

// JsfDigit - the JSF digit for l (this scalar) given l_other.
inline int JsfDigit(unsigned l, unsigned l_other) {
  if ((l & 1u) == 0) return 0;
  int e = (l & 3u) == 1 ? 1 : -1;
  if ((l == 3 || l == 5) && (l_other & 3u) == 2) e = -e;
  return e;
}

}  // namespace

// JsfRecode - Solinas' joint sparse form, least significant column first,
// on working copies in three 64-bit limbs (the scalars are below n).
int JsfRecode(const BigNum& u1in, const BigNum& u2in, std::span<uint8_t, kMaxRecoded> codes) {
  uint64_t u1[3], u2[3];
  limbs::Load3(u1in, u1);
  limbs::Load3(u2in, u2);
  int d1 = 0, d2 = 0;
  int n = 0;
  while ((!limbs::IsZero3(u1) || !limbs::IsZero3(u2) || d1 != 0 || d2 != 0) && n < kMaxRecoded) {
    const unsigned l1 = (static_cast<unsigned>(u1[0] & 7u) + static_cast<unsigned>(d1)) & 7u;
    const unsigned l2 = (static_cast<unsigned>(u2[0] & 7u) + static_cast<unsigned>(d2)) & 7u;
    const int e1 = JsfDigit(l1, l2);
    const int e2 = JsfDigit(l2, l1);
    codes[n++] = static_cast<uint8_t>(3 * kJsfF[e1 + 1] + kJsfF[e2 + 1]);
    if (2 * d1 == 1 + e1) d1 = 1 - d1;
    if (2 * d2 == 1 + e2) d2 = 1 - d2;
    limbs::Shr3(u1);
    limbs::Shr3(u2);
  }
  return n;
}

namespace {

using mont::Fe;
using mont::kP;

inline constexpr Fe kGxM = mont::ConstToMont(
    {0x2C836DC6E4106640ull, 0x51236DE65E4D4B48ull, 0x4AD5F7048DE709ADull}, kP);
inline constexpr Fe kGyM = mont::ConstToMont(
    {0x14B5270432DB27D2ull, 0xAE24817A4CA3A1B0ull, 0x02BB3A02D4AAADACull}, kP);

// MAdd_var - P + Q for public points, every case: P at infinity, P = Q
// (doubled), P = -Q (the formula gives Z = 0).
// a is the curve coefficient of the curve the points are on. Out of line:
// one copy for every caller.
[[gnu::noinline]] pm::Jac MAdd_var(const pm::Jac& P, const pm::Aff& Q, const Fe& a = pm::kAm) {
  if (mont::IsZero(P.Z) != 0) return pm::Jac{Q.x, Q.y, kP.one};
  uint64_t hz, rz;
  const pm::Jac r = pm::MAdd(P, Q, hz, rz);
  if (hz != 0 && rz != 0) return pm::DblN(P, 1, a);
  return r;
}

[[gnu::noinline]] void StoreAff(const pm::Aff& a, EccPoint& r) {
  limbs::Store3(mont::FromMont(a.x, kP).data(), r.x);
  limbs::Store3(mont::FromMont(a.y, kP).data(), r.y);
  r.infinity = 0;
}

}  // namespace

// JointMultiplyJac_var - u1 G + u2 Q (Jacobian, Montgomery form; Z = 0 for
// the point at infinity) by the JSF pass of JointMultiply, for public u1,
// u2 and Q (variable time). The sums Q + G and Q - G of the table share
// one inversion, of x_Q - x_G. Doublings carry a Z^4 between additions.
// Rewrites g_verify_table.
pm::Jac JointMultiplyJac_var(const BigNum& u1, const BigNum& u2, const EccPoint& Q) {
  using pm::Aff;
  using pm::Jac;
  const Aff q = pm::AffOf(Q);
  const Fe& qx = q.x;
  const Fe& qy = q.y;
  // Q + G and Q - G: lambda = (y_Q -+ y_G) / (x_Q - x_G), x = lambda^2 - x_Q
  // - x_G, y = lambda (x_G - x) -+ y_G.
  const Fe inv = mont::Inv(pm::Sub(qx, kGxM), kP);
  const Fe lp = pm::MulCall(pm::Sub(qy, kGyM), inv);
  const Fe xp = pm::Sub(pm::Sub(pm::SqrCall(lp), qx), kGxM);
  const Fe yp = pm::Sub(pm::MulCall(lp, pm::Sub(kGxM, xp)), kGyM);
  const Fe lm = pm::MulCall(pm::Add(qy, kGyM), inv);
  const Fe xm = pm::Sub(pm::Sub(pm::SqrCall(lm), qx), kGxM);
  const Fe ym = pm::Add(pm::MulCall(lm, pm::Sub(kGxM, xm)), kGyM);
  const std::array<Aff, 8> t = {Aff{qx, qy},
                                Aff{qx, mont::Neg(qy, kP)},
                                Aff{kGxM, kGyM},
                                Aff{xp, yp},
                                Aff{xm, mont::Neg(ym, kP)},
                                Aff{kGxM, mont::Neg(kGyM, kP)},
                                Aff{xm, ym},
                                Aff{xp, mont::Neg(yp, kP)}};
  for (size_t i = 0; i < 8; ++i) StoreAff(t[i], g_verify_table[i]);

  std::array<uint8_t, kMaxRecoded> codes;
  const int n = JsfRecode(u1, u2, std::span<uint8_t, kMaxRecoded>(codes));
  // The doublings owed since the last addition run as one DblN before the
  // next one (none while A is the point at infinity).
  Jac A{kP.one, kP.one, Fe{0, 0, 0}};
  bool inf = true;
  int owed = 0;
  for (int i = n - 1; i >= 0; --i) {
    if (!inf) ++owed;
    const unsigned c = codes[static_cast<size_t>(i)];
    if (c != 0) {
      if (owed != 0) A = pm::DblN(A, owed);
      owed = 0;
      A = MAdd_var(A, t[c - 1u]);
      inf = mont::IsZero(A.Z) != 0;
    }
  }
  if (owed != 0) A = pm::DblN(A, owed);
  return A;
}

namespace {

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
int Wnaf_var(const BigNum& kin, int w, std::span<int8_t, kMaxRecoded> out) {
  uint64_t k[3];
  limbs::Load3(kin, k);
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
// about 192 doublings and 56 additions (HMV, Algorithm 3.51). Then step 7 without an inversion: x of A
// is X / Z^2, below p < 2n, so x mod n = r (r in [1, n-1]) exactly when
// X = r Z^2, or r + n < p and X = (r + n) Z^2 (mod p). The point at
// infinity (Z = 0) gives x = 0, which matches no r. Accepts and rejects
// exactly as the x of JointMultiply reduced modulo n would.
bool JointXMatches_var(const BigNum& u1, const BigNum& u2, const EccPoint& Q, const BigNum& r) {
  std::array<int8_t, kMaxRecoded> ng, nq;
  const int lg = Wnaf_var(u1, 8, std::span<int8_t, kMaxRecoded>(ng));
  const int lq = Wnaf_var(u2, 5, std::span<int8_t, kMaxRecoded>(nq));
  // Q's table lives on the isomorphic curve (x u^2, y u^3) of coefficient
  // a u^4, where it needs no inversion (OddMultiplesIso_var); the entries of
  // G are mapped onto it as they are added, and the sum back by Z u.
  std::array<pm::Aff, 8> tq;
  Fe u, a_iso;
  pm::OddMultiplesIso_var(pm::AffOf(Q), tq, u, a_iso);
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
  Fe rr;
  limbs::Load3(r, rr.data());
  if (mont::Eq(pm::MulCall(mont::ToMont(rr, kP), zz), A.X) != 0) return true;
  Fe rn;
  const uint8_t carry = limbs::Add3(rr.data(), mont::kN.m.data(), rn.data());
  if (carry != 0 || mont::Lt(rn, kP.m) == 0) return false;
  return mont::Eq(pm::MulCall(mont::ToMont(rn, kP), zz), A.X) != 0;
}

BigNum JointMultiply(const BigNum& u1, const BigNum& u2, const EccPoint& Q) {
  const pm::Jac A = JointMultiplyJac_var(u1, u2, Q);
  // x = X / Z^2; the point at infinity (Z = 0, whose inverse is 0) gives 0.
  const Fe zi = mont::Inv(A.Z, kP);
  const Fe x = mont::FromMont(pm::MulCall(A.X, pm::SqrCall(zi)), kP);
  BigNum r{};
  limbs::Store3(x.data(), r);
  return r;
}

}  // namespace quorv::ecc

// ---- exported ----

using namespace quorv::ecc;

// KTimesPoint - a digit count outside 0..6 is refused like a scalar not
// below n; P given as the point at infinity gives the point at infinity.
// The scalar is secret (an ECDH key): its range test is the one bit of it
// that the result makes public, and a point on the curve (the case of every
// caller) takes the constant-time path. A point off the curve keeps the
// results of the NAF method exactly.
extern "C" QUORV_API int KTimesPoint(const uint32_t* k, const int32_t* ndigits,
                                     const EccPointWords* P, int p_bits, EccPointWords* R,
                                     int r_bits) {
  (void)p_bits;
  (void)r_bits;
  if (!k || !ndigits || !P || !P->x || !P->y || !R || !R->x || !R->y) return 0;
  const int32_t nd = *ndigits;
  if (nd < 0 || nd > 6) return 0;
  EnsureInit();
  uint32_t kd[6] = {};
  for (int i = 0; i < nd; ++i) kd[i] = k[i];
  mont::Fe kk = mont::FromDigits(kd);
  uint64_t in_range = mont::Lt(kk, mont::kN.m) & 1u;
  quorv::ct::mark_public(&in_range, sizeof in_range);
  int rc = 0;
  EccPoint pt;
  PointFromWords(P->x, P->y, pt);
  if (in_range == 0) {
    rc = 0;
  } else if (pt.infinity == 1) {
    for (int i = 0; i < 6; ++i) R->x[i] = R->y[i] = 0;
    rc = 1;
  } else if (PointOnCurve(pt)) {
    mont::Fe px, py, rx, ry;
    limbs::Load3(pt.x, px.data());
    limbs::Load3(pt.y, py.data());
    KTimesPointCt(kk, px, py, rx, ry);
    mont::ToDigits(rx, R->x);
    mont::ToDigits(ry, R->y);
    quorv::secure_wipe(&rx, sizeof rx);
    quorv::secure_wipe(&ry, sizeof ry);
    rc = 1;
  } else {
    BigNum kb{};
    for (int i = 0; i < nd; ++i) kb.digits[i] = k[i];
    kb.ndigits = nd;
    EccPoint res{};
    if (KTimesPointNaf_var(kb, pt, res)) {
      PointToWords(res, R->x, R->y);
      rc = 1;
    }
    BigWipe(kb);
    quorv::secure_wipe(&res, sizeof res);
  }
  quorv::secure_wipe(kd, sizeof kd);
  quorv::secure_wipe(&kk, sizeof kk);
  return rc;
}
