// SPDX-License-Identifier: BSD-3-Clause
// der.cc - the DER reader and the walk through an X.509 v3 certificate of
// the WAPI profile (GB 15629.11 annex: ECDSA key on the 192-bit curve).
//
// The reader accepts what the certificate walk has always accepted - any
// tag where the walk does not look at one, long-form lengths of up to 127
// octets, the indefinite-length octet read as 0 - but every element is read
// as a child of its parent: no element can reach past its parent or past the
// certificate's bytes.
#include "cert/der.h"

#include <cstdint>
#include <cstring>

namespace quorv::cert {

namespace {
// Context-specific, constructed, tag number 0: the [0] EXPLICIT Version of
// the TBSCertificate (RFC 5280 §4.1). Its absence means a v1 certificate,
// which the walk does not support.
constexpr uint8_t kTagVersionWrapper = 0xA0;
constexpr uint8_t kVersion3 = 2;
constexpr uint8_t kPointUncompressed = 0x04;
}  // namespace

bool der_read_length(ByteReader& r, size_t& len) {
  ByteReader c = r;
  uint8_t first;
  if (!c.u8(first)) return false;
  size_t value = 0;
  if (first < 0x80) {
    value = first;
  } else if (first == 0x80) {
    // Indefinite form (X.690 §8.1.3.6) is not DER; the walk reads it as an
    // empty content, which then fails wherever content is needed.
    value = 0;
  } else {
    Bytes octets;
    if (!c.bytes(first & 0x7F, octets)) return false;
    for (const uint8_t o : octets) {
      if (value > (SIZE_MAX >> 8)) {
        value = SIZE_MAX;  // saturate; no certificate is that long
        break;
      }
      value = (value << 8) | o;
    }
  }
  len = value;
  r = c;
  return true;
}

bool der_read_header(ByteReader& r, size_t& len) {
  ByteReader c = r;
  uint8_t tag;
  if (!c.u8(tag)) return false;
  if ((tag & kTagNumberMask) == kTagNumberMask) {
    // High-tag-number form (X.690 §8.1.2.4): subsequent octets with bit 8
    // set continue the tag; the first one with bit 8 clear ends it.
    uint8_t more;
    do {
      if (!c.u8(more)) return false;
    } while (more & 0x80);
  }
  size_t n;
  if (!der_read_length(c, n)) return false;
  if (n > c.remaining()) return false;
  len = n;
  r = c;
  return true;
}

bool der_peek(const ByteReader& r, uint8_t& octet) {
  ByteReader c = r;
  return c.u8(octet);
}

bool der_enter(ByteReader& r, ByteReader& content) {
  ByteReader c = r;
  size_t n;
  Bytes body;
  if (!der_read_header(c, n) || !c.bytes(n, body)) return false;
  content = ByteReader(body);
  r = c;
  return true;
}

bool der_take_element(ByteReader& r, Bytes& element) {
  ByteReader c = r;
  size_t n;
  if (!der_read_header(c, n) || !c.skip(n)) return false;
  ByteReader whole = r;
  if (!whole.bytes(r.remaining() - c.remaining(), element)) return false;
  r = c;
  return true;
}

bool der_read_oid(ByteReader& r, Bytes& oid, Bytes& params) {
  ByteReader c = r;
  uint8_t tag;
  size_t n;
  if (!der_peek(c, tag) || tag != kTagOid) return false;
  if (!der_read_header(c, n) || n > kMaxOidLen || !c.bytes(n, oid)) return false;

  // Parameters: a NULL counts as its two octets; anything else as a
  // one-octet tag, its length octets and its content.
  uint8_t ptag;
  if (!der_peek(c, ptag)) return false;
  size_t size = 2;
  if (ptag != kTagNull) {
    ByteReader p = c;
    size_t plen;
    if (!p.skip(1) || !der_read_length(p, plen) || plen > p.remaining()) return false;
    size = (c.remaining() - p.remaining()) + plen;
  }
  if (!c.bytes(size, params)) return false;
  r = c;
  return true;
}

bool der_skip_validity(ByteReader& r) {
  ByteReader c = r;
  ByteReader validity;
  if (!der_enter(c, validity)) return false;
  for (int i = 0; i < 2; ++i) {  // notBefore, notAfter
    uint8_t tag;
    Bytes time;
    if (!der_peek(validity, tag)) return false;
    if (tag != kTagUtcTime && tag != kTagGeneralizedTime) return false;
    if (!der_take_element(validity, time)) return false;
  }
  r = c;
  return true;
}

bool cert_walk(Bytes der, WalkStop stop, CertFields& out) {
  ByteReader top(der);
  ByteReader cert, tbs, version_wrapper, version;
  uint8_t tag, v;
  if (!der_enter(top, cert) || !der_enter(cert, tbs)) return false;
  if (!der_peek(tbs, tag) || tag != kTagVersionWrapper) return false;
  if (!der_enter(tbs, version_wrapper) || !der_enter(version_wrapper, version)) return false;
  if (!version.u8(v) || v != kVersion3) return false;

  Bytes serial;
  if (!der_take_element(tbs, serial) || serial.size() > kMaxFieldLen) return false;
  out.serial = serial;
  if (stop == WalkStop::kSerial) return true;

  // signature AlgorithmIdentifier: any identifier and parameters.
  ByteReader alg;
  Bytes oid, params;
  if (!der_enter(tbs, alg) || !der_read_oid(alg, oid, params)) return false;

  Bytes issuer;
  if (!der_take_element(tbs, issuer)) return false;
  out.issuer = issuer;
  if (stop == WalkStop::kIssuer) return true;

  Bytes subject;
  if (!der_skip_validity(tbs) || !der_take_element(tbs, subject)) return false;
  out.subject = subject;
  if (stop == WalkStop::kSubject) return true;

  out.spki = tbs;
  return true;
}

PubKeyResult parse_pubkey(ByteReader& r, MutBytes out, size_t& len) {
  ByteReader c = r;
  ByteReader spki, alg;
  Bytes oid, params;
  if (!der_enter(c, spki) || !der_enter(spki, alg) || !der_read_oid(alg, oid, params)) {
    return PubKeyResult::kFail;
  }
  uint8_t tag;
  size_t n;
  ByteReader bits = spki;
  if (!der_peek(bits, tag) || (tag & kTagNumberMask) != kTagBitString) return PubKeyResult::kFail;
  if (!der_read_header(bits, n) || n != kPubKeyBitStringLen) return PubKeyResult::kFail;
  if (out.empty()) {
    len = kPubKeyBitStringLen;
    return PubKeyResult::kSize;
  }
  // Only a primitive BIT STRING with no unused bits holding an uncompressed
  // point (SEC 1 §2.3.3) is a key of the profile.
  uint8_t unused;
  Bytes point;
  if (tag != kTagBitString || out.size() < kPubKeyLen) return PubKeyResult::kFail;
  if (!bits.u8(unused) || unused != 0 || !bits.bytes(kPubKeyLen, point)) return PubKeyResult::kFail;
  if (point[0] != kPointUncompressed) return PubKeyResult::kFail;
  std::memcpy(out.data(), point.data(), kPubKeyLen);
  len = kPubKeyLen;
  r = c;
  return PubKeyResult::kKey;
}

bool tbs_element(Bytes der, Bytes& tbs) {
  ByteReader top(der), cert;
  return der_enter(top, cert) && der_take_element(cert, tbs);
}

bool signature_value(Bytes der, std::span<uint8_t, 2 * kSigHalfLen> out) {
  ByteReader top(der), cert, bits, sig;
  Bytes skipped;
  if (!der_enter(top, cert)) return false;
  if (!der_take_element(cert, skipped) || !der_take_element(cert, skipped)) return false;
  if (!der_enter(cert, bits) || !bits.skip(1) || !der_enter(bits, sig)) return false;

  for (size_t half = 0; half < 2; ++half) {  // r, then s
    ByteReader value;
    if (!der_enter(sig, value)) return false;
    if (value.remaining() > kSigHalfLen) {
      // An INTEGER with its top bit set carries one leading zero octet.
      uint8_t lead;
      if (!value.u8(lead) || lead != 0) return false;
    }
    if (value.remaining() > kSigHalfLen) return false;
    Bytes digits = value.rest();
    ByteWriter w(out.subspan(half * kSigHalfLen, kSigHalfLen));
    w.zeros(kSigHalfLen - digits.size());
    w.bytes(digits);
    if (!w.ok()) return false;
  }
  return true;
}

bool cert_bytes(const wai_cert* cert, Bytes& der) {
  if (!cert || cert->len > sizeof(cert->data)) return false;
  der = Bytes(cert->data, cert->len);
  return true;
}

}  // namespace quorv::cert
