// SPDX-License-Identifier: BSD-3-Clause
// fuzz_ecc_diff.cc - differential target: the library's field, scalar and
// point arithmetic (white-box, through the static library) and its ECC
// exports beside OpenSSL on the same curve (explicit parameters,
// tests/ecc/ossl_curve.h), on the same fuzzer-chosen inputs. Any
// difference aborts with both results.
//
// Input: the first byte picks the check (modulo 10); every number after it
// is drawn by Pick, which turns two bytes into a boundary value (0, small,
// n -+ small, p -+ small, 2^k - 1, 2^k, 2^k + 1, a run of one bits, all ones
// but one bit, 2n mod 2^192 - small) or reads 24 raw bytes; what is left
// is a message.
//
//   0, 1  products, squares, sums, differences, negations mod p and mod n
//         (Montgomery form and normal form)
//   2     inverses mod p and mod n
//   3     scalar products mod n
//   4     k*G (fixed windows), KTimesPoint(k, G), and a key pair of
//         ecc192_genkey
//   5     k*P (window method) and KTimesPoint(k, P), P a multiple of G or
//         two raw coordinates (refused exactly when OpenSSL refuses them)
//   6     ECDSA: the library's signature verified by OpenSSL and by the
//         library, OpenSSL's verified by the library; keys outside
//         [1, n-1] refused (OpenSSL's key check refuses them)
//   7     ECDSA verification of chosen (r, s) under a chosen key, the
//         halves with leading zero bytes and an odd last byte or not
//   8     ECDH
//   9     point and key decoding and encoding, FpMinus
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/limbs.h"
#include "ecc/quorv_ecc.h"
#include "ossl_curve.h"

namespace {

using quorv::ecc::Fe;
namespace mont = quorv::ecc::mont;
namespace limbs = quorv::ecc::limbs;

struct Oracle {
  ecc_test::Curve c;
  BIGNUM* rinv_p = BN_new();  // 2^-192 mod p
  BIGNUM* rinv_n = BN_new();  // 2^-192 mod n
  Oracle() {
    BIGNUM* r = BN_new();
    BN_set_bit(r, 192);
    BN_mod_inverse(rinv_p, r, c.p, c.ctx);
    BN_mod_inverse(rinv_n, r, c.n, c.ctx);
    BN_free(r);
  }
};

Oracle& O() {
  static Oracle* o = new Oracle;
  return *o;
}

std::string Hex(const uint8_t* b, size_t n) { return ecc_test::ToHex(std::vector<uint8_t>(b, b + n)); }
std::string Hex(const Fe& a) {
  uint8_t b[24];
  mont::ToBytes(a, b);
  return Hex(b, 24);
}

[[noreturn]] void Fail(const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "ecc_diff: %s\n  library: %s\n  OpenSSL: %s\n", what, got.c_str(),
               want.c_str());
  std::abort();
}

void Same(const char* what, const std::string& got, const std::string& want) {
  if (got != want) Fail(what, got, want);
}
void Same(const char* what, long got, long want) {
  if (got != want) Fail(what, std::to_string(got), std::to_string(want));
}

// BN and limbs (values below 2^192).
BIGNUM* Bn(const Fe& a) {
  uint8_t b[24];
  mont::ToBytes(a, b);
  return BN_bin2bn(b, 24, nullptr);
}
std::string Hex(const BIGNUM* b) { return ecc_test::ToHex(ecc_test::Bytes(b, 24)); }

Fe Plus(const Fe& a, uint64_t v) {
  Fe r;
  const uint64_t b[3] = {v, 0, 0};
  (void)limbs::Add3(a.data(), b, r.data());
  return r;
}
Fe Minus(const Fe& a, uint64_t v) {
  Fe r;
  const uint64_t b[3] = {v, 0, 0};
  (void)limbs::Sub3(a.data(), b, r.data());
  return r;
}
// Bits lo .. hi - 1 set (0 <= lo < hi <= 192).
Fe Ones(unsigned lo, unsigned hi) {
  Fe r{0, 0, 0};
  for (unsigned i = lo; i < hi; ++i) r[i / 64] |= uint64_t{1} << (i % 64);
  return r;
}

// Pick - a number below 2^192, biased to the boundaries of the arithmetic.
Fe Pick(quorv::ByteReader& in) {
  uint8_t sel = 0, a = 0, b = 0;
  (void)in.u8(sel);
  (void)in.u8(a);
  const Fe& n = mont::kN.m;
  const Fe& p = mont::kP.m;
  switch (sel % 13) {
    case 0: return Fe{a, 0, 0};
    case 1: return Minus(n, a);
    case 2: return Plus(n, a);
    case 3: return Minus(p, a);
    case 4: return Plus(p, a);
    case 5: return Ones(0, a % 193u);  // 2^k - 1
    case 6: return Plus(Ones(a % 192u, a % 192u + 1), 1);  // 2^k + 1
    case 7: return Ones(a % 192u, a % 192u + 1);  // 2^k
    case 8: {
      (void)in.u8(b);
      const unsigned lo = a % 192u;
      return Ones(lo, lo + 1 + b % (192u - lo));
    }
    case 9: {
      Fe r = Ones(0, 192);
      r[(a % 192u) / 64] &= ~(uint64_t{1} << (a % 64u));
      return r;
    }
    case 10: {
      Fe two_n;
      (void)limbs::Add3(n.data(), n.data(), two_n.data());  // 2n mod 2^192
      return Minus(two_n, a);
    }
    default: {
      uint8_t raw[24] = {};
      raw[0] = a;
      for (int i = 1; i < 24; ++i) (void)in.u8(raw[i]);
      return mont::FromBytes(raw);
    }
  }
}

// The value mod m (a below 2^192 < 2m), with OpenSSL's BN_nnmod beside.
Fe Reduced(const Fe& a, const mont::Modulus& M, const BIGNUM* m) {
  const Fe r = mont::ReduceBelow(a, M);
  BIGNUM* b = Bn(a);
  BN_nnmod(b, b, m, O().c.ctx);
  Same("reduction", Hex(r), Hex(b));
  BN_free(b);
  return r;
}

// 0, 1: the arithmetic modulo p (op 0) or n (op 1).
void FieldOps(quorv::ByteReader& in, bool mod_p) {
  auto& o = O();
  const mont::Modulus& M = mod_p ? mont::kP : mont::kN;
  const BIGNUM* m = mod_p ? o.c.p : o.c.n;
  const BIGNUM* rinv = mod_p ? o.rinv_p : o.rinv_n;
  const Fe x = Reduced(Pick(in), M, m), y = Reduced(Pick(in), M, m);
  BIGNUM *bx = Bn(x), *by = Bn(y), *t = BN_new();
  BN_CTX* ctx = o.c.ctx;
  // The Montgomery product x y R^-1, inlined and out of line, and its square.
  BN_mod_mul(t, bx, by, m, ctx);
  BN_mod_mul(t, t, rinv, m, ctx);
  Same("Mul", Hex(mont::Mul(x, y, M)), Hex(t));
  Same("MulCall", Hex(mont::MulCall(x, y, M)), Hex(t));
  BN_mod_mul(t, bx, bx, m, ctx);
  BN_mod_mul(t, t, rinv, m, ctx);
  Same("Sqr", Hex(mont::Sqr(x, M)), Hex(t));
  // Through the Montgomery form and back: x y mod m.
  BN_mod_mul(t, bx, by, m, ctx);
  Same("product", Hex(mont::FromMont(mont::Mul(mont::ToMont(x, M), mont::ToMont(y, M), M), M)),
       Hex(t));
  BN_mod_add(t, bx, by, m, ctx);
  Same("Add", Hex(mont::Add(x, y, M)), Hex(t));
  BN_mod_sub(t, bx, by, m, ctx);
  Same("Sub", Hex(mont::Sub(x, y, M)), Hex(t));
  BN_mod_sub(t, m, bx, m, ctx);
  Same("Neg", Hex(mont::Neg(x, M)), Hex(t));
  BN_free(bx);
  BN_free(by);
  BN_free(t);
}

// 2: inverses. Fermat's a^(m-2) gives 0 for 0, where OpenSSL has none.
void Inverses(quorv::ByteReader& in) {
  auto& o = O();
  for (int mod_p = 0; mod_p < 2; ++mod_p) {
    const mont::Modulus& M = mod_p ? mont::kP : mont::kN;
    const BIGNUM* m = mod_p ? o.c.p : o.c.n;
    const Fe x = Reduced(Pick(in), M, m);
    const Fe inv = mont::FromMont(mont::Inv(mont::ToMont(x, M), M), M);
    if (mont::IsZero(x) != 0) {
      Same("Inv(0)", Hex(inv), Hex(Fe{0, 0, 0}));
      continue;
    }
    BIGNUM* bx = Bn(x);
    BIGNUM* t = BN_mod_inverse(nullptr, bx, m, o.c.ctx);
    Same("Inv", Hex(inv), Hex(t));
    if (!mod_p) Same("ScalarInverseModN", Hex(quorv::ecc::ScalarInverseModN(x)), Hex(t));
    BN_free(t);
    BN_free(bx);
  }
}

// 3: a b mod n for any a below 2^192 and b below n.
void ScalarProduct(quorv::ByteReader& in) {
  auto& o = O();
  const Fe a = Pick(in);
  const Fe b = Reduced(Pick(in), mont::kN, o.c.n);
  BIGNUM *ba = Bn(a), *bb = Bn(b), *t = BN_new();
  BN_mod_mul(t, ba, bb, o.c.n, o.c.ctx);
  Same("ScalarMulModN", Hex(quorv::ecc::ScalarMulModN(a, b)), Hex(t));
  BN_free(ba);
  BN_free(bb);
  BN_free(t);
}

// x || y of OpenSSL's k P (P null: k G), k reduced mod n first; 48 zero
// bytes for the point at infinity, as the library writes it.
std::string OsslMul(const BIGNUM* k, const EC_POINT* P) {
  auto& o = O();
  BIGNUM* kr = BN_new();
  BN_nnmod(kr, k, o.c.n, o.c.ctx);
  auto xy = P ? o.c.Mul(nullptr, P, kr) : o.c.Mul(kr, nullptr, nullptr);
  BN_free(kr);
  if (xy.empty()) xy.assign(48, 0);
  return ecc_test::ToHex(xy);
}

std::string Hex48(const Fe& x, const Fe& y) { return Hex(x) + Hex(y); }
std::string Hex48(const uint32_t* x, const uint32_t* y) {
  return Hex48(mont::FromDigits(x), mont::FromDigits(y));
}

// KTimesPoint(k, P) against the oracle: refused (0, R untouched) when k is
// not below n or OpenSSL refuses the point (ossl null); the point at
// infinity (both arrays zero) gives zeros; else k P.
void CheckKTimesPoint(const Fe& k, const Fe& px, const Fe& py, const EC_POINT* ossl) {
  uint32_t kd[6], x[6], y[6], rx[6], ry[6];
  mont::ToDigits(k, kd);
  mont::ToDigits(px, x);
  mont::ToDigits(py, y);
  for (int i = 0; i < 6; ++i) rx[i] = ry[i] = 0xA5A5A5A5u;
  const int32_t six = 6;
  const EccPointWords P{x, y};
  EccPointWords R{rx, ry};
  const int rc = KTimesPoint(kd, &six, &P, 192, &R, 192);
  const bool k_ok = mont::Lt(k, mont::kN.m) != 0;
  const bool inf = mont::IsZero(px) != 0 && mont::IsZero(py) != 0;
  if (!k_ok || (!inf && ossl == nullptr)) {
    Same("KTimesPoint refusal", rc, 0);
    uint32_t untouched[6];
    for (auto& w : untouched) w = 0xA5A5A5A5u;
    Same("KTimesPoint refusal leaves R", Hex48(rx, ry), Hex48(untouched, untouched));
    return;
  }
  Same("KTimesPoint result", rc, 1);
  if (inf) {
    Same("KTimesPoint of infinity", Hex48(rx, ry), std::string(96, '0'));
    return;
  }
  BIGNUM* bk = Bn(k);
  Same("KTimesPoint", Hex48(rx, ry), OsslMul(bk, ossl));
  BN_free(bk);
}

// OpenSSL's decoding of 0x04 || x || y: null when it refuses the point.
EC_POINT* OsslPoint(const Fe& x, const Fe& y) {
  auto& o = O();
  uint8_t oct[49];
  oct[0] = 0x04;
  mont::ToBytes(x, oct + 1);
  mont::ToBytes(y, oct + 25);
  EC_POINT* pt = EC_POINT_new(o.c.group);
  if (EC_POINT_oct2point(o.c.group, pt, oct, sizeof oct, o.c.ctx) != 1) {
    EC_POINT_free(pt);
    return nullptr;
  }
  return pt;
}

// A point: a multiple l G of the base point (even selector), or two raw
// coordinates (odd). The affine coordinates go to x, y; OpenSSL's point to
// the result (null when OpenSSL refuses it).
EC_POINT* PickPoint(quorv::ByteReader& in, Fe& x, Fe& y) {
  uint8_t sel = 0;
  (void)in.u8(sel);
  if (sel & 1) {
    x = Pick(in);
    y = Pick(in);
    return OsslPoint(x, y);
  }
  const Fe l = Pick(in);
  BIGNUM* bl = Bn(l);
  BN_nnmod(bl, bl, O().c.n, O().c.ctx);
  auto xy = O().c.Mul(bl, nullptr, nullptr);
  BN_free(bl);
  if (xy.empty()) xy = O().c.Mul(BN_value_one(), nullptr, nullptr);  // l = 0 mod n: G
  x = mont::FromBytes(xy.data());
  y = mont::FromBytes(xy.data() + 24);
  return OsslPoint(x, y);
}

// 4: k G.
void BaseMul(quorv::ByteReader& in) {
  const Fe k = Pick(in);
  Fe x, y;
  quorv::ecc::FixedWindowTimesGCt(k, x, y);
  BIGNUM* bk = Bn(k);
  Same("FixedWindowTimesGCt", Hex48(x, y), OsslMul(bk, nullptr));
  BN_free(bk);
  const auto g = O().c.Mul(BN_value_one(), nullptr, nullptr);
  const Fe gx = mont::FromBytes(g.data()), gy = mont::FromBytes(g.data() + 24);
  EC_POINT* G = OsslPoint(gx, gy);
  CheckKTimesPoint(k, gx, gy, G);
  EC_POINT_free(G);
  // A fresh key pair: d in [1, n-1] and the public key d G.
  uint8_t priv[24], pub[49];
  if (ecc192_genkey(priv, pub) != 0) Fail("ecc192_genkey result", "not 0", "0");
  const Fe d = mont::FromBytes(priv);
  if (mont::IsZero(d) != 0 || mont::Lt(d, mont::kN.m) == 0) Fail("ecc192_genkey key range", Hex(d), "");
  BIGNUM* bd = Bn(d);
  Same("ecc192_genkey public key", Hex(pub, 49), "04" + OsslMul(bd, nullptr));
  BN_free(bd);
}

// 5: k P.
void PointMul(quorv::ByteReader& in) {
  const Fe k = Pick(in);
  Fe px, py;
  EC_POINT* P = PickPoint(in, px, py);
  if (P != nullptr && mont::Lt(k, mont::kN.m) != 0) {
    Fe x, y;
    quorv::ecc::KTimesPointCt(k, px, py, x, y);
    BIGNUM* bk = Bn(k);
    Same("KTimesPointCt", Hex48(x, y), OsslMul(bk, P));
    BN_free(bk);
  }
  CheckKTimesPoint(k, px, py, P);
  EC_POINT_free(P);
}

bool KeyInRange(const Fe& d) { return mont::IsZero(d) == 0 && mont::Lt(d, mont::kN.m) != 0; }

// OpenSSL's ECDSA verification of (r, s) over e = SHA-256(msg) mod n.
bool OsslVerify(const EC_POINT* Q, const std::vector<uint8_t>& msg, const uint8_t* sig) {
  auto& o = O();
  EC_KEY* key = EC_KEY_new();
  EC_KEY_set_group(key, o.c.group);
  EC_KEY_set_public_key(key, Q);
  ECDSA_SIG* s = ECDSA_SIG_new();
  ECDSA_SIG_set0(s, BN_bin2bn(sig, 24, nullptr), BN_bin2bn(sig + 24, 24, nullptr));
  const std::vector<uint8_t> e = o.c.Digest(msg);
  const int rc = ECDSA_do_verify(e.data(), 24, s, key);
  ECDSA_SIG_free(s);
  EC_KEY_free(key);
  return rc == 1;
}

// 6: signatures both ways.
void Sign(quorv::ByteReader& in) {
  auto& o = O();
  const Fe d = Pick(in);
  const quorv::Bytes rest = in.rest();
  const std::vector<uint8_t> msg(rest.begin(), rest.end());
  uint8_t priv[24];
  mont::ToBytes(d, priv);
  uint32_t digits[6];
  mont::ToDigits(d, digits);
  BIGNUM* bd = Bn(d);
  EC_KEY* key = o.c.Key(bd);
  const bool usable = KeyInRange(d);
  Same("key check", usable, EC_KEY_check_key(key) == 1);
  uint8_t sig[48], sig2[48];
  std::memset(sig, 0xA5, sizeof sig);
  std::memset(sig2, 0xA5, sizeof sig2);
  const uint32_t len = static_cast<uint32_t>(msg.size());
  const int rc = ecc192_sign(priv, msg.data(), len, sig);
  const int rc2 = Sign_With_Private_Key(sig2, msg.data(), len, digits, 6);
  if (!usable) {
    Same("ecc192_sign refusal", rc, 0);
    Same("Sign_With_Private_Key refusal", rc2, 0);
    for (int i = 0; i < 48; ++i) {
      if (sig[i] != 0xA5 || sig2[i] != 0xA5) Fail("refused key wrote a signature", Hex(sig, 48), "");
    }
  } else {
    Same("ecc192_sign", rc, 48);
    Same("Sign_With_Private_Key", rc2, 48);
    const EC_POINT* Q = EC_KEY_get0_public_key(key);
    if (!OsslVerify(Q, msg, sig)) Fail("OpenSSL rejects ecc192_sign", Hex(sig, 48), "");
    if (!OsslVerify(Q, msg, sig2)) Fail("OpenSSL rejects Sign_With_Private_Key", Hex(sig2, 48), "");
    uint8_t pub[49];
    pub[0] = 0x04;
    const auto xy = o.c.Coords(Q);
    std::memcpy(pub + 1, xy.data(), 48);
    Same("ecc192_verify of its own", ecc192_verify(pub, msg.data(), len, sig, 48), 1);
    // OpenSSL's signature, verified by the library in both forms.
    const std::vector<uint8_t> e = o.c.Digest(msg);
    ECDSA_SIG* os = ECDSA_do_sign(e.data(), 24, key);
    uint8_t osig[48];
    BN_bn2binpad(ECDSA_SIG_get0_r(os), osig, 24);
    BN_bn2binpad(ECDSA_SIG_get0_s(os), osig + 24, 24);
    ECDSA_SIG_free(os);
    Same("ecc192_verify of OpenSSL's", ecc192_verify(pub, msg.data(), len, osig, 48), 1);
    uint32_t qx[6], qy[6];
    mont::ToDigits(mont::FromBytes(pub + 1), qx);
    mont::ToDigits(mont::FromBytes(pub + 25), qy);
    Same("Verify_With_Public_Key of OpenSSL's",
         Verify_With_Public_Key(msg.data(), len, osig, 48, qx, qy), 1);
  }
  EC_KEY_free(key);
  BN_free(bd);
}

// 7: verification of a chosen (r, s) under a chosen key.
void VerifyChosen(quorv::ByteReader& in) {
  Fe qx, qy;
  EC_POINT* Q = PickPoint(in, qx, qy);
  const Fe r = Pick(in), s = Pick(in);
  // Each half may carry leading zero bytes (the same value), and the
  // signature an odd last byte, which is not read.
  uint8_t shape = 0;
  (void)in.u8(shape);
  const size_t pad = shape % 4u, odd = (shape >> 2) & 1u;
  const quorv::Bytes rest = in.rest();
  const std::vector<uint8_t> msg(rest.begin(), rest.end());
  uint8_t pub[49], sig[48];
  pub[0] = 0x04;
  mont::ToBytes(qx, pub + 1);
  mont::ToBytes(qy, pub + 25);
  mont::ToBytes(r, sig);
  mont::ToBytes(s, sig + 24);
  std::vector<uint8_t> wire(2 * (24 + pad) + odd, 0);
  std::memcpy(wire.data() + pad, sig, 24);
  std::memcpy(wire.data() + 24 + 2 * pad, sig + 24, 24);
  if (odd != 0) wire.back() = 0x5A;
  const int got = ecc192_verify(pub, msg.data(), static_cast<uint32_t>(msg.size()), wire.data(),
                                static_cast<int>(wire.size()));
  const int want = Q != nullptr && OsslVerify(Q, msg, sig) ? 1 : 0;
  Same("ecc192_verify of a chosen signature", got, want);
  EC_POINT_free(Q);
}

// 8: ECDH.
void Ecdh(quorv::ByteReader& in) {
  const Fe d = Pick(in);
  Fe px, py;
  EC_POINT* P = PickPoint(in, px, py);
  uint8_t form = 0x04, priv[24], peer[49], z[24];
  (void)in.u8(form);
  if (form % 8 != 0) form = 0x04;  // mostly the uncompressed form
  mont::ToBytes(d, priv);
  peer[0] = form;
  mont::ToBytes(px, peer + 1);
  mont::ToBytes(py, peer + 25);
  std::memset(z, 0xA5, sizeof z);
  const int rc = ecc192_ecdh(priv, peer, z);
  if (!KeyInRange(d) || P == nullptr || form != 0x04) {
    Same("ecc192_ecdh refusal", rc, 0);
    for (uint8_t b : z) {
      if (b != 0xA5) Fail("refused ECDH wrote a secret", Hex(z, 24), "");
    }
  } else {
    Same("ecc192_ecdh", rc, 24);
    BIGNUM* bd = Bn(d);
    Same("ECDH secret", Hex(z, 24), OsslMul(bd, P).substr(0, 48));
    BN_free(bd);
  }
  EC_POINT_free(P);
}

// 9: the octet-string and digit encodings, and FpMinus.
void Encodings(quorv::ByteReader& in) {
  auto& o = O();
  uint8_t len = 0;
  (void)in.u8(len);
  const quorv::Bytes rest = in.rest();
  const uint32_t l = static_cast<uint32_t>(len % 50u < rest.size() ? len % 50u : rest.size());
  // OctetStringToPubKey: halves of l / 2 bytes (l up to 48).
  uint32_t x[6], y[6];
  const EccPointWords w{x, y};
  const int rc = OctetStringToPubKey(rest.data(), l, &w);
  Same("OctetStringToPubKey result", rc, l <= 48 ? 0 : 1);
  if (rc == 0) {
    BIGNUM* bx = BN_bin2bn(rest.data(), static_cast<int>(l / 2), nullptr);
    BIGNUM* by = BN_bin2bn(rest.data() + l / 2, static_cast<int>(l / 2), nullptr);
    Same("OctetStringToPubKey", Hex48(x, y), Hex(bx) + Hex(by));
    // And back: 24 bytes per coordinate; a capacity below 24 writes
    // nothing and a length of 0.
    uint8_t out[48];
    std::memset(out, 0xA5, sizeof out);
    uint32_t out_len = 999;
    const uint32_t capacity = len >= 50 ? 20u + len % 8u : 48u;
    Same("PubKeyToOctetString result", PubKeyToOctetString(&w, capacity, &out_len, out), 0);
    if (capacity < 24) {
      Same("PubKeyToOctetString short capacity", out_len, 0);
      const std::vector<uint8_t> untouched(48, 0xA5);
      Same("PubKeyToOctetString short capacity writes", Hex(out, 48), ecc_test::ToHex(untouched));
    } else {
      Same("PubKeyToOctetString length", out_len, 48);
      Same("PubKeyToOctetString", Hex(out, 48), Hex(bx) + Hex(by));
    }
    BN_free(bx);
    BN_free(by);
  }
  // OctetStringToPriKey (up to 24 bytes): the normalised digits and count.
  uint32_t d[6] = {};
  int32_t nd = -1;
  const int rk = OctetStringToPriKey(rest.data(), l, d, &nd);
  Same("OctetStringToPriKey result", rk, l <= 24 ? 0 : 1);
  if (rk == 0) {
    BIGNUM* bd = BN_bin2bn(rest.data(), static_cast<int>(l), nullptr);
    Same("OctetStringToPriKey count", nd, (BN_num_bits(bd) + 31) / 32);
    uint32_t want[6];
    ecc_test::Digits6(bd, want);
    for (int i = 0; i < nd; ++i) Same("OctetStringToPriKey digit", d[i], want[i]);
    BN_free(bd);
  }
  // PriKeyToOctetString of a picked value in 0..6 digits into 0..31 bytes.
  quorv::ByteReader tail(rest);
  (void)tail.skip(l);
  const Fe v = Pick(tail);
  uint8_t shape = 0;
  (void)tail.u8(shape);
  const int32_t ndig = shape % 7;
  const uint32_t flen = (shape >> 3) % 32u;
  uint32_t vd[6];
  mont::ToDigits(v, vd);
  BIGNUM* bv = BN_new();
  for (int i = ndig - 1; i >= 0; --i) {
    BN_lshift(bv, bv, 32);
    BN_add_word(bv, vd[i]);
  }
  uint8_t out[32];
  std::memset(out, 0xA5, sizeof out);
  uint32_t out_len = 999;
  const int rp = PriKeyToOctetString(vd, ndig, flen, &out_len, out);
  if (BN_num_bytes(bv) > static_cast<int>(flen)) {
    Same("PriKeyToOctetString refusal", rp, 1);
    Same("PriKeyToOctetString refusal length", out_len, 999);
  } else {
    Same("PriKeyToOctetString result", rp, 0);
    Same("PriKeyToOctetString length", out_len, flen);
    std::vector<uint8_t> want(flen);
    BN_bn2binpad(bv, want.data(), static_cast<int>(flen));
    Same("PriKeyToOctetString", Hex(out, flen), ecc_test::ToHex(want));
  }
  // FpMinus(v mod 2^192 as a normalised BigNum, p) = |p - v|; an empty zero
  // gives p.
  BigNum a{}, pm{}, r{};
  for (int i = 0; i < 6; ++i) {
    a.digits[i] = vd[i];
    if (vd[i] != 0) a.ndigits = i + 1;
  }
  // Zero in its one-digit form is copied: FpMinus gives 0, not p.
  const bool one_digit_zero = a.ndigits == 0 && (shape & 0x80) != 0;
  if (one_digit_zero) a.ndigits = 1;
  uint32_t pd[6];
  mont::ToDigits(mont::kP.m, pd);
  for (int i = 0; i < 6; ++i) pm.digits[i] = pd[i];
  pm.ndigits = 6;
  Same("FpMinus result", FpMinus(&a, &pm, &r), 0);
  BIGNUM* bt = Bn(mont::FromDigits(vd));
  BN_sub(bt, o.c.p, bt);
  BN_set_negative(bt, 0);
  if (one_digit_zero) BN_zero(bt);
  uint32_t rd[6] = {};
  for (int i = 0; i < r.ndigits && i < 6; ++i) rd[i] = r.digits[i];
  Same("FpMinus", Hex(mont::FromDigits(rd)), Hex(bt));
  BN_free(bt);
  BN_free(bv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quorv::ByteReader in(data, size);
  uint8_t op = 0;
  if (!in.u8(op)) return 0;
  switch (op % 10) {
    case 0: FieldOps(in, true); break;
    case 1: FieldOps(in, false); break;
    case 2: Inverses(in); break;
    case 3: ScalarProduct(in); break;
    case 4: BaseMul(in); break;
    case 5: PointMul(in); break;
    case 6: Sign(in); break;
    case 7: VerifyChosen(in); break;
    case 8: Ecdh(in); break;
    default: Encodings(in); break;
  }
  return 0;
}
