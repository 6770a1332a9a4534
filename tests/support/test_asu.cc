// SPDX-License-Identifier: BSD-3-Clause
// test_asu.cc - the test ASU and the certificate side of the test AE, on
// OpenSSL only.
#define OPENSSL_SUPPRESS_DEPRECATED 1  // the EC_KEY / ECDSA_SIG interface is the plainest oracle

#include "test_asu.h"
#include "wapi_pki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorv::test {

namespace {

// Failures of the oracle itself end the test process here, whereas a malformed peer key or request
// is reported through a false, null or empty result.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "test_asu: %s\n", what);
  std::abort();
}

// Width in bytes of private keys, of r and s, and of the ECDH x coordinate. An uncompressed public
// point is therefore 1 + 24 + 24 = 49 bytes and a signature 48.
constexpr size_t kScalarLen = 24;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct KeyFree {
  void operator()(EC_KEY* k) const { EC_KEY_free(k); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Key = std::unique_ptr<EC_KEY, KeyFree>;
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// The curve, shared with the test PKI.
const EC_GROUP* group() { return wapi_pki::curve_group(); }

// Borrowed from the shared group, so callers must not free it.
const BIGNUM* order() { return EC_GROUP_get0_order(group()); }

// Big-endian, padded with zeros on the left: the value 5 at len 24 gives 23 zero bytes and then
// 05. A number that needs more than len bytes aborts instead of being cut.
ByteVec bn_bytes(const BIGNUM* b, size_t len) {
  ByteVec out(len);
  if (BN_bn2binpad(b, out.data(), static_cast<int>(len)) != static_cast<int>(len)) fatal("bn2binpad");
  return out;
}

// Returns null for a malformed point. The length and 0x04 tests admit the uncompressed form alone,
// and EC_POINT_oct2point refuses coordinates that do not satisfy the curve equation, so callers
// get validation together with decoding.
Point point_from(const ByteVec& pub) {
  Point p(EC_POINT_new(group()));
  if (!p) fatal("EC_POINT_new");
  if (pub.size() != 49 || pub[0] != 0x04 ||
      EC_POINT_oct2point(group(), p.get(), pub.data(), pub.size(), nullptr) != 1) {
    return nullptr;
  }
  return p;
}

// The point at infinity encodes to a single byte, so it ends in fatal() here and cannot come out
// as a public key.
ByteVec point_bytes(const EC_POINT* p) {
  ByteVec out(49);
  if (EC_POINT_point2oct(group(), p, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                         nullptr) != 49) {
    fatal("point2oct");
  }
  return out;
}

// Recomputes the public point as priv * G, so the two halves of the key cannot disagree. The
// EC_KEY setters copy their arguments, which is why d and q may be freed on return.
Key key_from_priv(const ByteVec& priv) {
  Key k(EC_KEY_new());
  if (!k || EC_KEY_set_group(k.get(), group()) != 1) fatal("EC_KEY_new");
  Bn d(BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
  Point q(EC_POINT_new(group()));
  if (!d || !q || EC_POINT_mul(group(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1 ||
      EC_KEY_set_private_key(k.get(), d.get()) != 1 || EC_KEY_set_public_key(k.get(), q.get()) != 1) {
    fatal("key_from_priv");
  }
  return k;
}

// e = SHA-256(msg) as a 256-bit integer mod n, as 24 bytes: handed to
// OpenSSL's ECDSA as the "digest", which it then uses whole (24 bytes =
// the bit length of n).
ByteVec reduced_digest(const uint8_t* msg, size_t len) {
  uint8_t h[SHA256_DIGEST_LENGTH];
  SHA256(msg, len, h);
  Bn e(BN_bin2bn(h, sizeof h, nullptr));
  Bn r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  // Passing the 32-byte hash straight to ECDSA would make OpenSSL keep its leftmost 192 bits, a
  // different number from the hash mod n, and signatures would not match the station's.
  if (!e || !r || !ctx || BN_nnmod(r.get(), e.get(), order(), ctx) != 1) fatal("digest mod n");
  BN_CTX_free(ctx);
  return bn_bytes(r.get(), kScalarLen);
}

// Network byte order: 0x1234 is appended as 12 34.
void put16(ByteVec& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void put(ByteVec& v, const ByteVec& b) { v.insert(v.end(), b.begin(), b.end()); }

// Aborts on DER that does not parse, so hand it the test's own certificates and not bytes taken
// from a frame. d2i_X509 advances the pointer it is given, hence the local p.
Cert parse_cert(const ByteVec& der) {
  const unsigned char* p = der.data();
  Cert x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!x) fatal("d2i_X509");
  return x;
}

// With out null, i2d_X509_NAME allocates the buffer itself; it is copied and then released with
// OPENSSL_free.
ByteVec der_of_name(const X509_NAME* name) {
  unsigned char* out = nullptr;
  const int n = i2d_X509_NAME(name, &out);
  if (n <= 0) fatal("i2d_X509_NAME");
  ByteVec v(out, out + n);
  OPENSSL_free(out);
  return v;
}

// A minimal cursor over the request, as the AE reads it.
struct Cursor {
  // Held by reference, so the vector must outlive the cursor.
  const ByteVec& b;
  size_t pos = 0;
  // Sticky: after the first short read each later read returns zero or an empty vector without
  // moving pos, so a run of reads can be checked once at its end.
  bool ok = true;
  // The subtraction cannot wrap, because pos advances only after has() has confirmed the bytes are
  // there.
  bool has(size_t n) const { return ok && b.size() - pos >= n; }
  uint8_t u8() {
    if (!has(1)) {
      ok = false;
      return 0;
    }
    return b[pos++];
  }
  uint16_t u16() {
    // Two statements fix the order of the reads; inside one expression the compiler could evaluate
    // the low byte first.
    const uint16_t hi = u8();
    const uint16_t lo = u8();
    return static_cast<uint16_t>((hi << 8) | lo);
  }
  ByteVec take(size_t n) {
    if (!has(n)) {
      ok = false;
      return {};
    }
    ByteVec v(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += n;
    return v;
  }
};

// Compared and emitted as one 18-byte block; parse_request() takes exactly 18 bytes for it, and
// its last 11 bytes equal wapi_curve_oid().
const ByteVec kSignAlg = {0x00, 0x10, 0x01, 0x01, 0x01, 0x00, 0x0B, 0x06, 0x09,
                          0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};

}  // namespace

const ByteVec& wapi_curve_oid() {
  static const ByteVec oid = {0x06, 0x09, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
  return oid;
}

EcKeyPair wapi_genkey() {
  Bn d(BN_new());
  if (!d) fatal("BN_new");
  // BN_rand_range yields 0 to n - 1; drawing again on zero leaves a private key in 1 to n - 1.
  do {
    if (BN_rand_range(d.get(), order()) != 1) fatal("BN_rand_range");
  } while (BN_is_zero(d.get()));
  EcKeyPair kp;
  kp.priv = bn_bytes(d.get(), kScalarLen);
  kp.pub = wapi_public_key(kp.priv);
  return kp;
}

// Computes priv * G. A scalar that is zero mod n would give the point at infinity, which
// point_bytes() turns into an abort.
ByteVec wapi_public_key(const ByteVec& priv) {
  Bn d(BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
  Point q(EC_POINT_new(group()));
  if (!d || !q || EC_POINT_mul(group(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1) {
    fatal("public key");
  }
  return point_bytes(q.get());
}

// Returns r || s as two fixed 24-byte numbers, not the DER form OpenSSL usually emits. ECDSA uses
// a fresh nonce, so signing the same message twice gives different bytes; check a result with
// wapi_verify(), not by comparison.
ByteVec wapi_sign(const ByteVec& priv, const uint8_t* msg, size_t len) {
  Key k = key_from_priv(priv);
  const ByteVec e = reduced_digest(msg, len);
  Sig s(ECDSA_do_sign(e.data(), static_cast<int>(e.size()), k.get()));
  if (!s) fatal("ECDSA_do_sign");
  // Both pointers belong to s and are valid only while it lives.
  const BIGNUM *r = nullptr, *sv = nullptr;
  ECDSA_SIG_get0(s.get(), &r, &sv);
  ByteVec out = bn_bytes(r, kScalarLen);
  put(out, bn_bytes(sv, kScalarLen));
  return out;
}

bool wapi_verify(const ByteVec& pub, const uint8_t* msg, size_t len, const ByteVec& sig) {
  if (sig.size() != 2 * kScalarLen) return false;
  Point q = point_from(pub);
  if (!q) return false;
  Key k(EC_KEY_new());
  if (!k || EC_KEY_set_group(k.get(), group()) != 1 || EC_KEY_set_public_key(k.get(), q.get()) != 1) {
    return false;
  }
  Sig s(ECDSA_SIG_new());
  // Raw pointers on purpose: ECDSA_SIG_set0 takes ownership of both numbers on success, and a Bn
  // wrapper would free them a second time.
  BIGNUM* r = BN_bin2bn(sig.data(), kScalarLen, nullptr);
  BIGNUM* sv = BN_bin2bn(sig.data() + kScalarLen, kScalarLen, nullptr);
  if (!s || !r || !sv || ECDSA_SIG_set0(s.get(), r, sv) != 1) fatal("ECDSA_SIG_set0");
  const ByteVec e = reduced_digest(msg, len);
  // ECDSA_do_verify returns 0 for a mismatch and -1 for an error, so only an exact 1 counts as
  // valid.
  return ECDSA_do_verify(e.data(), static_cast<int>(e.size()), s.get(), k.get()) == 1;
}

// Multiplies the peer's point by priv and keeps x, the value both sides reach. It is empty when
// the peer key is malformed or off the curve, or when the product is the point at infinity, which
// has no affine coordinates.
ByteVec wapi_ecdh_x(const ByteVec& priv, const ByteVec& peer_pub) {
  Point peer = point_from(peer_pub);
  if (!peer) return {};
  Bn d(BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
  Point r(EC_POINT_new(group()));
  Bn x(BN_new());
  if (!d || !r || !x || EC_POINT_mul(group(), r.get(), nullptr, peer.get(), d.get(), nullptr) != 1 ||
      EC_POINT_get_affine_coordinates(group(), r.get(), x.get(), nullptr, nullptr) != 1) {
    return {};
  }
  // Leading zeros must stay: x becomes an HMAC key, and dropping them would change the derived
  // keys.
  return bn_bytes(x.get(), kScalarLen);
}

bool wapi_on_curve(const ByteVec& pub) { return point_from(pub) != nullptr; }

// Takes the text first and the key second, the reverse of ossl_kd_hmac_sha256() in test_ae.h. The
// first round hashes the text and each later one the previous MAC. For len 48 two rounds give 64
// bytes, cut to 48; for 16 one round is enough.
ByteVec kd_hmac_sha256(const ByteVec& text, const ByteVec& key, size_t len) {
  ByteVec out;
  ByteVec block = text;
  while (out.size() < len) {
    uint8_t mac[32];
    unsigned mac_len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), block.data(), block.size(), mac,
              &mac_len)) {
      fatal("HMAC");
    }
    block.assign(mac, mac + 32);
    out.insert(out.end(), mac, mac + 32);
  }
  out.resize(len);
  return out;
}

ByteVec sha256(const ByteVec& data) {
  ByteVec out(32);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

// Concatenates the DER of subject, issuer and serial number, in that order. Each part keeps its
// tag and length, so no separators are needed. The same bytes serve as identity fields in the
// messages and as the expected values in parse_request().
ByteVec cert_identity(const ByteVec& der) {
  Cert x = parse_cert(der);
  ByteVec id = der_of_name(X509_get_subject_name(x.get()));
  put(id, der_of_name(X509_get_issuer_name(x.get())));
  unsigned char* out = nullptr;
  const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(x.get()), &out);
  if (n <= 0) fatal("i2d_ASN1_INTEGER");
  id.insert(id.end(), out, out + n);
  OPENSSL_free(out);
  return id;
}

ByteVec cert_public_key(const ByteVec& der) {
  Cert x = parse_cert(der);
  // The raw subjectPublicKey BIT STRING: it reads whether or not OpenSSL
  // knows the curve the certificate names.
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x.get());
  if (!bits) fatal("X509_get0_pubkey_bitstr");
  // Copied while x is alive, since bits points into the certificate.
  return ByteVec(bits->data, bits->data + bits->length);
}

// The length field counts the 12 header bytes too: a 100-byte body gives 112. It has 16 bits, so a
// body may hold at most 65523 bytes. The two closing zeros are the fragment number and flag of an
// unfragmented frame.
ByteVec wai_frame(uint8_t stype, uint16_t packets_sc, const ByteVec& body) {
  ByteVec f;
  put16(f, 1);
  f.push_back(1);
  f.push_back(stype);
  put16(f, 0);
  put16(f, static_cast<uint16_t>(12 + body.size()));
  put16(f, packets_sc);
  f.push_back(0);
  f.push_back(0);
  put(f, body);
  return f;
}

// Derives the keys and identities once from the credentials and aborts if the AE's private key
// does not belong to its certificate. The random auth_id_ drawn here goes out in activation_body()
// and must come back in the station's request.
TestAsu::TestAsu(AsuCredentials creds) : creds_(std::move(creds)) {
  asu_pub_ = wapi_public_key(creds_.asu_priv);
  ae_pub_ = wapi_public_key(creds_.ae_priv);
  user_pub_ = cert_public_key(creds_.user_cert);
  if (cert_public_key(creds_.ae_cert) != ae_pub_) fatal("AE key does not match its certificate");
  asu_identity_ = cert_identity(creds_.asu_cert);
  ae_identity_ = cert_identity(creds_.ae_cert);
  user_identity_ = cert_identity(creds_.user_cert);
  auth_id_.resize(32);
  if (RAND_bytes(auth_id_.data(), 32) != 1) fatal("RAND_bytes");
}

// Repeated calls with the same flag give the same bytes, because nothing is drawn here. The fixed
// parts add up to 55 bytes; the ASU identity and the AE certificate come on top.
ByteVec TestAsu::activation_body(uint8_t flag) const {
  ByteVec b;
  b.push_back(flag);
  put(b, auth_id_);
  put16(b, 1);
  put16(b, static_cast<uint16_t>(asu_identity_.size()));
  put(b, asu_identity_);
  put16(b, 1);
  put16(b, static_cast<uint16_t>(creds_.ae_cert.size()));
  put(b, creds_.ae_cert);
  b.push_back(1);
  put16(b, static_cast<uint16_t>(wapi_curve_oid().size()));
  put(b, wapi_curve_oid());
  return b;
}

// Works in two passes: first the framing, then the values against this object's own state, with
// the signature last. q is filled as reading proceeds, so after a failure it may be partly set.
// why may be null.
bool TestAsu::parse_request(const ByteVec& frame, AccessRequest& q, std::string* why) const {
  auto fail = [&](const char* m) {
    if (why) *why = m;
    return false;
  };
  Cursor h{frame};
  // The || operators run left to right, which keeps the reads in wire order.
  if (h.u16() != 1 || h.u8() != 1 || h.u8() != 4 || h.u16() != 0) return fail("header");
  const uint16_t length = h.u16();
  q.packets_sc = h.u16();
  // h.ok here proves that the frame holds a full 12-byte header, which the construction of body
  // below relies on.
  if (h.u8() != 0 || h.u8() != 0 || !h.ok) return fail("fragment fields");
  if (length != frame.size()) return fail("header length");
  const ByteVec body(frame.begin() + 12, frame.end());
  Cursor c{body};
  q.flag = c.u8();
  q.auth_id = c.take(32);
  q.nasue = c.take(32);
  if (c.u8() != 49) return fail("key data length");
  q.asue_key = c.take(49);
  q.ae_id_type = c.u16();
  // The inner u16() runs before take() does, so the length prefix is consumed ahead of its data.
  q.ae_id = c.take(c.u16());
  q.cert_type = c.u16();
  q.cert = c.take(c.u16());
  q.ecdh_type = c.u8();
  q.ecdh_param = c.take(c.u16());
  if (!c.ok) return fail("truncated before the signature attribute");
  // The signature covers the body from the flag through the ECDH parameter. Record it before the
  // next read moves c.pos into the signature attribute.
  q.signed_part.assign(body.begin(), body.begin() + static_cast<long>(c.pos));
  if (c.u8() != 1) return fail("signature attribute type");
  q.sig_attr_len = c.u16();
  // The attribute must fill the rest of the body exactly.
  if (!c.has(q.sig_attr_len) || body.size() - c.pos != q.sig_attr_len) return fail("signature attribute length");
  q.signer_id_type = c.u16();
  q.signer_id = c.take(c.u16());
  q.sign_alg = c.take(18);
  if (c.u16() != 48) return fail("signature value length");
  q.signature = c.take(48);
  if (!c.ok || c.pos != body.size()) return fail("trailing bytes");

  if (q.flag != 0x04) return fail("flag");
  if (q.auth_id != auth_id_) return fail("authentication identifier");
  if (!wapi_on_curve(q.asue_key)) return fail("temporary key not on the curve");
  if (q.ae_id_type != 1 || q.ae_id != ae_identity_) return fail("AE identity");
  // Byte equality with the configured certificate is what justifies checking the signature with
  // user_pub_, which comes from that certificate and not from the frame.
  if (q.cert_type != 1 || q.cert != creds_.user_cert) return fail("station certificate");
  if (q.ecdh_type != 1 || q.ecdh_param != wapi_curve_oid()) return fail("ECDH parameter");
  if (q.signer_id_type != 1 || q.signer_id != user_identity_) return fail("signer identity");
  if (q.sign_alg != kSignAlg) return fail("signature algorithm");
  // 72 is the identity's type and length (2 + 2), the algorithm block (18), the signature length
  // (2) and the signature (48).
  if (q.sig_attr_len != 72 + q.signer_id.size()) return fail("attribute length");
  if (!wapi_verify(user_pub_, q.signed_part.data(), q.signed_part.size(), q.signature)) {
    return fail("signature");
  }
  return true;
}

// Draws a new temporary key pair and nonce on each call and keeps them in ae_temp_ and nae_, from
// which response_body() later derives the BK. Nonces and certificates are copied into separate
// fields so that a test can alter one occurrence alone.
ResponseFields TestAsu::response_fields(const AccessRequest& q) {
  ae_temp_ = wapi_genkey();
  nae_.resize(32);
  if (RAND_bytes(nae_.data(), 32) != 1) fatal("RAND_bytes");
  ResponseFields f;
  f.flag = 0x08;
  f.nasue = q.nasue;
  f.nae = nae_;
  f.asue_key = q.asue_key;
  f.ae_key = ae_temp_.pub;
  f.ae_id = ae_identity_;
  f.asue_id = user_identity_;
  f.res_nae = nae_;
  f.res_nasue = q.nasue;
  f.cert1 = creds_.ae_cert;
  f.cert2 = q.cert;
  f.asu_signer_id = asu_identity_;
  f.ae_signer_id = ae_identity_;
  f.sign_alg = kSignAlg;
  return f;
}

// Serialises the fields and signs in two layers: the ASU signs the result attribute, then the AE
// signs everything before its own attribute, the ASU's signature included. Length prefixes follow
// the actual field sizes, so edited fields stay well framed. The layout_ offsets count from the
// start of the body; add 12 for a position in the frame.
ByteVec TestAsu::sign_response(const ResponseFields& f, bool zero_asu_sig, bool zero_ae_sig) const {
  ByteVec b;
  b.push_back(f.flag);
  put(b, f.nasue);
  put(b, f.nae);
  b.push_back(f.access_result);
  b.push_back(static_cast<uint8_t>(f.asue_key.size()));
  put(b, f.asue_key);
  b.push_back(static_cast<uint8_t>(f.ae_key.size()));
  put(b, f.ae_key);
  put16(b, f.ae_id_type);
  put16(b, static_cast<uint16_t>(f.ae_id.size()));
  put(b, f.ae_id);
  put16(b, f.asue_id_type);
  put16(b, static_cast<uint16_t>(f.asue_id.size()));
  put(b, f.asue_id);

  ByteVec res;
  // Inside the result the AE's nonce comes first, the opposite of the order at the start of the
  // body.
  put(res, f.res_nae);
  put(res, f.res_nasue);
  res.push_back(f.result1);
  put16(res, f.cert1_type);
  put16(res, static_cast<uint16_t>(f.cert1.size()));
  put(res, f.cert1);
  res.push_back(f.result2);
  put16(res, f.cert2_type);
  put16(res, static_cast<uint16_t>(f.cert2.size()));
  put(res, f.cert2);
  ByteVec res_attr;
  res_attr.push_back(f.result_type);
  put16(res_attr, static_cast<uint16_t>(res.size()));
  put(res_attr, res);
  layout_.result_attr = b.size();
  put(b, res_attr);

  // Builds type, length and content. With a 100-byte signer identity, an 18-byte algorithm and a
  // 48-byte signature the length field is 172 and the attribute 175 bytes.
  auto sig_attr = [&](uint8_t type, const ByteVec& signer, const ByteVec& sig) {
    ByteVec inner;
    put16(inner, 1);
    put16(inner, static_cast<uint16_t>(signer.size()));
    put(inner, signer);
    put(inner, f.sign_alg);
    put16(inner, static_cast<uint16_t>(sig.size()));
    put(inner, sig);
    ByteVec a;
    a.push_back(type);
    put16(a, static_cast<uint16_t>(inner.size()));
    put(a, inner);
    return a;
  };
  // The signed bytes include the attribute's type and length. The zero variant is also 48 bytes,
  // so the offsets after it do not shift.
  ByteVec asu_sig = zero_asu_sig ? ByteVec(48, 0) : wapi_sign(creds_.asu_priv, res_attr.data(), res_attr.size());
  layout_.asu_sig_attr = b.size();
  put(b, sig_attr(f.asu_sig_type, f.asu_signer_id, asu_sig));
  // Must run after the ASU attribute is appended and before the AE's own, because b as it stands
  // is the signed message.
  ByteVec ae_sig = zero_ae_sig ? ByteVec(48, 0) : wapi_sign(creds_.ae_priv, b.data(), b.size());
  layout_.ae_sig_attr = b.size();
  put(b, sig_attr(f.ae_sig_type, f.ae_signer_id, ae_sig));
  return b;
}

// edit_fields acts before signing, so the signatures cover its changes; edit_body acts afterwards
// and leaves them stale. Neither affects the BK, which comes from nae_, ae_temp_ and q. Each call
// replaces those secrets, so to retransmit, resend the saved body instead of calling again.
ByteVec TestAsu::response_body(const AccessRequest& q, const ResponseOptions& opt) {
  ResponseFields f = response_fields(q);
  if (opt.edit_fields) opt.edit_fields(f);
  ByteVec body = sign_response(f, opt.zero_asu_sig, opt.zero_ae_sig);
  if (opt.edit_body) opt.edit_body(body);

  // This side's BK: from the AE's temporary private key and the station's
  // temporary public key as the request carried it.
  const ByteVec z = wapi_ecdh_x(ae_temp_.priv, q.asue_key);
  // An unusable station key gives an empty z and aborts, so q should have passed parse_request()
  // first.
  if (z.size() != 24) fatal("ECDH");
  ByteVec text = nae_;
  put(text, q.nasue);
  const char* label = "base key expansion for key and additional nonce";
  // strlen leaves the terminating zero out of the derivation text.
  text.insert(text.end(), label, label + std::strlen(label));
  const ByteVec expanded = kd_hmac_sha256(text, z, 48);
  // Of the 48 bytes the first 16 are the BK; the other 32 are hashed into next_auth_id_.
  bk_.assign(expanded.begin(), expanded.begin() + 16);
  next_auth_id_ = sha256(ByteVec(expanded.begin() + 16, expanded.end()));
  return body;
}

// Needs the BK that response_body() sets, so call it afterwards. The BSSID must precede the
// station address, since swapping them changes the HMAC input and thus the BKID.
ByteVec TestAsu::bkid(const uint8_t bssid[6], const uint8_t own[6]) const {
  ByteVec addid(12);
  std::memcpy(addid.data(), bssid, 6);
  std::memcpy(addid.data() + 6, own, 6);
  return kd_hmac_sha256(addid, bk_, 16);
}

}  // namespace quorv::test
