// SPDX-License-Identifier: BSD-3-Clause
// point_mont.h - point formulas of the curve over the Montgomery field of
// field.h, shared by the constant-time multiplications (scalar_mul_ct.cc)
// and the public one of verification (scalar_mul.cc). The formulas take
// no branch; where a caller must rule out an exceptional case, the comment
// says which, and the _var routines may be used on public points only.
#pragma once

#include <array>
#include <cstdint>

#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/limbs.h"
#include "base/secure.h"

namespace quorv::ecc::pm {

using mont::Fe;
using mont::kN;
using mont::kP;

// Points in Montgomery form: Jacobian (X/Z^2, Y/Z^3; Z = 0 is the point at
// infinity) and affine.
struct Jac {
  Fe X, Y, Z;
};
struct Aff {
  Fe x, y;
};

// a of the curve in Montgomery form.
inline constexpr Fe kAm = mont::ConstToMont(
    {0xF0ADA1AA5DF91985ull, 0x9FE6A814FE48AAA6ull, 0xBB8E5E8FBC115E13ull}, kP);

// AffOf - an affine point (normal-form coordinates below p) in Montgomery
// form.
inline Aff AffOf(const Fe& x, const Fe& y) { return Aff{mont::ToMont(x, kP), mont::ToMont(y, kP)}; }

inline Fe Add(const Fe& a, const Fe& b) { return mont::Add(a, b, kP); }
inline Fe Sub(const Fe& a, const Fe& b) { return mont::Sub(a, b, kP); }
inline Fe Mul(const Fe& a, const Fe& b) { return mont::Mul(a, b, kP); }
inline Fe Sqr(const Fe& a) { return mont::Sqr(a, kP); }
// MulCall, SqrCall - the out-of-line product (field.h), for code that runs a
// handful of times per call; Mul and Sqr are for the point formulas.
inline Fe MulCall(const Fe& a, const Fe& b) { return mont::MulCall(a, b, kP); }
inline Fe SqrCall(const Fe& a) { return mont::MulCall(a, a, kP); }

// Doubling, general a (IEEE 1363 A.10.4):
//   M = 3 X^2 + a Z^4,  Z' = 2 Y Z,  S = 4 X Y^2,
//   X' = M^2 - 2 S,  Y' = M (S - X') - 8 Y^4.
// No exceptional case on this curve: Z = 0 gives Z' = 0 (the point at
// infinity stays it), and no finite point has Y = 0 (that would be a point
// of order 2, and the group order n is odd). The curve coefficient a may
// be given: a u^4 for the isomorphic curve (x u^2, y u^3) of the tables of
// OddMultiplesIso_var (the formulas of addition do not involve a).
//
// Repeated doublings in modified Jacobian coordinates (Cohen, Miyaji and
// Ono, "Efficient elliptic curve exponentiation using mixed coordinates",
// ASIACRYPT 1998): W = a Z^4 is carried along, and a doubling updates it
// as W' = a (2 Y Z)^4 = 16 Y^4 W, one product instead of two squarings and
// a product; the last doubling of a run skips W'. DblCore - one doubling
// given W, returning W' when next_w (a public choice of the caller).
// Cost: 4M + 4S, plus 1M for W'.
[[gnu::always_inline]] inline Jac DblCore(const Jac& P, Fe& w, bool next_w) {
  const Fe xx = Sqr(P.X);
  Fe m = Add(Add(xx, xx), xx);
  m = Add(m, w);
  const Fe yz = Mul(P.Y, P.Z);
  const Fe yy = Sqr(P.Y);
  Fe s = Mul(P.X, yy);
  s = Add(s, s);
  s = Add(s, s);
  Jac r;
  r.Z = Add(yz, yz);
  r.X = Sub(Sqr(m), Add(s, s));
  Fe t = Sqr(yy);
  t = Add(t, t);
  t = Add(t, t);
  t = Add(t, t);  // 8 Y^4
  r.Y = Sub(Mul(m, Sub(s, r.X)), t);
  if (next_w) {
    const Fe tw = Mul(t, w);
    w = Add(tw, tw);  // 16 Y^4 a Z^4
  }
  return r;
}

// DblStep - one doubling (DblCore) as one out-of-line copy. A call per
// doubling costs less than the formulas inlined into a loop, where the
// loop-carried point and W crowd the registers and spill.
QUORV_ECC_OUTLINE inline Jac DblStep(const Jac& P, Fe& w, bool next_w) {
  return DblCore(P, w, next_w);
}
// DblN - 2^n P for n >= 1 (public), on the curve of coefficient a: W = a
// Z^4 from Z (two squarings and a product, by one copy of the product in a
// rolled loop), then n doublings carrying W, the last one without W'. One
// out-of-line copy serves every caller: verification, ECDH, key generation
// and signing. Cost: 3M + n (4M + 4S) + (n - 1) M.
QUORV_ECC_OUTLINE inline Jac DblN(const Jac& P, int n, const Fe& a = kAm) {
  Fe w = P.Z;
#pragma GCC unroll 1
  for (int i = 0; i < 3; ++i) w = Mul(w, i < 2 ? w : a);  // Z^2, Z^4, a Z^4
  Jac r = P;
#pragma GCC unroll 1
  for (int i = 0; i < n; ++i) r = DblStep(r, w, i + 1 < n);
  secure_wipe(&w, sizeof w);
  return r;
}
// Dbl - 2P (formulas, exceptional cases and cost in the block above).
inline Jac Dbl(const Jac& P, const Fe& a = kAm) { return DblN(P, 1, a); }

// MAdd - P + Q for a Jacobian P and an affine Q (Z_Q = 1):
//   U = x_Q Z^2,  S = y_Q Z^3,  H = U - X,  R = S - Y,
//   Z' = Z H,  X' = R^2 - H^3 - 2 X H^2,  Y' = R (X H^2 - X') - Y H^3.
// The formula is right whenever P and Q are finite and P != +-Q; P = -Q
// (H = 0, R != 0) gives Z' = 0, the point at infinity, as it should. The
// masks h_zero and r_zero (H = 0, R = 0) let the caller detect P = Q.
// Cost: 8M + 3S. One out-of-line copy (no cloned variant) serves every
// caller; a call costs little beside the eleven products.
QUORV_ECC_OUTLINE inline Jac MAdd(const Jac& P, const Aff& Q, uint64_t& h_zero,
                                                uint64_t& r_zero, Fe* h_out = nullptr) {
  const Fe zz = Sqr(P.Z);
  const Fe u = Mul(Q.x, zz);
  const Fe s = Mul(Q.y, Mul(P.Z, zz));
  const Fe h = Sub(u, P.X);
  const Fe rr = Sub(s, P.Y);
  h_zero = mont::IsZero(h);
  r_zero = mont::IsZero(rr);
  if (h_out != nullptr) *h_out = h;  // a public choice of the caller
  const Fe hh = Sqr(h);
  const Fe hhh = Mul(h, hh);
  const Fe v = Mul(P.X, hh);
  Jac r;
  r.Z = Mul(P.Z, h);
  r.X = Sub(Sub(Sqr(rr), hhh), Add(v, v));
  r.Y = Sub(Mul(rr, Sub(v, r.X)), Mul(P.Y, hhh));
  return r;
}

inline void CMovJac(Jac& r, const Jac& a, uint64_t mask) {
  mont::CMov(r.X, a.X, mask);
  mont::CMov(r.Y, a.Y, mask);
  mont::CMov(r.Z, a.Z, mask);
}

// ToAffine - normal-form affine coordinates of P; (0, 0) for the point at
// infinity (the Fermat inverse of 0 is 0).
QUORV_ECC_OUTLINE inline void ToAffine(const Jac& P, Fe& x, Fe& y) {
  Fe zi = mont::Inv(P.Z, kP);
  Fe zi2 = SqrCall(zi);
  x = mont::FromMont(MulCall(P.X, zi2), kP);
  Fe zi3 = MulCall(zi2, zi);
  y = mont::FromMont(MulCall(P.Y, zi3), kP);
  secure_wipe(&zi, sizeof zi);
  secure_wipe(&zi2, sizeof zi2);
  secure_wipe(&zi3, sizeof zi3);
}

// OddMultiplesIso_var - the odd multiples P, 3P, ..., 15P of the public
// point P as affine points of an isomorphic curve, without an inversion
// (the "effective affine" table of libsecp256k1's ecmult): with 2P = (X2,
// Y2, Z2), the map (x, y) -> (x Z2^2, y Z2^3) makes 2P affine, so 3P, ...,
// 15P follow by mixed additions; their Z then differ by the known factors
// H of each addition and are brought to the last one's, Zc, by (X r^2, Y
// r^3) with r the product of the later H. The entries are then affine on
// the curve scaled by u = Z2 Zc: (x u^2, y u^3), whose coefficient is a u^4
// (a_iso); a point (X, Y, Z) computed there is (X, Y, Z u) on the curve.
// No exceptional case occurs ((2i-1)P != +-2P, P having the prime order n).
QUORV_ECC_OUTLINE inline void OddMultiplesIso_var(const Aff& P, std::array<Aff, 8>& t, Fe& u,
                                                  Fe& a_iso) {
  const Jac d = Dbl(Jac{P.x, P.y, kP.one});
  const Fe z2 = SqrCall(d.Z);
  const Aff d_iso{d.X, d.Y};
  std::array<Jac, 8> j;
  std::array<Fe, 8> h;  // h[i]: Z_i = Z_{i-1} h[i]
  j[0] = Jac{MulCall(P.x, z2), MulCall(P.y, MulCall(z2, d.Z)), kP.one};
  uint64_t hz, rz;
#pragma GCC unroll 1
  for (size_t i = 1; i < 8; ++i) j[i] = MAdd(j[i - 1], d_iso, hz, rz, &h[i]);
  t[7] = Aff{j[7].X, j[7].Y};
  Fe r = kP.one;  // Z_7 / Z_i
#pragma GCC unroll 1
  for (size_t i = 7; i > 0; --i) {
    r = MulCall(r, h[i]);
    const Fe r2 = SqrCall(r);
    t[i - 1] = Aff{MulCall(j[i - 1].X, r2), MulCall(j[i - 1].Y, MulCall(r2, r))};
  }
  u = MulCall(d.Z, j[7].Z);
  a_iso = MulCall(kAm, SqrCall(SqrCall(u)));
}

}  // namespace quorv::ecc::pm
