// SPDX-License-Identifier: BSD-3-Clause
// wapi_pki.cc - the WAPI test PKI on OpenSSL's BN / EC arithmetic.
#include "wapi_pki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace wapi_pki {

// These vectors are filled at run time during static initialisation, so code in another
// translation unit's static initialisers must not rely on them. Each holds tag, length and value,
// which lets it go straight into seq().
const Bytes kCurveOid = {0x06, 0x09, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
const Bytes kEcPublicKeyOid = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const Bytes kSignatureOid = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x01};

namespace {

// The 192-bit curve of GB 15629.11: y^2 = x^3 + a x + b over GF(p), base
// point G of prime order n, cofactor 1.
constexpr const char* kP = "BDB6F4FE3E8B1D9E0DA8C0D46F4C318CEFE4AFE3B6B8551F";
constexpr const char* kA = "BB8E5E8FBC115E139FE6A814FE48AAA6F0ADA1AA5DF91985";
constexpr const char* kB = "1854BEBDC31B21B7AEFC80AB0ECD10D5B1B3308E6DBF11C1";
constexpr const char* kGx = "4AD5F7048DE709AD51236DE65E4D4B482C836DC6E4106640";
constexpr const char* kGy = "02BB3A02D4AAADACAE24817A4CA3A1B014B5270432DB27D2";
constexpr const char* kN = "BDB6F4FE3E8B1D9E0DA8C0D40FC962195DFAE76F56564677";
// Byte width of both coordinates and scalars: p and n are each 192 bits long, so one width serves
// x, y, d, r and s.
constexpr int kLen = 24;

// Clears the number before freeing it, because the same Bn type holds private scalars and signing
// nonces.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// The null start value matters: BN_hex2bn allocates a new number only when the pointer it is given
// is null.
Bn hex_bn(const char* hex) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hex);
  return Bn(b);
}
Bn bytes_bn(const Bytes& v) { return Bn(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr)); }
// Pads with zeros on the left, so a value of 23 bytes still fills its 24-byte slot and r || s can
// be split at a fixed offset. The value must be below 2^192.
Bytes bn_fixed(const BIGNUM* b) {
  Bytes out(kLen);
  BN_bn2binpad(b, out.data(), kLen);
  return out;
}

// The pointer is borrowed from the shared group and must not be freed or put in a Bn.
const BIGNUM* order() { return EC_GROUP_get0_order(curve_group()); }

// Replaces whatever x and y held. The result is false for the point at infinity, which has no
// affine coordinates.
bool point_xy(const EC_POINT* pt, Bn& x, Bn& y, BN_CTX* ctx) {
  x.reset(BN_new());
  y.reset(BN_new());
  return EC_POINT_get_affine_coordinates(curve_group(), pt, x.get(), y.get(), ctx) == 1;
}

// e = SHA-256(msg) read big-endian, reduced mod n (all 256 bits).
Bn digest_mod_n(const Bytes& msg, BN_CTX* ctx) {
  uint8_t d[32];
  unsigned int dl = 0;
  EVP_Digest(msg.data(), msg.size(), d, &dl, EVP_sha256(), nullptr);
  Bn e(BN_bin2bn(d, 32, nullptr));
  BN_nnmod(e.get(), e.get(), order(), ctx);
  return e;
}

// Content length of the minimal DER INTEGER of a non-negative value.
size_t integer_len(const BIGNUM* v) {
  // Zero has no significant bytes but still takes one content byte. A bit count divisible by 8
  // means the top bit is set, so a 0x00 must go in front: 192 bits give 25 bytes, 191 bits give
  // 24.
  const int bytes = BN_num_bytes(v);
  if (bytes == 0) return 1;
  return static_cast<size_t>(bytes) + (BN_num_bits(v) % 8 == 0 ? 1 : 0);
}

// The content of a minimal positive DER INTEGER for a big-endian value.
Bytes integer_content(const Bytes& v) {
  // The scan stops at the last byte, so 00 00 becomes 00 rather than nothing. 00 80 keeps its zero
  // as the sign byte, and empty input also yields a single 00.
  size_t i = 0;
  while (i + 1 < v.size() && v[i] == 0) ++i;
  Bytes out;
  out.reserve(v.size() + 1);
  if (i >= v.size() || (v[i] & 0x80)) out.push_back(0);
  for (; i < v.size(); ++i) out.push_back(v[i]);
  return out;
}

void append(Bytes& out, const Bytes& v) { out.insert(out.end(), v.begin(), v.end()); }

// The parts must already be complete DER elements; they are joined in the order given and only the
// outer header is added.
Bytes seq(std::initializer_list<Bytes> parts) {
  Bytes c;
  for (const Bytes& p : parts) append(c, p);
  return der_element(0x30, c);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes name(const CertOptions& o) {
  // Each attribute gets a SET of its own, so the order of the calls below is the order in the
  // Name.
  auto rdn = [](uint8_t attr, uint8_t str_tag, const std::string& v) {
    const Bytes oid = {0x06, 0x03, 0x55, 0x04, attr};  // 2.5.4.attr (X.520)
    Bytes atv = oid;
    append(atv, der_element(str_tag, text(v)));
    return der_element(0x31, der_element(0x30, atv));
  };
  Bytes c;
  append(c, rdn(6, 0x13, o.country));        // countryName, PrintableString
  append(c, rdn(10, 0x0C, o.organization));  // organizationName, UTF8String
  append(c, rdn(3, 0x0C, o.common_name));    // commonName, UTF8String
  return der_element(0x30, c);
}

// UTCTime has a two-digit year, so the century is cut off: "20250101000000Z" becomes
// "250101000000Z". The text is not checked in either form.
Bytes time_element(const std::string& t, bool generalized) {
  if (generalized) return der_element(0x18, text(t));
  return der_element(0x17, text(t.size() > 2 ? t.substr(2) : t));
}

Bytes serial_element(const CertOptions& o) {
  Bytes content;
  if (o.serial_element_len) {
    // Element = tag + length octets + content; pick the content size.
    const size_t total = o.serial_element_len;
    size_t c = 0;
    // The header takes 2, 3 or 4 bytes depending on the content size: a total of 129 gives 127
    // content bytes, 131 gives 128 and 260 gives 256. Totals that no length form can reach, such
    // as 130 and 259, leave c at 0 and end up with one content byte.
    if (total >= 2 && total - 2 <= 127) c = total - 2;
    else if (total >= 3 && total - 3 >= 128 && total - 3 <= 255) c = total - 3;
    else if (total >= 4 && total - 4 >= 256) c = total - 4;
    content.resize(c ? c : 1);
    RAND_bytes(content.data(), static_cast<int>(content.size()));
    // Clearing the top bit keeps the INTEGER positive, and setting the low bit keeps the first
    // byte non-zero. The encoding is thus minimal without adding or removing a byte, which
    // preserves the size chosen above.
    content[0] = static_cast<uint8_t>((content[0] & 0x7F) | 0x01);
  } else if (!o.serial.empty()) {
    // Taken verbatim, so a caller can also write a negative or non-minimal serial number.
    content = o.serial;
  } else {
    content.resize(8);
    RAND_bytes(content.data(), 8);
    content[0] = static_cast<uint8_t>((content[0] & 0x7F) | 0x01);
  }
  return der_element(0x02, content);
}

Bytes spki(const Bytes& pub) {
  // The first content byte of a BIT STRING counts its unused bits, here none.
  Bytes bits = {0x00};
  append(bits, pub);
  return seq({seq({kEcPublicKeyOid, kCurveOid}), der_element(0x03, bits)});
}

// Shared by make_asu and issue. An empty issuer_name means self-signed: the subject doubles as
// issuer and the new key signs, so signer is ignored. The result is empty only when sign() gives
// up.
std::optional<Credential> build(const Bytes& issuer_name, const KeyPair& signer, CertOptions o) {
  Credential c;
  c.key = o.key ? *o.key : generate_key();
  c.subject = name(o);
  c.issuer = issuer_name.empty() ? c.subject : issuer_name;
  c.serial = serial_element(o);
  // Version numbers count from zero, so 2 means v3, the version that allows the extensions added
  // below.
  const Bytes version = der_element(0xA0, der_element(0x02, {0x02}));
  const Bytes alg = seq({kSignatureOid, kCurveOid});
  const Bytes validity =
      seq({time_element(o.not_before, o.generalized_time), time_element(o.not_after, o.generalized_time)});
  Bytes tbs_content;
  // X.509 fixes this order, with the public key and then the extensions following; the elements
  // carry no names that would let a reader sort them out.
  for (const Bytes* p : std::initializer_list<const Bytes*>{&version, &c.serial, &alg, &c.issuer, &validity, &c.subject}) {
    append(tbs_content, *p);
  }
  append(tbs_content, spki(c.key.pub));
  if (o.ca) {
    // [3] { SEQUENCE { SEQUENCE { basicConstraints, critical, { cA TRUE } } } }
    const Bytes bc_oid = {0x06, 0x03, 0x55, 0x1D, 0x13};
    const Bytes ext = seq({bc_oid, {0x01, 0x01, 0xFF}, der_element(0x04, seq({{0x01, 0x01, 0xFF}}))});
    append(tbs_content, der_element(0xA3, seq({ext})));
  }
  c.tbs = der_element(0x30, tbs_content);

  Bytes r, s;
  if (o.raw_r || o.raw_s) {
    // Setting just one of the two raw values is enough to skip signing; the other then becomes the
    // INTEGER 1.
    r = o.raw_r.value_or(Bytes{0x01});
    s = o.raw_s.value_or(Bytes{0x01});
  } else {
    // The signature covers the complete TBS element including its header, so c.tbs must be final
    // here. sign_with takes precedence over both the self-signing key and the issuer's, while the
    // issuer name stays as set.
    const auto sig = sign(o.sign_with ? *o.sign_with : (issuer_name.empty() ? c.key : signer), c.tbs,
                          o.r_len, o.s_len);
    if (!sig) return std::nullopt;
    r = integer_content(Bytes(sig->begin(), sig->begin() + kLen));
    s = integer_content(Bytes(sig->begin() + kLen, sig->end()));
    // Done after the DER conversion, so the content length stays the same and only the value of s
    // changes.
    if (o.corrupt_signature) s.back() ^= 0x01;
  }
  Bytes sig_value = {0x00};
  append(sig_value, seq({der_element(0x02, r), der_element(0x02, s)}));
  // X.509 requires the outer algorithm to equal the one inside the TBS, hence the same alg bytes
  // twice.
  c.der = seq({c.tbs, alg, der_element(0x03, sig_value)});
  return c;
}

}  // namespace

const EC_GROUP* curve_group() {
  // A function-local static is initialised once, even when threads race to the first call.
  static EC_GROUP* const g = [] {
    Ctx ctx(BN_CTX_new());
    Bn p = hex_bn(kP), a = hex_bn(kA), b = hex_bn(kB), gx = hex_bn(kGx), gy = hex_bn(kGy),
       n = hex_bn(kN), one = hex_bn("1");
    EC_GROUP* grp = EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get());
    Point gen(grp ? EC_POINT_new(grp) : nullptr);
    // The generator and order must be set before EC_GROUP_check, which tests them along with the
    // curve. A mistyped constant therefore aborts here instead of surfacing later as a bad
    // signature.
    if (!gen || EC_POINT_set_affine_coordinates(grp, gen.get(), gx.get(), gy.get(), ctx.get()) != 1 ||
        EC_GROUP_set_generator(grp, gen.get(), n.get(), one.get()) != 1 ||
        EC_GROUP_check(grp, ctx.get()) != 1) {
      std::fprintf(stderr, "wapi_pki: the curve cannot be set up\n");
      std::abort();
    }
    return grp;
  }();
  return g;
}

// Uses the shortest length form: 200 content bytes give 81 C8, 300 give 82 01 2C. Content must not
// exceed 65535 bytes, since two length octets are the most written here.
Bytes der_element(uint8_t tag, const Bytes& content) {
  Bytes out = {tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFF) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  append(out, content);
  return out;
}

// Computes Q = dG. d must lie in 1 .. n-1, since 0 or n would give the point at infinity, which
// has no x and y to write.
KeyPair key_from_private(const Bytes& priv) {
  Ctx ctx(BN_CTX_new());
  Bn d = bytes_bn(priv);
  Point q(EC_POINT_new(curve_group()));
  EC_POINT_mul(curve_group(), q.get(), d.get(), nullptr, nullptr, ctx.get());
  Bn x, y;
  point_xy(q.get(), x, y, ctx.get());
  KeyPair k;
  k.priv = bn_fixed(d.get());
  k.pub = {0x04};
  append(k.pub, bn_fixed(x.get()));
  append(k.pub, bn_fixed(y.get()));
  return k;
}

KeyPair generate_key() {
  Bn d(BN_new());
  do {
    // The draw covers 0 .. n-1, so zero has to be rejected separately.
    BN_rand_range(d.get(), order());
  } while (BN_is_zero(d.get()));
  return key_from_private(bn_fixed(d.get()));
}

std::optional<Bytes> sign(const KeyPair& key, const Bytes& msg, size_t r_len, size_t s_len) {
  Ctx ctx(BN_CTX_new());
  Bn d = bytes_bn(key.priv);
  Bn e = digest_mod_n(msg, ctx.get());
  Bn k(BN_new()), r(BN_new()), s(BN_new()), t(BN_new()), kinv(BN_new());
  Point big_r(EC_POINT_new(curve_group()));
  // Rejected draws count too. A 23-byte r needs a value below 2^183, about one draw in 380; asking
  // 23 for both r and s succeeds about once in 144000 draws, so the limit can be reached.
  for (int attempt = 0; attempt < 200000; ++attempt) {
    // k uniform in 1 .. n-1; R = kG; r = x(R) mod n; s = k^-1 (e + d r) mod n.
    do {
      BN_rand_range(k.get(), order());
    } while (BN_is_zero(k.get()));
    EC_POINT_mul(curve_group(), big_r.get(), k.get(), nullptr, nullptr, ctx.get());
    Bn x, y;
    if (!point_xy(big_r.get(), x, y, ctx.get())) return std::nullopt;
    BN_nnmod(r.get(), x.get(), order(), ctx.get());
    if (BN_is_zero(r.get())) continue;
    // Testing r first discards most unsuitable nonces before the costlier inversion.
    if (r_len && integer_len(r.get()) != r_len) continue;
    BN_mod_mul(t.get(), d.get(), r.get(), order(), ctx.get());
    BN_mod_add(t.get(), t.get(), e.get(), order(), ctx.get());
    BN_mod_inverse(kinv.get(), k.get(), order(), ctx.get());
    BN_mod_mul(s.get(), kinv.get(), t.get(), order(), ctx.get());
    if (BN_is_zero(s.get())) continue;
    if (s_len && integer_len(s.get()) != s_len) continue;
    Bytes out = bn_fixed(r.get());
    append(out, bn_fixed(s.get()));
    return out;
  }
  return std::nullopt;
}

bool verify(const Bytes& pub, const Bytes& msg, const Bytes& sig) {
  // Fixes the layout before any offset is used: the uncompressed marker plus two 24-byte
  // coordinates, and two 24-byte halves of the signature.
  if (pub.size() != 49 || pub[0] != 0x04 || sig.size() != 2 * kLen) return false;
  Ctx ctx(BN_CTX_new());
  Bn r(BN_bin2bn(sig.data(), kLen, nullptr)), s(BN_bin2bn(sig.data() + kLen, kLen, nullptr));
  // Both values must lie in 1 .. n-1; a zero s would have no inverse below.
  if (BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), order()) >= 0 ||
      BN_cmp(s.get(), order()) >= 0) {
    return false;
  }
  Bn qx(BN_bin2bn(pub.data() + 1, kLen, nullptr)), qy(BN_bin2bn(pub.data() + 1 + kLen, kLen, nullptr));
  Point q(EC_POINT_new(curve_group()));
  // OpenSSL refuses coordinates that are not on the curve, so such a public key fails verification
  // here.
  if (EC_POINT_set_affine_coordinates(curve_group(), q.get(), qx.get(), qy.get(), ctx.get()) != 1) {
    return false;
  }
  // u1 = e w, u2 = r w with w = s^-1; v = x(u1 G + u2 Q) mod n.
  Bn e = digest_mod_n(msg, ctx.get());
  Bn w(BN_new()), u1(BN_new()), u2(BN_new()), v(BN_new());
  BN_mod_inverse(w.get(), s.get(), order(), ctx.get());
  BN_mod_mul(u1.get(), e.get(), w.get(), order(), ctx.get());
  BN_mod_mul(u2.get(), r.get(), w.get(), order(), ctx.get());
  Point x(EC_POINT_new(curve_group()));
  EC_POINT_mul(curve_group(), x.get(), u1.get(), q.get(), u2.get(), ctx.get());
  if (EC_POINT_is_at_infinity(curve_group(), x.get())) return false;
  Bn xx, xy;
  if (!point_xy(x.get(), xx, xy, ctx.get())) return false;
  // p is larger than n, so x can exceed the order; sign() reduced it the same way, and the
  // comparison needs both in the same range.
  BN_nnmod(v.get(), xx.get(), order(), ctx.get());
  return BN_cmp(v.get(), r.get()) == 0;
}

std::optional<Credential> make_asu(CertOptions opts) {
  // An explicitly chosen "user" cannot be told from the default and is renamed as well.
  if (opts.common_name == "user") opts.common_name = "asu";
  opts.ca = true;
  // The empty name selects self-signing in build(), so the empty KeyPair is never used to sign.
  return build({}, KeyPair{}, std::move(opts));
}

// Nothing here requires the issuer to be a CA, so a user certificate can issue too; its private
// key is needed unless sign_with is set.
std::optional<Credential> issue(const Credential& issuer, CertOptions opts) {
  return build(issuer.subject, issuer.key, std::move(opts));
}

Bytes key_der(const KeyPair& key) {
  // ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING,
  //   [0] parameters (the curve OID), [1] publicKey BIT STRING } (RFC 5915)
  Bytes bits = {0x00};
  append(bits, key.pub);
  // With a 24-byte priv and a 49-byte pub the parts take 3 + 26 + 13 + 54 = 96 bytes, and the
  // outer header makes 98.
  return seq({der_element(0x02, {0x01}), der_element(0x04, key.priv), der_element(0xA0, kCurveOid),
              der_element(0xA1, der_element(0x03, bits))});
}

std::string pem(const std::string& label, const Bytes& der) {
  // The extra byte is for the NUL that EVP_EncodeBlock appends but does not count. For 98 bytes
  // the buffer is 133 long and is cut to 132 characters, written as lines of 64, 64 and 4.
  std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der.data(),
                                static_cast<int>(der.size()));
  b64.resize(static_cast<size_t>(n));
  std::string out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  out += "-----END " + label + "-----\n";
  return out;
}

std::string cert_pem(const Credential& c) { return pem("CERTIFICATE", c.der); }
std::string key_pem(const KeyPair& key) { return pem("EC PRIVATE KEY", key_der(key)); }

}  // namespace wapi_pki
