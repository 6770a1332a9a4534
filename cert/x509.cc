// SPDX-License-Identifier: BSD-3-Clause
// x509.cc - the exported X.509 field extractors: subject, issuer, serial
// number, public key, signature value and the size of the signed portion.
//
// Each extractor walks the certificate from its start to the field it
// wants and returns a fresh copy (zel_get_buffer) that the caller releases
// with zel_free_buffer. Nothing about validity, names or extensions is
// checked: trust rests on the ASU key that verifies the certificate.
#include <cstring>

#include "base/log.h"
#include "cert/cert_internal.h"
#include "cert/der.h"
#include "cert/quorv_cert.h"

namespace quorv::cert {
namespace {

constexpr const char* kSourceTag = "external/wapi/cert";

// get_field - a new cert_field holding the element the walk stops at, or
// null. A Name longer than a cert_field holds is refused like a long serial
// number.
cert_field* get_field(const wai_cert* cert, WalkStop stop) {
  Bytes der;
  if (!cert_bytes(cert, der)) return nullptr;
  auto* field = static_cast<cert_field*>(zel_get_buffer(sizeof(cert_field)));
  if (!field) return nullptr;
  CertFields f;
  const bool walked = cert_walk(der, stop, f);
  const Bytes element = stop == WalkStop::kSerial   ? f.serial
                        : stop == WalkStop::kIssuer ? f.issuer
                                                    : f.subject;
  if (!walked || element.size() > sizeof(field->data)) {
    zel_free_buffer(field, sizeof(cert_field));
    return nullptr;
  }
  std::memcpy(field->data, element.data(), element.size());
  field->len = static_cast<u8>(element.size());
  return field;
}

}  // namespace

bool public_key(const wai_cert& cert, std::span<uint8_t, 49> point, size_t& len) {
  Bytes der;
  CertFields f;
  if (!cert_bytes(&cert, der) || !cert_walk(der, WalkStop::kPublicKey, f)) return false;
  if (parse_pubkey(f.spki, MutBytes(point), len) != PubKeyResult::kKey) {
    zel_wpa_printf(5, "zel_x509_get_pubkey: '%s', '%d' ", kSourceTag, __LINE__);
    return false;
  }
  zel_wpa_printf(2, "zel_x509_get_pubkey: tmp = '%d', '%s', '%d' ", static_cast<int>(len),
                 kSourceTag, __LINE__);
  hexdump(2, "get_x509_cert value", Bytes(point.data(), len));
  return true;
}

}  // namespace quorv::cert

using namespace quorv;
using namespace quorv::cert;

extern "C" {

cert_field* zel_x509_get_subject_name(const wai_cert* cert) {
  return get_field(cert, WalkStop::kSubject);
}

cert_field* zel_x509_get_issuer_name(const wai_cert* cert) {
  return get_field(cert, WalkStop::kIssuer);
}

cert_field* zel_x509_get_serial_number(const wai_cert* cert) {
  return get_field(cert, WalkStop::kSerial);
}

x509_pubkey* zel_x509_get_pubkey(const wai_cert* cert) {
  Bytes der;
  if (!cert_bytes(cert, der)) return nullptr;
  auto* key = static_cast<x509_pubkey*>(zel_get_buffer(sizeof(x509_pubkey)));
  if (!key) return nullptr;
  size_t len = 0;
  if (!public_key(*cert, std::span<uint8_t, kPubKeyLen>(key->data, kPubKeyLen), len)) {
    zel_free_buffer(key, sizeof(x509_pubkey));
    return nullptr;
  }
  key->len = static_cast<uint16_t>(len);
  return key;
}

int ParsePubKey(const u8** cursor, const u8* end, u8* out, int* len) {
  if (!cursor || !*cursor || !end || !len || end < *cursor) return 1;
  ByteReader r(*cursor, static_cast<size_t>(end - *cursor));
  // A capacity of 48 or less (or no output) is a size query.
  MutBytes dst;
  if (out && *len > static_cast<int>(kPubKeyLen) - 1) dst = MutBytes(out, kPubKeyLen);
  size_t n = 0;
  switch (parse_pubkey(r, dst, n)) {
    case PubKeyResult::kSize:
      *len = static_cast<int>(n);
      return 0;
    case PubKeyResult::kKey:
      *len = static_cast<int>(n);
      *cursor = r.rest().data();
      return 0;
    case PubKeyResult::kFail:
      break;
  }
  return 1;
}

int zel_x509_get_sign(const wai_cert* cert, u8* out, int cap) {
  constexpr int kSigLen = 2 * kSigHalfLen;
  if (!out || cap < kSigLen || !cert) return -1;
  std::span<uint8_t, kSigLen> sig(out, kSigLen);
  Bytes der;
  const bool ok = cert_bytes(cert, der) && signature_value(der, sig);
  // Without a signature the output holds nothing of ours (at most a part
  // of r): nothing to show.
  if (ok) hexdump(2, "zel_x509_get_sign", sig);
  return ok ? 0 : -1;
}

int zel_x509_get_sign_inlen(const wai_cert* cert) {
  if (!cert) return 0;
  Bytes der, tbs;
  const int n = cert_bytes(cert, der) && tbs_element(der, tbs) ? static_cast<int>(tbs.size()) : 0;
  zel_wpa_printf(2, "zel_x509_get_sign_inlen: '%d'", n);
  return n;
}

}  // extern "C"
