// scalar_mul.cc - the three scalar multiplications of the curve code:
//
//   CombTimesG     k*G, fixed-base comb over g_comb_table (Lim-Lee, HAC
//                  14.117 with 6 teeth 32 bits apart and two sub-tables 16
//                  bits apart): 16 doublings and at most 32 mixed additions.
//   KTimesPoint    k*P, left-to-right double-and-add over the non-adjacent
//                  form of k (HAC 14.7 / Solinas): one doubling per digit and
//                  on average one addition per three digits.
//   JointMultiply  u1*G + u2*Q in one pass, Shamir's trick over the joint
//                  sparse form of (u1, u2) (Solinas, "Low-weight binary
//                  representations for pairs of integers", 2001): at most 193
//                  doublings and about 96 additions.
//
// All three accumulate in Jacobian coordinates and invert once, at the end.
// Timing contract: none of them is constant time. The sequence of doublings
// and additions depends on the bits of the scalar, and so does the running
// time. They are used as the library's algorithms prescribe (signing,
// key generation and ECDH included); the secret scalars are wiped after use.
#include <cstring>

#include "ecc/ecc_internal.h"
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

// Bit j of every digit w of k, gathered as bit w of the result.
inline unsigned CombIndex(const BigNum& k, int bit) {
  unsigned idx = 0;
  for (int w = 0; w < k.ndigits && w < 6; ++w) idx |= ((k.digits[w] >> bit) & 1u) << w;
  return idx;
}

}  // namespace

// CombTimesG - for j = 0..15: A = 2A, then add entry (bits 15-j of the
// digits) and entry 64 + (bits 31-j of the digits).
void CombTimesG(const BigNum& k, EccPoint& r) {
  JacPoint A;
  JacSetInfinity(A);
  for (int j = 0; j < 16; ++j) {
    JacDouble(A, A);
    const unsigned lo = CombIndex(k, 15 - j);
    const unsigned hi = CombIndex(k, 31 - j);
    if (lo != 0) JacAddAffine(A, g_comb_table[lo], A);
    if (hi != 0) JacAddAffine(A, g_comb_table[64 + hi], A);
  }
  if (BigIsZero(A.Z)) {
    r.infinity = 1;
  } else {
    JacToAffine(A, r);
  }
  secure_wipe(&A, sizeof A);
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

bool KTimesPointBig(const BigNum& k, const EccPoint& P, EccPoint& R) {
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
extern "C" QUORV_API int KTimesPoint(const uint32_t* k, const int32_t* ndigits,
                                     const EccPointWords* P, int p_bits, EccPointWords* R,
                                     int r_bits) {
  (void)p_bits;
  (void)r_bits;
  if (!k || !ndigits || !P || !P->x || !P->y || !R || !R->x || !R->y) return 0;
  const int32_t nd = *ndigits;
  if (nd < 0 || nd > 6) return 0;
  EnsureInit();
  EccPoint pt;
  PointFromWords(P->x, P->y, pt);
  BigNum kb{};
  for (int i = 0; i < nd; ++i) kb.digits[i] = k[i];
  kb.ndigits = nd;
  EccPoint res{};
  const bool ok = KTimesPointBig(kb, pt, res);
  BigWipe(kb);
  if (!ok) return 0;
  PointToWords(res, R->x, R->y);
  quorv::secure_wipe(&res, sizeof res);
  return 1;
}
