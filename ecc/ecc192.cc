// SPDX-License-Identifier: BSD-3-Clause
// ecc192.cc - key encodings and the exported ECC operations on the 192-bit
// curve: key generation, ECDSA with SHA-256 (SEC 1 4.1), ECDH (SEC 1 3.3.1).
//
// ECDSA here reduces the whole 256-bit SHA-256 digest modulo n (e), as
// GB 15629.11 peers do; the digest is not cut to its leftmost 192 bits.
// Private keys and nonces are drawn from the platform's secure random
// source (arc4random_buf; crypto::random_bytes), uniform in [1, n-1] by
// rejection; they are wiped after use.
//
// Key generation, signing and the ECDH work on secrets (the private key,
// the nonce, the shared point) in constant time: the scalars stay in three
// 64-bit limbs (field.h) from the bytes or digits they come from to the
// bytes or digits they go to, the multiplications are those of
// scalar_mul_ct.cc, and the scalar arithmetic modulo n is masked
// Montgomery arithmetic. A private key is used only when it lies in
// [1, n-1]; any other value is refused, as OpenSSL refuses it. Values become public
// only where the protocol publishes them (the public key, r and s), and
// there they are declassified for the secret-taint test (ct::mark_public).
// Verification sees public values only and is variable time. Every value
// is three 64-bit limbs; the digit arrays of the lower-level exports are
// read and written digit by digit.
#include <array>
#include <cstring>

#include "crypto/crypto_internal.h"
#include "ecc/ecc_internal.h"
#include "ecc/field.h"
#include "ecc/limbs.h"
#include "base/ct.h"
#include "base/bytes.h"
#include "base/secure.h"

namespace quorv::ecc {

namespace {

constexpr uint32_t kCoordLen = 24;

// KeyInRange - k is in [1, n-1]. Whether a private key or a candidate is
// usable is public by design (a refused key gives a failure result; a
// rejected draw is thrown away and says nothing about the one kept), so
// exactly that bit is declassified before a caller branches on it.
bool KeyInRange(const Fe& k) {
  uint64_t ok = ~mont::IsZero(k) & mont::Lt(k, mont::kN.m) & 1u;
  ct::mark_public(&ok, sizeof ok);
  return ok != 0;
}

// RandomScalar - a uniform secret scalar in [1, n-1]: 24 random bytes read
// as a big-endian number, drawn again while zero or not below n.
Fe RandomScalar() {
  Secret<24> raw;
  for (;;) {
    crypto::random_bytes(MutBytes(raw.data(), raw.size()));
    const Fe k = mont::FromBytes(raw.data());
    if (KeyInRange(k)) return k;
  }
}

// FeOfShort - a big-endian value of at most 24 bytes (public).
Fe FeOfShort(Bytes c) {
  uint8_t b[kCoordLen] = {};
  std::memcpy(b + (kCoordLen - c.size()), c.data(), c.size());
  return mont::FromBytes(b);
}

// HalfToFe - a signature half: leading zero bytes are passed over; a value
// that still needs more than 24 bytes is at least 2^192 > n and is refused
// (false), so halves of any length are read.
bool HalfToFe(Bytes half, Fe& r) {
  ByteReader in(half);
  while (in.remaining() > kCoordLen) {
    uint8_t b = 0;
    if (!in.u8(b) || b != 0) return false;
  }
  r = FeOfShort(in.rest());
  return true;
}

// HashModN - e = SHA-256(msg) mod n, the whole 256-bit digest reduced (the
// message representative of signing and verification; public). With the
// digest as h 2^192 + l (h of 64 bits): e = (h 2^192 + l) mod n, where
// h 2^192 mod n is the Montgomery product of h and R^2 (R = 2^192), and
// l < 2^192 < 2n needs one subtraction.
Fe HashModN(std::span<const uint8_t> msg) {
  uint8_t digest[32];
  mhash_sha256_ecc(msg.data(), static_cast<uint32_t>(msg.size()), digest);
  uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | digest[i];
  const Fe hi = mont::MulCall(Fe{h, 0, 0}, mont::kN.r2, mont::kN);
  return mont::Add(mont::ReduceBelow(mont::FromBytes(digest + 8), mont::kN), hi, mont::kN);
}

// InverseModN_var - a^-1 mod n for a public a in [1, n-1] (the s of a
// signature under verification) by the binary extended Euclid (Hankerson,
// Menezes and Vanstone, "Guide to Elliptic Curve Cryptography", Algorithm
// 2.22): u = a, v = n, x1 = 1, x2 = 0, keeping u = x1 a and v = x2 a (mod
// n); halve u (x1) and v (x2) while even, subtract the smaller from the
// larger, until u or v is 1. Variable time. It stays beside the
// constant-time Fermat inversion (ScalarInverseModN) because it is about
// 3 us faster, some 7 % of a verification.
Fe InverseModN_var(const Fe& a) {
  const uint64_t* m = mont::kN.m.data();
  uint64_t u[3] = {a[0], a[1], a[2]}, v[3] = {m[0], m[1], m[2]};
  uint64_t x1[3] = {1, 0, 0}, x2[3] = {0, 0, 0};
  // x = x / 2 mod n: x + n when x is odd (the carry becomes bit 191).
  auto halve = [m](uint64_t x[3]) {
    const uint64_t c = (x[0] & 1u) != 0 ? limbs::Add3(x, m, x) : 0u;
    limbs::Shr3(x);
    x[2] |= c << 63;
  };
  // x = x - y mod n.
  auto sub = [m](uint64_t x[3], const uint64_t y[3]) {
    if (limbs::Sub3(x, y, x) != 0) (void)limbs::Add3(x, m, x);
  };
  auto is_one = [](const uint64_t x[3]) { return x[0] == 1 && (x[1] | x[2]) == 0; };
  // With n prime and a in [1, n-1], u and v stay odd and positive after
  // each subtraction's halvings, and meet only at 1.
  while (!is_one(u) && !is_one(v) && !limbs::IsZero3(u) && !limbs::IsZero3(v)) {
    while ((u[0] & 1u) == 0) {
      limbs::Shr3(u);
      halve(x1);
    }
    while ((v[0] & 1u) == 0) {
      limbs::Shr3(v);
      halve(x2);
    }
    uint64_t d[3];
    if (limbs::Sub3(u, v, d) == 0) {
      std::memcpy(u, d, sizeof u);
      sub(x1, x2);
    } else {
      (void)limbs::Sub3(v, u, v);
      sub(x2, x1);
    }
  }
  return is_one(u) ? Fe{x1[0], x1[1], x1[2]} : Fe{x2[0], x2[1], x2[2]};
}

}  // namespace

// Sign - SEC 1 4.1.3 for d in [1, n-1]: e = H(m) mod n; k uniform in
// [1, n-1]; R = kG; r = x_R mod n; s = k^-1 (e + d r) mod n; retry on r = 0
// or s = 0. Secret: d and k, and everything computed from them until r and
// s, which the signature publishes; each is declassified once computed,
// before the test for zero. e is public (the hash of the message).
void Sign(std::span<const uint8_t> msg, const Fe& d, uint8_t* sig) {
  const Fe e = HashModN(msg);
  Fe k, x, y, r, s, t, kinv;
  for (;;) {
    k = RandomScalar();
    FixedWindowTimesGCt(k, x, y);
    r = mont::ReduceBelow(x, mont::kN);  // x < p < 2n
    ct::mark_public(&r, sizeof r);
    if (mont::IsZero(r) != 0) continue;
    t = ScalarMulModN(d, r);
    t = mont::Add(t, e, mont::kN);
    kinv = ScalarInverseModN(k);
    s = ScalarMulModN(kinv, t);
    ct::mark_public(&s, sizeof s);
    if (mont::IsZero(s) == 0) break;
  }
  mont::ToBytes(r, sig);
  mont::ToBytes(s, sig + kCoordLen);
  secure_wipe(&k, sizeof k);
  secure_wipe(&kinv, sizeof kinv);
  secure_wipe(&t, sizeof t);
  secure_wipe(&x, sizeof x);
  secure_wipe(&y, sizeof y);
}

// Verify - SEC 1 4.1.4: r, s in [1, n-1]; w = s^-1; u1 = e w; u2 = r w;
// v = x(u1 G + u2 Q) mod n; valid when v = r. The public point must lie on
// the curve with coordinates below p (SEC 1 3.2.2.1).
bool Verify(std::span<const uint8_t> msg, std::span<const uint8_t> sig, const Fe& qx,
            const Fe& qy) {
  if (!PointOnCurve(qx, qy)) return false;
  // Two halves of sig_len / 2 bytes each; an odd last byte is not read.
  ByteReader in(sig);
  const size_t h = sig.size() / 2;
  Bytes rh, sh;
  Fe r, s;
  if (!in.bytes(h, rh) || !in.bytes(h, sh) || !HalfToFe(rh, r) || !HalfToFe(sh, s)) {
    return false;
  }
  const uint64_t ok = ~mont::IsZero(r) & ~mont::IsZero(s) & mont::Lt(r, mont::kN.m) &
                      mont::Lt(s, mont::kN.m);
  if (ok == 0) return false;
  const Fe e = HashModN(msg);
  const Fe w = InverseModN_var(s);
  return JointXMatches_var(ScalarMulModN(e, w), ScalarMulModN(r, w), qx, qy, r);
}

// Ecdh - SEC 1 3.3.1 with the peer key validated first (SEC 1 3.2.2.1):
// first byte 0x04, coordinates below p, point on the curve. A private key
// that is zero or not below n is refused.
bool Ecdh(const uint8_t* priv, const uint8_t* peer_pub, uint8_t* secret) {
  ByteReader in(peer_pub, ECC192_PUBKEY_LEN);
  uint8_t form = 0;
  Bytes x, y;
  if (!in.u8(form) || !in.bytes(kCoordLen, x) || !in.bytes(kCoordLen, y)) return false;
  if (form != 0x04) return false;  // only the uncompressed form (SEC 1 2.3.3)
  const Fe px = mont::FromBytes(x.data()), py = mont::FromBytes(y.data());
  if (!PointOnCurve(px, py)) return false;
  // Secret: the private key and the shared point.
  Fe k = mont::FromBytes(priv);
  const bool ok = KeyInRange(k);
  if (ok) {
    Fe rx, ry;
    // k in [1, n-1] and P of order n: the result is never the point at
    // infinity.
    KTimesPointCt(k, px, py, rx, ry);
    mont::ToBytes(rx, secret);
    secure_wipe(&rx, sizeof rx);
    secure_wipe(&ry, sizeof ry);
  }
  secure_wipe(&k, sizeof k);
  return ok;
}

// GenKey - d uniform in [1, n-1], Q = dG. Secret: d; Q is the public key
// and is declassified once computed.
void GenKey(uint8_t* priv, uint8_t* pub) {
  Fe d = RandomScalar();
  Fe x, y;
  FixedWindowTimesGCt(d, x, y);
  ct::mark_public(&x, sizeof x);
  ct::mark_public(&y, sizeof y);
  pub[0] = 0x04;
  mont::ToBytes(x, &pub[1]);
  mont::ToBytes(y, &pub[1 + kCoordLen]);
  mont::ToBytes(d, priv);
  secure_wipe(&d, sizeof d);
}

}  // namespace quorv::ecc

// ---- exported ----

using namespace quorv::ecc;

extern "C" QUORV_API int ecc192_genkey(u8* priv, u8* pub) {
  if (!priv || !pub) return 1;
  GenKey(priv, pub);
  return 0;
}

// Sign_With_Private_Key, ecc192_sign - the private key goes from its digits
// or bytes straight into limbs; a key that is zero or not below n signs
// nothing and gives 0, the result of a failed call.
extern "C" QUORV_API int Sign_With_Private_Key(u8* sig, const u8* msg, uint32_t len,
                                               const uint32_t* priv, int32_t ndigits) {
  if (!sig || (!msg && len != 0) || !priv || ndigits < 0 || ndigits > 6) return 0;
  uint32_t digits[6] = {};
  for (int i = 0; i < ndigits; ++i) digits[i] = priv[i];
  Fe d = mont::FromDigits(digits);
  quorv::secure_wipe(digits, sizeof digits);
  const bool ok = KeyInRange(d);
  if (ok) Sign(std::span<const uint8_t>(msg, msg ? len : 0), d, sig);
  quorv::secure_wipe(&d, sizeof d);
  return ok ? ECC192_SIG_LEN : 0;
}

extern "C" QUORV_API int ecc192_sign(const u8* priv, const u8* msg, uint32_t len, u8* sig) {
  if (!priv || !sig || (!msg && len != 0)) return 0;
  Fe d = mont::FromBytes(priv);
  const bool ok = KeyInRange(d);
  if (ok) Sign(std::span<const uint8_t>(msg, msg ? len : 0), d, sig);
  quorv::secure_wipe(&d, sizeof d);
  return ok ? ECC192_SIG_LEN : 0;
}

extern "C" QUORV_API int Verify_With_Public_Key(const u8* msg, uint32_t len, const u8* sig,
                                                int sig_len, const uint32_t* x,
                                                const uint32_t* y) {
  if ((!msg && len != 0) || !sig || sig_len < 0 || !x || !y) return 0;
  return Verify(std::span<const uint8_t>(msg, msg ? len : 0),
                std::span<const uint8_t>(sig, static_cast<size_t>(sig_len)), mont::FromDigits(x),
                mont::FromDigits(y))
             ? 1
             : 0;
}

extern "C" QUORV_API int ecc192_verify(const u8* pub, const u8* msg, uint32_t len, const u8* sig,
                                       int sig_len) {
  if (!pub || (!msg && len != 0) || !sig || sig_len < 0) return 0;
  // Byte 0 (the form) is not read: the 48 bytes after it are x || y.
  quorv::ByteReader in(pub, ECC192_PUBKEY_LEN);
  quorv::Bytes x, y;
  if (!in.skip(1) || !in.bytes(kCoordLen, x) || !in.bytes(kCoordLen, y)) return 0;
  return Verify(std::span<const uint8_t>(msg, msg ? len : 0),
                std::span<const uint8_t>(sig, static_cast<size_t>(sig_len)),
                mont::FromBytes(x.data()), mont::FromBytes(y.data()))
             ? 1
             : 0;
}

extern "C" QUORV_API int ecc192_ecdh(const u8* priv, const u8* peer_pub, u8* secret) {
  if (!priv || !peer_pub || !secret) return 0;
  return Ecdh(priv, peer_pub, secret) ? ECC192_SECRET_LEN : 0;
}

// PubKeyToOctetString - a capacity below 24 writes nothing and sets the out
// length to 0.
extern "C" QUORV_API int PubKeyToOctetString(const EccPointWords* point, uint32_t capacity,
                                             uint32_t* out_len, u8* out) {
  if (!point || !point->x || !point->y || !out_len || !out) return 0;
  if (capacity < kCoordLen) {
    *out_len = 0;
    return 0;
  }
  mont::ToBytes(mont::FromDigits(point->x), out);
  mont::ToBytes(mont::FromDigits(point->y), out + kCoordLen);
  *out_len = 2 * kCoordLen;
  return 0;
}

// PriKeyToOctetString - constant time in the digits (a private key): byte
// j of the value (0 the least significant) is byte j % 4 of digit j / 4;
// whether the value fits in len bytes (all bytes from len on zero) is the
// public result.
extern "C" QUORV_API int PriKeyToOctetString(const uint32_t* digits, int32_t ndigits,
                                             uint32_t len, uint32_t* out_len, u8* out) {
  if (!digits || !out_len || !out || ndigits < 0 || ndigits > BIGNUM_MAX_DIGITS) return 1;
  const uint32_t nbytes = 4u * static_cast<uint32_t>(ndigits);
  auto byte_at = [&](uint32_t j) -> uint8_t {
    return j < nbytes ? static_cast<uint8_t>(digits[j / 4] >> (8 * (j % 4))) : 0;
  };
  uint64_t over = 0;
  for (uint32_t j = len; j < nbytes; ++j) over |= byte_at(j);
  over = ~quorv::ct::is_zero(over) & 1u;
  quorv::ct::mark_public(&over, sizeof over);
  if (over != 0) return 1;
  for (uint32_t j = 0; j < len; ++j) out[len - 1 - j] = byte_at(j);
  *out_len = len;
  return 0;
}

extern "C" QUORV_API int OctetStringToPubKey(const u8* octets, uint32_t len,
                                             const EccPointWords* point) {
  if (!octets || !point || !point->x || !point->y || len > 2 * kCoordLen) return 1;
  quorv::ByteReader in(octets, len);
  quorv::Bytes hx, hy;
  if (!in.bytes(len / 2, hx) || !in.bytes(len / 2, hy)) return 1;
  mont::ToDigits(FeOfShort(hx), point->x);
  mont::ToDigits(FeOfShort(hy), point->y);
  return 0;
}

// OctetStringToPriKey - constant time in the octets (a private key): the
// digit count, which the interface hands out, is the only value made
// public, and only the digits below it are written.
extern "C" QUORV_API int OctetStringToPriKey(const u8* octets, uint32_t len, uint32_t* digits,
                                             int32_t* ndigits) {
  if (!octets || !digits || !ndigits || len > kCoordLen) return 1;
  quorv::Secret<kCoordLen> b;
  std::memcpy(b.data() + (kCoordLen - len), octets, len);
  Fe v = mont::FromBytes(b.data());
  uint32_t d[6];
  mont::ToDigits(v, d);
  uint64_t count = 0;
  for (uint64_t i = 0; i < 6; ++i) count = quorv::ct::select(~quorv::ct::is_zero(d[i]), i + 1, count);
  quorv::ct::mark_public(&count, sizeof count);
  for (uint64_t i = 0; i < count; ++i) digits[i] = d[i];
  *ndigits = static_cast<int32_t>(count);
  quorv::secure_wipe(d, sizeof d);
  quorv::secure_wipe(&v, sizeof v);
  return 0;
}
