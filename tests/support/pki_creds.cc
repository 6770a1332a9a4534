// SPDX-License-Identifier: BSD-3-Clause
// pki_creds.cc - test PKI credentials and PEM reading (OpenSSL only).
#include "pki_creds.h"

#include <openssl/evp.h>

#include "wapi_pki.h"

namespace quorv::test {

// The certificates must be issued by the ASU made here, so the order is ASU first, then user and
// AE. Only asu_name is checked for null before use.
std::optional<PkiCreds> make_pki_creds(const char* asu_name, const char* station_name,
                                       const char* ae_name) {
  wapi_pki::CertOptions asu_opts;
  if (asu_name) asu_opts.common_name = asu_name;
  auto asu = wapi_pki::make_asu(asu_opts);
  if (!asu) return std::nullopt;
  wapi_pki::CertOptions user_opts;
  user_opts.common_name = station_name;
  auto user = wapi_pki::issue(*asu, user_opts);
  wapi_pki::CertOptions ae_opts;
  ae_opts.common_name = ae_name;
  auto ae = wapi_pki::issue(*asu, ae_opts);
  if (!user || !ae) return std::nullopt;
  PkiCreds c;
  c.asu_pem = wapi_pki::cert_pem(*asu);
  c.user_pem = wapi_pki::cert_pem(*user) + wapi_pki::key_pem(user->key);
  // The user's certificate goes into this set without its private key, which is handed out only in
  // user_pem.
  c.asu = AsuCredentials{asu->der, asu->key.priv, ae->der, ae->key.priv, user->der};
  return c;
}

bool pem_block(const std::string& text, const std::string& label, ByteVec& der) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::string end = "-----END " + label + "-----";
  const size_t b = text.find(begin);
  if (b == std::string::npos) return false;
  const size_t e = text.find(end, b + begin.size());
  if (e == std::string::npos) return false;
  std::string body;
  // Characters outside the Base64 alphabet are skipped, which joins the wrapped lines into one
  // run.
  for (size_t i = b + begin.size(); i < e; ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/' || c == '=') {
      body += c;
    }
  }
  if (body.empty() || body.size() % 4 != 0) return false;
  der.assign(body.size() / 4 * 3, 0);
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(body.data()),
                                static_cast<int>(body.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "TWE=" gives n
  // = 3 and pad = 1, leaving 2 bytes.
  size_t pad = 0;
  while (pad < 2 && body[body.size() - 1 - pad] == '=') ++pad;
  der.resize(static_cast<size_t>(n) - pad);
  return true;
}

// Walks fixed offsets with one-byte lengths. With an INTEGER of length 1, at is 5, so the OCTET
// STRING header is at 5 and 6 and the scalar at 7 to 30. On failure d is left as it was.
bool ec_private_scalar(const ByteVec& der, ByteVec& d) {
  if (der.size() < 7 || der[0] != 0x30 || der[2] != 0x02) return false;
  const size_t at = 4 + size_t{der[3]};
  if (at + 2 + 24 > der.size() || der[at] != 0x04 || der[at + 1] != 24) return false;
  d.assign(der.begin() + static_cast<long>(at + 2), der.begin() + static_cast<long>(at + 26));
  return true;
}

}  // namespace quorv::test
