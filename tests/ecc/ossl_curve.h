// SPDX-License-Identifier: BSD-3-Clause
// ossl_curve.h - the 192-bit curve of GB 15629.11 built independently in
// OpenSSL (explicit parameters through EC_GROUP_new_curve_GFp), and small
// conversions between OpenSSL numbers and the library's forms. The test
// oracle for the ecc tests.
#pragma once

// The EC_KEY / ECDSA_SIG interface is deprecated in OpenSSL 3.0 but is the
// plainest way to sign and verify a raw digest.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ecc_test {

inline constexpr const char* kHexP = "BDB6F4FE3E8B1D9E0DA8C0D46F4C318CEFE4AFE3B6B8551F";
inline constexpr const char* kHexA = "BB8E5E8FBC115E139FE6A814FE48AAA6F0ADA1AA5DF91985";
inline constexpr const char* kHexB = "1854BEBDC31B21B7AEFC80AB0ECD10D5B1B3308E6DBF11C1";
inline constexpr const char* kHexGx = "4AD5F7048DE709AD51236DE65E4D4B482C836DC6E4106640";
inline constexpr const char* kHexGy = "02BB3A02D4AAADACAE24817A4CA3A1B014B5270432DB27D2";
inline constexpr const char* kHexN = "BDB6F4FE3E8B1D9E0DA8C0D40FC962195DFAE76F56564677";

inline BIGNUM* Hex(const char* h) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, h);
  return b;
}

// Curve - owns the OpenSSL group of the curve and a BN_CTX.
struct Curve {
  EC_GROUP* group = nullptr;
  BN_CTX* ctx = nullptr;
  BIGNUM* p = nullptr;
  BIGNUM* n = nullptr;

  Curve() {
    ctx = BN_CTX_new();
    p = Hex(kHexP);
    n = Hex(kHexN);
    BIGNUM* a = Hex(kHexA);
    BIGNUM* b = Hex(kHexB);
    BIGNUM* gx = Hex(kHexGx);
    BIGNUM* gy = Hex(kHexGy);
    group = EC_GROUP_new_curve_GFp(p, a, b, ctx);
    EC_POINT* g = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, g, gx, gy, ctx);
    BIGNUM* one = BN_new();
    BN_one(one);
    EC_GROUP_set_generator(group, g, n, one);
    BN_free(one);
    EC_POINT_free(g);
    BN_free(a);
    BN_free(b);
    BN_free(gx);
    BN_free(gy);
  }
  ~Curve() {
    EC_GROUP_free(group);
    BN_free(p);
    BN_free(n);
    BN_CTX_free(ctx);
  }
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  // Affine coordinates of pt as 24-byte big-endian strings (x || y); empty
  // for the point at infinity.
  std::vector<uint8_t> Coords(const EC_POINT* pt) const {
    if (EC_POINT_is_at_infinity(group, pt)) return {};
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(group, pt, x, y, ctx);
    std::vector<uint8_t> out(48);
    BN_bn2binpad(x, out.data(), 24);
    BN_bn2binpad(y, out.data() + 24, 24);
    BN_free(x);
    BN_free(y);
    return out;
  }

  // k*G + l*Q (Q may be null) as x || y.
  std::vector<uint8_t> Mul(const BIGNUM* k, const EC_POINT* q, const BIGNUM* l) const {
    EC_POINT* r = EC_POINT_new(group);
    EC_POINT_mul(group, r, k, q, l, ctx);
    auto c = Coords(r);
    EC_POINT_free(r);
    return c;
  }

  // The point (x || y).
  EC_POINT* Point(const uint8_t* xy) const {
    BIGNUM* x = BN_bin2bn(xy, 24, nullptr);
    BIGNUM* y = BN_bin2bn(xy + 24, 24, nullptr);
    EC_POINT* pt = EC_POINT_new(group);
    EC_POINT_set_affine_coordinates(group, pt, x, y, ctx);
    BN_free(x);
    BN_free(y);
    return pt;
  }

  // A key of this group with private key d.
  EC_KEY* Key(const BIGNUM* d) const {
    EC_KEY* key = EC_KEY_new();
    EC_KEY_set_group(key, group);
    EC_KEY_set_private_key(key, d);
    EC_POINT* q = EC_POINT_new(group);
    EC_POINT_mul(group, q, d, nullptr, nullptr, ctx);
    EC_KEY_set_public_key(key, q);
    EC_POINT_free(q);
    return key;
  }

  // e = SHA-256(msg) mod n as a 24-byte digest, the representative the
  // library signs.
  std::vector<uint8_t> Digest(const std::vector<uint8_t>& msg) const {
    uint8_t h[32];
    SHA256(msg.data(), msg.size(), h);
    BIGNUM* e = BN_bin2bn(h, 32, nullptr);
    BN_mod(e, e, n, ctx);
    std::vector<uint8_t> out(24);
    BN_bn2binpad(e, out.data(), 24);
    BN_free(e);
    return out;
  }
};

// Big-endian bytes of an OpenSSL number, padded to len.
inline std::vector<uint8_t> Bytes(const BIGNUM* b, int len) {
  std::vector<uint8_t> out(static_cast<size_t>(len));
  BN_bn2binpad(b, out.data(), len);
  return out;
}

// Digits (little-endian 32-bit words) of an OpenSSL number, 6 of them.
inline void Digits6(const BIGNUM* b, uint32_t out[6]) {
  uint8_t buf[24];
  BN_bn2binpad(b, buf, 24);
  for (int i = 0; i < 6; ++i) {
    const uint8_t* q = buf + 20 - 4 * i;
    out[i] = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
  }
}

inline std::string ToHex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : v) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Rng - a fixed-seed generator (splitmix64) for reproducible random cases.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(Next() >> 56);
  }
  // A random number below bound (bound > 0), from 32 random bytes.
  BIGNUM* Below(const BIGNUM* bound, BN_CTX* ctx) {
    uint8_t buf[32];
    Fill(buf, sizeof buf);
    BIGNUM* r = BN_bin2bn(buf, sizeof buf, nullptr);
    BN_mod(r, r, bound, ctx);
    return r;
  }
};

}  // namespace ecc_test
