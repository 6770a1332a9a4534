// SPDX-License-Identifier: BSD-3-Clause
// curve.cc - the 192-bit curve of GB 15629.11, y^2 = x^3 + a*x + b over
// GF(p), with the base point G of prime order n (cofactor 1):
//
//   p  BDB6F4FE3E8B1D9E0DA8C0D46F4C318CEFE4AFE3B6B8551F
//   a  BB8E5E8FBC115E139FE6A814FE48AAA6F0ADA1AA5DF91985
//   b  1854BEBDC31B21B7AEFC80AB0ECD10D5B1B3308E6DBF11C1
//   Gx 4AD5F7048DE709AD51236DE65E4D4B482C836DC6E4106640
//   Gy 02BB3A02D4AAADACAE24817A4CA3A1B014B5270432DB27D2
//   n  BDB6F4FE3E8B1D9E0DA8C0D40FC962195DFAE76F56564677
//
// Every constant of the curve is compile-time data: p and n with their
// Montgomery constants in field.h, a in point_mont.h, b here, and the
// tables of multiples of G in g_window_table.h and g_table.h. ECC_Init
// therefore has nothing left to prepare.
#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/point_mont.h"

namespace quorv::ecc {

namespace {

// b of the curve in Montgomery form, made at compile time.
constexpr Fe kBMont = mont::ConstToMont(
    {0xB1B3308E6DBF11C1ull, 0xAEFC80AB0ECD10D5ull, 0x1854BEBDC31B21B7ull}, mont::kP);

}  // namespace

// PointOnCurve - in the Montgomery arithmetic of field.h (its out-of-line
// product: this runs once per verification or ECDH). Cost: 2M to convert,
// 2M + 2S.
bool PointOnCurve(const Fe& x, const Fe& y) {
  if ((mont::Lt(x, mont::kP.m) & mont::Lt(y, mont::kP.m)) == 0) return false;
  const Fe xm = mont::ToMont(x, mont::kP), ym = mont::ToMont(y, mont::kP);
  const Fe lhs = pm::SqrCall(ym);
  Fe rhs = pm::Add(pm::SqrCall(xm), pm::kAm);  // x^2 + a
  rhs = pm::Add(pm::MulCall(rhs, xm), kBMont);  // x^3 + a x + b
  return mont::Eq(lhs, rhs) != 0;
}

}  // namespace quorv::ecc

// ---- exported ----

extern "C" QUORV_API int ECC_Init(void) { return 1; }
