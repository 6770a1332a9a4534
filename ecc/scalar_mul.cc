// scalar_mul.cc - the scalar multiplications of the curve code:
//
//   CombTimesG     k*G, fixed-base comb over g_comb_table (Lim-Lee, HAC
//                  14.117 with 6 teeth 32 bits apart and two sub-tables 16
//                  bits apart): 16 doublings and 32 mixed additions. It runs
//                  the constant-time comb of scalar_mul_ct.cc.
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
#include "ecc/limbs.h"
#include "host/ct.h"
#include "host/secure.h"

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

// CombTimesG - the comb of CombTimesGCt on a BigNum scalar (at most 6
// digits), its result as a normalised EccPoint.
void CombTimesG(const BigNum& k, EccPoint& r) {
  uint32_t d[6] = {};
  for (int i = 0; i < k.ndigits && i < 6; ++i) d[i] = k.digits[i];
  const mont::Fe kk = mont::FromDigits(d);
  mont::Fe x, y;
  CombTimesGCt(kk, x, y);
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

// Low three bits of a working copy (digits beyond ndigits read as zero).
inline unsigned Low3(const BigNum& u) { return u.ndigits > 0 ? (u.digits[0] & 7u) : 0u; }

inline void Halve(BigNum& u) {
  if (u.ndigits <= 0) return;
  ShiftRightBits(u.digits, 1, u.ndigits);
  BigNormalize(u);
}

// JsfDigit - the JSF digit for l (this scalar) given l_other.
inline int JsfDigit(unsigned l, unsigned l_other) {
  if ((l & 1u) == 0) return 0;
  int e = (l & 3u) == 1 ? 1 : -1;
  if ((l == 3 || l == 5) && (l_other & 3u) == 2) e = -e;
  return e;
}

}  // namespace

// JsfRecode - Solinas' joint sparse form, least significant column first.
int JsfRecode(const BigNum& u1in, const BigNum& u2in, std::span<uint8_t, kMaxRecoded> codes) {
  BigNum u1 = u1in, u2 = u2in;
  BigNormalize(u1);
  BigNormalize(u2);
  int d1 = 0, d2 = 0;
  int n = 0;
  while ((!BigIsZero(u1) || !BigIsZero(u2) || d1 != 0 || d2 != 0) && n < kMaxRecoded) {
    const unsigned l1 = (Low3(u1) + static_cast<unsigned>(d1)) & 7u;
    const unsigned l2 = (Low3(u2) + static_cast<unsigned>(d2)) & 7u;
    const int e1 = JsfDigit(l1, l2);
    const int e2 = JsfDigit(l2, l1);
    codes[n++] = static_cast<uint8_t>(3 * kJsfF[e1 + 1] + kJsfF[e2 + 1]);
    if (2 * d1 == 1 + e1) d1 = 1 - d1;
    if (2 * d2 == 1 + e2) d2 = 1 - d2;
    Halve(u1);
    Halve(u2);
  }
  return n;
}

BigNum JointMultiply(const BigNum& u1, const BigNum& u2, const EccPoint& Q) {
  const BigNum& p = g_curve.p;
  std::memset(g_verify_table.data(), 0, sizeof g_verify_table);
  auto& t = g_verify_table;
  t[2] = g_curve.G;
  t[0] = Q;
  t[5] = g_curve.G;
  FpMinusBig(g_curve.G.y, p, t[5].y);
  t[1] = Q;
  FpMinusBig(Q.y, p, t[1].y);
  PointAddG(Q, t[3]);
  t[7] = t[3];
  FpMinusBig(t[3].y, p, t[7].y);
  PointAddG(t[1], t[4]);
  t[6] = t[4];
  FpMinusBig(t[4].y, p, t[6].y);

  std::array<uint8_t, kMaxRecoded> codes;
  const int n = JsfRecode(u1, u2, std::span<uint8_t, kMaxRecoded>(codes));
  JacPoint A;
  JacSetInfinity(A);
  for (int i = n - 1; i >= 0; --i) {
    JacDouble(A, A);
    if (codes[i] != 0) JacAddAffine(A, t[codes[i] - 1u], A);
  }
  // JacToAffine's steps without the Z test: for the point at infinity Z and
  // X are 0, ModInverse(0) is p and the x returned is 0.
  BigNum zi, zi2, x;
  ModInverse(A.Z, p, zi);
  g_mod_mul(zi, zi, p, zi2);
  g_mod_mul(A.X, zi2, p, x);
  return x;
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
