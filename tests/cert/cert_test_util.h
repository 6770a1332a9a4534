// SPDX-License-Identifier: BSD-3-Clause
// cert_test_util.h - helpers of the certificate tests: wai_cert and
// wapi_user_param records from generated PKI material, and OpenSSL's view
// of a certificate as the independent oracle of the extractors.
#pragma once

#include <openssl/ecdsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/quorv.h"
#include "wapi_pki.h"

namespace cert_test {

using Bytes = std::vector<uint8_t>;

// wai_cert_of - a wai_cert record holding der (at most 2048 bytes); len may
// be given apart to make it lie.
inline std::unique_ptr<wai_cert> wai_cert_of(const Bytes& der, std::optional<uint16_t> len = {}) {
  auto c = std::make_unique<wai_cert>();
  std::memset(c.get(), 0, sizeof(wai_cert));
  c->cert_type = 1;
  if (!der.empty()) std::memcpy(c->data, der.data(), std::min(der.size(), sizeof(c->data)));
  c->len = len ? *len : static_cast<uint16_t>(der.size());
  return c;
}

// set_field - copies text into a 2048-byte PEM field; NUL-terminated when
// it is shorter, else exactly 2048 characters without a NUL.
inline void set_field(char (&field)[WAPI_CERT_FIELD_LEN], const std::string& text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field)));
}

inline std::unique_ptr<wapi_user_param> cert_param(const std::string& asu, const std::string& user) {
  auto p = std::make_unique<wapi_user_param>();
  std::memset(p.get(), 0, sizeof(wapi_user_param));
  p->auth_type = AUTH_TYPE_WAPI_CERT;
  set_field(p->para.asu_cert, asu);
  set_field(p->para.user_cert, user);
  return p;
}

inline Bytes field_bytes(const uint8_t* data, size_t len) { return Bytes(data, data + len); }

// OpensslView - what OpenSSL's parser reports for a certificate DER.
struct OpensslView {
  bool parsed = false;
  Bytes subject, issuer, serial, pubkey, signature;  // signature: r || s, 24 bytes each
  size_t tbs_len = 0;
};

inline Bytes i2d_bytes(int n, const std::function<int(unsigned char**)>& enc) {
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  enc(&p);
  return out;
}

inline OpensslView openssl_view(const Bytes& der) {
  OpensslView v;
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return v;
  v.parsed = true;
  X509_NAME* subj = X509_get_subject_name(x);
  X509_NAME* iss = X509_get_issuer_name(x);
  const ASN1_INTEGER* serial = X509_get_serialNumber(x);
  v.subject = i2d_bytes(i2d_X509_NAME(subj, nullptr), [&](unsigned char** o) { return i2d_X509_NAME(subj, o); });
  v.issuer = i2d_bytes(i2d_X509_NAME(iss, nullptr), [&](unsigned char** o) { return i2d_X509_NAME(iss, o); });
  v.serial = i2d_bytes(i2d_ASN1_INTEGER(serial, nullptr),
                       [&](unsigned char** o) { return i2d_ASN1_INTEGER(serial, o); });
  if (const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x)) {
    v.pubkey = Bytes(bits->data, bits->data + bits->length);
  }
  const ASN1_BIT_STRING* sig = nullptr;
  const X509_ALGOR* alg = nullptr;
  X509_get0_signature(&sig, &alg, x);
  if (sig) {
    const unsigned char* sp = sig->data;
    if (ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &sp, sig->length)) {
      const BIGNUM *r = nullptr, *s = nullptr;
      ECDSA_SIG_get0(es, &r, &s);
      v.signature.resize(48);
      if (BN_bn2binpad(r, v.signature.data(), 24) < 0 || BN_bn2binpad(s, v.signature.data() + 24, 24) < 0) {
        v.signature.clear();
      }
      ECDSA_SIG_free(es);
    }
  }
  const int tbs = i2d_re_X509_tbs(x, nullptr);
  v.tbs_len = tbs > 0 ? static_cast<size_t>(tbs) : 0;
  X509_free(x);
  return v;
}

}  // namespace cert_test
