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
// 64-bit limbs (field.h) from the bytes they come from to the bytes they go
// to, the multiplications are those of scalar_mul_ct.cc, and the scalar
// arithmetic modulo n is masked Montgomery arithmetic. Values become public
// only where the protocol publishes them (the public key, r and s), and
// there they are declassified for the secret-taint test (ct::mark_public).
// Verification sees public values only and is variable time.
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

using mont::Fe;

// RandomScalar - a uniform secret scalar in [1, n-1]: 24 random bytes read
// as a big-endian number, drawn again while zero or not below n. Whether a
// candidate is in range is public by design (a rejected draw is thrown
// away and says nothing about the one kept), so exactly that bit is
// declassified before the loop branches on it.
Fe RandomScalar() {
  Secret<24> raw;
  for (;;) {
    crypto::random_bytes(MutBytes(raw.data(), raw.size()));
    const Fe k = mont::FromBytes(raw.data());
    uint64_t ok = ~mont::IsZero(k) & mont::Lt(k, mont::kN.m) & 1u;
    ct::mark_public(&ok, sizeof ok);
    if (ok != 0) return k;
  }
}

// DigitsToBig - the value of nd digits (0..6), normalised.
BigNum DigitsToBig(const uint32_t* d, int nd) {
  BigNum r{};
  for (int i = 0; i < nd; ++i) r.digits[i] = d[i];
  r.ndigits = nd;
  BigNormalize(r);
  return r;
}

// HalfToBig - a signature half: leading zero bytes are passed over; a value
// that still needs more than 24 bytes is at least 2^192 > n and is refused
// (false), so halves of any length stay within the number's capacity.
bool HalfToBig(Bytes half, BigNum& r) {
  ByteReader in(half);
  while (in.remaining() > kCoordLen) {
    uint8_t b = 0;
    if (!in.u8(b) || b != 0) return false;
  }
  const Bytes rest = in.rest();
  OctetStringToBig(rest.data(), static_cast<uint32_t>(rest.size()), r);
  return true;
}

// CoordToWords - a big-endian coordinate of at most 24 bytes as 6 digits,
// zero digits above the value.
void CoordToWords(Bytes c, uint32_t* w) {
  BigNum v;
  OctetStringToBig(c.data(), static_cast<uint32_t>(c.size()), v);
  for (int i = 0; i < 6; ++i) w[i] = i < v.ndigits ? v.digits[i] : 0;
}


}  // namespace

BigNum HashToBig(std::span<const uint8_t> msg) {
  Secret<32> digest;
  mhash_sha256_ecc(msg.data(), static_cast<uint32_t>(msg.size()), digest.data());
  BigNum e{};
  OctetStringToBig(digest.data(), 32, e);
  for (int i = e.ndigits; i < 8; ++i) e.digits[i] = 0;
  e.ndigits = 8;
  return e;
}

namespace {

// HashModN - e = HashToBig(msg) mod n, the message representative of
// signing and verification.
BigNum HashModN(std::span<const uint8_t> msg) {
  BigNum n = g_curve.n;
  BigNum e = HashToBig(msg);
  BigNum er;
  BigMod(e, n, er);
  return er;
}

}  // namespace

// Sign - SEC 1 4.1.3: e = H(m) mod n; k uniform in [1, n-1]; R = kG;
// r = x_R mod n; s = k^-1 (e + d r) mod n; retry on r = 0 or s = 0.
// Secret: d and k, and everything computed from them until r and s, which
// the signature publishes; each is declassified once computed, before the
// test for zero. e is public (the hash of the message).
void Sign(std::span<const uint8_t> msg, const Fe& d_in, uint8_t* sig) {
  const BigNum er = HashModN(msg);
  Fe e;
  limbs::Load3(er, e.data());
  Fe d = mont::ReduceBelow(d_in, mont::kN);  // d may be given as d + n
  Fe k, x, y, r, s, t, kinv;
  for (;;) {
    k = RandomScalar();
    BaseTimesGCt(k, x, y);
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
  secure_wipe(&d, sizeof d);
  secure_wipe(&x, sizeof x);
  secure_wipe(&y, sizeof y);
}

// Verify - SEC 1 4.1.4: r, s in [1, n-1]; w = s^-1; u1 = e w; u2 = r w;
// v = x(u1 G + u2 Q) mod n; valid when v = r. The public point must lie on
// the curve with coordinates below p (SEC 1 3.2.2.1).
bool Verify(std::span<const uint8_t> msg, std::span<const uint8_t> sig, const EccPoint& Q) {
  if (!PointOnCurve(Q)) return false;
  BigNum n = g_curve.n;  // a copy: BigMod normalises its modulus in place
  const BigNum er = HashModN(msg);
  // Two halves of sig_len / 2 bytes each; an odd last byte is not read.
  ByteReader in(sig);
  const size_t h = sig.size() / 2;
  Bytes rh, sh;
  BigNum r, s;
  if (!in.bytes(h, rh) || !in.bytes(h, sh) || !HalfToBig(rh, r) || !HalfToBig(sh, s)) {
    return false;
  }
  if (BigIsZero(r) || BigIsZero(s) || BigCmp(r, n) >= 0 || BigCmp(s, n) >= 0) return false;
  BigNum w, u1, u2;
  ModInverse(s, n, w);
  {
    // u1 = e w, u2 = r w mod n: (e R) w R^-1, by the Montgomery product.
    mont::Fe ef, rf, wf;
    limbs::Load3(er, ef.data());
    limbs::Load3(r, rf.data());
    limbs::Load3(w, wf.data());
    const mont::Fe ew = ScalarMulModN(ef, wf), rw = ScalarMulModN(rf, wf);
    u1 = BigNum{};
    u2 = BigNum{};
    limbs::Store3(ew.data(), u1);  // normalised
    limbs::Store3(rw.data(), u2);
  }
  BigNum x;
  if (BigCmp(Q.x, g_curve.G.x) == 0) {
    // Q = G or Q = -G: the sum table would hold the point at infinity, so
    // u1 G + u2 Q = (u1 +- u2) G is computed with CombTimesG instead.
    BigNum u;
    if (BigCmp(Q.y, g_curve.G.y) == 0) {
      ModAdd(u1, u2, n, u);
    } else {
      BigNum tmp;
      if (BigSubAbs(u1, u2, tmp) == 0) {
        u = tmp;
      } else {
        BigSubAbs(n, tmp, u);
      }
    }
    BigNormalize(u);
    EccPoint P;
    CombTimesG(u, P);
    if (P.infinity == 1) return false;
    x = P.x;
  } else {
    BigNormalize(r);
    return JointXMatches_var(u1, u2, Q, r);
  }
  BigNum v;
  BigMod(x, n, v);
  BigNormalize(v);
  BigNormalize(r);
  return BigCmp(v, r) == 0;
}

// Ecdh - SEC 1 3.3.1 with the peer key validated first (SEC 1 3.2.2.1):
// first byte 0x04, coordinates below p, point on the curve. A private key
// that is zero or not below n, or a result at infinity, is refused.
bool Ecdh(const uint8_t* priv, const uint8_t* peer_pub, uint8_t* secret) {
  ByteReader in(peer_pub, ECC192_PUBKEY_LEN);
  uint8_t form = 0;
  Bytes x, y;
  if (!in.u8(form) || !in.bytes(kCoordLen, x) || !in.bytes(kCoordLen, y)) return false;
  if (form != 0x04) return false;  // only the uncompressed form (SEC 1 2.3.3)
  uint32_t wx[6], wy[6];
  CoordToWords(x, wx);
  CoordToWords(y, wy);
  EccPoint P;
  PointFromWords(wx, wy, P);
  if (!PointOnCurve(P)) return false;
  // Secret: the private key and the shared point. The key's range test is
  // public by the result (0 or 24).
  Fe k = mont::FromBytes(priv);
  uint64_t ok = ~mont::IsZero(k) & mont::Lt(k, mont::kN.m) & 1u;
  ct::mark_public(&ok, sizeof ok);
  if (ok != 0) {
    Fe px, py, rx, ry;
    limbs::Load3(P.x, px.data());
    limbs::Load3(P.y, py.data());
    // k in [1, n-1] and P of order n: the result is never the point at
    // infinity.
    KTimesPointCt(k, px, py, rx, ry);
    mont::ToBytes(rx, secret);
    secure_wipe(&rx, sizeof rx);
    secure_wipe(&ry, sizeof ry);
  }
  secure_wipe(&k, sizeof k);
  return ok != 0;
}

// GenKey - d uniform in [1, n-1], Q = dG. Secret: d; Q is the public key
// and is declassified once computed.
void GenKey(uint8_t* priv, uint8_t* pub) {
  Fe d = RandomScalar();
  Fe x, y;
  BaseTimesGCt(d, x, y);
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
  EnsureInit();
  GenKey(priv, pub);
  return 0;
}

// The private key goes from its bytes or digits straight into limbs: the
// normalised digit count of OctetStringToPriKey would depend on its value.
extern "C" QUORV_API int Sign_With_Private_Key(u8* sig, const u8* msg, uint32_t len,
                                               const uint32_t* priv, int32_t ndigits) {
  if (!sig || (!msg && len != 0) || !priv || ndigits < 0 || ndigits > 6) return 0;
  EnsureInit();
  uint32_t digits[6] = {};
  for (int i = 0; i < ndigits; ++i) digits[i] = priv[i];
  mont::Fe d = mont::FromDigits(digits);
  Sign(std::span<const uint8_t>(msg, msg ? len : 0), d, sig);
  quorv::secure_wipe(digits, sizeof digits);
  quorv::secure_wipe(&d, sizeof d);
  return ECC192_SIG_LEN;
}

extern "C" QUORV_API int ecc192_sign(const u8* priv, const u8* msg, uint32_t len, u8* sig) {
  if (!priv || !sig || (!msg && len != 0)) return 0;
  EnsureInit();
  mont::Fe d = mont::FromBytes(priv);
  Sign(std::span<const uint8_t>(msg, msg ? len : 0), d, sig);
  quorv::secure_wipe(&d, sizeof d);
  return ECC192_SIG_LEN;
}

extern "C" QUORV_API int Verify_With_Public_Key(const u8* msg, uint32_t len, const u8* sig,
                                                int sig_len, const uint32_t* x,
                                                const uint32_t* y) {
  if ((!msg && len != 0) || !sig || sig_len < 0 || !x || !y) return 0;
  EnsureInit();
  EccPoint Q;
  PointFromWords(x, y, Q);
  return Verify(std::span<const uint8_t>(msg, msg ? len : 0),
                std::span<const uint8_t>(sig, static_cast<size_t>(sig_len)), Q)
             ? 1
             : 0;
}

extern "C" QUORV_API int ecc192_verify(const u8* pub, const u8* msg, uint32_t len, const u8* sig,
                                       int sig_len) {
  if (!pub) return 0;
  // Byte 0 (the form) is not read: the 48 bytes after it are x || y.
  quorv::ByteReader in(pub, ECC192_PUBKEY_LEN);
  quorv::Bytes xy;
  if (!in.skip(1) || !in.bytes(48, xy)) return 0;
  uint32_t x[6] = {}, y[6] = {};
  const EccPointWords w{x, y};
  OctetStringToPubKey(xy.data(), 48, &w);
  return Verify_With_Public_Key(msg, len, sig, sig_len, x, y);
}

extern "C" QUORV_API int ecc192_ecdh(const u8* priv, const u8* peer_pub, u8* secret) {
  if (!priv || !peer_pub || !secret) return 0;
  EnsureInit();
  return Ecdh(priv, peer_pub, secret) ? ECC192_SECRET_LEN : 0;
}

extern "C" QUORV_API int PubKeyToOctetString(const EccPointWords* point, uint32_t capacity,
                                             uint32_t* out_len, u8* out) {
  if (!point || !point->x || !point->y || !out_len || !out) return 0;
  const BigNum x = DigitsToBig(point->x, 6);
  const BigNum y = DigitsToBig(point->y, 6);
  uint32_t lx = 0, ly = 0;
  (void)BigToFixedOctetString(x, 24, capacity, lx, out);
  (void)BigToFixedOctetString(y, 24, capacity, ly, out + lx);
  *out_len = lx + ly;
  return 0;
}

extern "C" QUORV_API int PriKeyToOctetString(const uint32_t* digits, int32_t ndigits,
                                             uint32_t len, uint32_t* out_len, u8* out) {
  if (!digits || !out_len || !out || ndigits < 0 || ndigits > BIGNUM_MAX_DIGITS) return 1;
  BigNum d = DigitsToBig(digits, ndigits);
  uint32_t n = 0;
  const int rc = BigToFixedOctetString(d, len, len, n, out);
  BigWipe(d);
  if (rc != 0) return 1;
  *out_len = n;
  return 0;
}

extern "C" QUORV_API int OctetStringToPubKey(const u8* octets, uint32_t len,
                                             const EccPointWords* point) {
  if (!octets || !point || !point->x || !point->y || len > 48) return 1;
  quorv::ByteReader in(octets, len);
  quorv::Bytes hx, hy;
  if (!in.bytes(len / 2, hx) || !in.bytes(len / 2, hy)) return 1;
  CoordToWords(hx, point->x);
  CoordToWords(hy, point->y);
  return 0;
}

extern "C" QUORV_API int OctetStringToPriKey(const u8* octets, uint32_t len, uint32_t* digits,
                                             int32_t* ndigits) {
  if (!octets || !digits || !ndigits || len > 24) return 1;
  BigNum d;
  OctetStringToBig(octets, len, d);
  for (int i = 0; i < d.ndigits; ++i) digits[i] = d.digits[i];
  *ndigits = d.ndigits;
  BigWipe(d);
  return 0;
}
