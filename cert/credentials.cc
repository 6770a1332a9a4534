// SPDX-License-Identifier: BSD-3-Clause
// credentials.cc - loading the station's certificate credentials from the
// host's PEM texts: the ASU certificate, the user certificate and its EC
// private key. The key pair is tested, both certificates are verified with
// the ASU key, and the station's WAI identity is built.
//
// The text and decode scratch buffers and the unpacked key are wiped at the
// end of every load, successful or not.
#include <cstring>

#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "cert/cert_internal.h"
#include "cert/der.h"
#include "cert/quorv_cert.h"

namespace quorv::cert {
namespace {

constexpr const char* kSourceTag = "external/wapi/cert";
constexpr int kSigLen = 48;

// Process-wide scratch of a load (the library runs on one thread).
char g_text[kScratchLen];
uint8_t g_decoded[kScratchLen];
unpacked_key g_unpacked;

// ScratchGuard - wipes the scratch buffers and the unpacked key on every
// path out of a load.
struct ScratchGuard {
  ScratchGuard() = default;
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ~ScratchGuard() {
    secure_wipe(g_text, sizeof(g_text));
    secure_wipe(g_decoded, sizeof(g_decoded));
    secure_wipe(&g_unpacked, sizeof(g_unpacked));
  }
};

// decode_block - the Base64 body of the first block with the given
// boundaries, decoded into g_decoded; n is the decoded size (Base64Dec's
// result). Logs `missing` when no block was found and `undecodable` when
// the body does not decode.
bool decode_block(Bytes text, const char* begin, const char* end, const char* missing,
                  const char* undecodable, int& n) {
  secure_wipe(g_text, sizeof(g_text));
  size_t chars = 0;
  // One byte of the text buffer stays free as the body's terminator.
  if (!pem_body(text, begin, end, std::span<char>(g_text, sizeof(g_text) - 1), chars)) {
    zel_wpa_printf(2, "%s", missing);
    return false;
  }
  secure_wipe(g_decoded, sizeof(g_decoded));
  n = base64_decode(Bytes(reinterpret_cast<const uint8_t*>(g_text), chars),
                    MutBytes(g_decoded, sizeof(g_decoded)));
  if (n < 0) {
    zel_wpa_printf(2, "%s", undecodable);
    return false;
  }
  return true;
}

template <typename T>
T* alloc_record() {
  return static_cast<T*>(zel_get_buffer(sizeof(T)));
}

// replace - stores a fresh record in a member, wiping and releasing one
// that a direct earlier call left there.
template <typename T>
void replace(T*& member, T* fresh) {
  if (member) zel_free_buffer(member, sizeof(T));
  member = fresh;
}

bool store_cert(wai_cert*& member, int n) {
  if (n < 0 || static_cast<size_t>(n) > sizeof(member->data)) return false;
  auto* cert = alloc_record<wai_cert>();
  if (!cert) return false;
  std::memcpy(cert->data, g_decoded, static_cast<size_t>(n));
  cert->len = static_cast<uint16_t>(n);
  replace(member, cert);
  return true;
}

// load - the steps of get_x509_cert; each failure logs its line and
// returns false.
bool load(const wapi_user_param& param, cert_obj& obj) {
  const Bytes user_text = field_text(param.para.user_cert);
  const Bytes asu_text = field_text(param.para.asu_cert);
  int n = 0;

  // The EC private key (RFC 5915) of the user.
  if (!decode_block(user_text, kKeyBegin, kKeyEnd, "[WAPI-DEBUG]get prikey error. \n",
                    "[WAPI-DEBUG]Base64 decode prikey error\n", n)) {
    return false;
  }
  log_key(3, "***hexdump Base64Dec buffer=", static_cast<size_t>(n));
  secure_wipe(&g_unpacked, sizeof(g_unpacked));
  if (unpack_key(g_unpacked, Bytes(g_decoded, static_cast<size_t>(n))) < 0) return false;
  auto* key = alloc_record<cert_private_key>();
  if (!key) {
    zel_wpa_printf(2, "[WAPI-DEBUG]malloc prikey fail \n");
    return false;
  }
  std::memcpy(key->data, g_unpacked.prikey, g_unpacked.prikey_len);
  key->len = g_unpacked.prikey_len;
  ct::mark_secret(key->data, key->len);  // the loaded private key
  replace(obj.private_key, key);

  // The user certificate.
  if (!decode_block(user_text, kCertBegin, kCertEnd, "[WAPI-DEBUG]get user cert error. \n",
                    "[WAPI-DEBUG]Base64 decode user cert error\n", n)) {
    return false;
  }
  // A certificate is public: the station sends it to the AE.
  if (n > 0) ct::mark_public(g_decoded, static_cast<size_t>(n));
  zel_wpa_printf(2, "[WAPI-DEBUG]user cert infor(user_cert)  '%d'\n", n);
  hexdump(2, "[WAPI-DEBUG]user cert infor", Bytes(g_decoded, static_cast<size_t>(n)));
  uint8_t* copy = obj.cert_bin ? static_cast<uint8_t*>(zel_get_buffer(n + 1)) : nullptr;
  if (!copy || !store_cert(obj.user_cert_st, n)) {
    zel_free_buffer(copy, n + 1);
    zel_wpa_printf(2, "[WAPI-DEBUG]malloc user cert error. \n");
    return false;
  }
  std::memcpy(copy, g_decoded, static_cast<size_t>(n));
  if (obj.cert_bin->data) zel_free_buffer(obj.cert_bin->data, obj.cert_bin->len + 1);
  obj.cert_bin->data = copy;
  obj.cert_bin->len = static_cast<uint16_t>(n);

  // The ASU certificate and its public key.
  if (!decode_block(asu_text, kCertBegin, kCertEnd, "[WAPI-DEBUG]get asu cert error. \n",
                    "[WAPI-DEBUG]Base64 decode asu cert error\n", n)) {
    return false;
  }
  if (n > 0) ct::mark_public(g_decoded, static_cast<size_t>(n));  // public, as above
  zel_wpa_printf(2, "[WAPI-DEBUG]asu cert infor(asu_cert)  '%d'\n", n);
  hexdump(2, "[WAPI-DEBUG]asu cert infor", Bytes(g_decoded, static_cast<size_t>(n)));
  if (!store_cert(obj.asu_cert_st, n)) {
    zel_wpa_printf(2, "[WAPI-DEBUG]malloc asu cert error. \n");
    return false;
  }
  x509_pubkey* asu_key = obj.get_public_key ? obj.get_public_key(obj.asu_cert_st) : nullptr;
  replace(obj.asu_pubkey, asu_key);
  if (!asu_key) {
    zel_wpa_printf(2, "[WAPI-DEBUG]get asu public key fial. \n");
    return false;
  }

  // The key pair: the key block's own public key (after the unused-bits
  // octet of its BIT STRING) against its private key.
  const int b = g_unpacked.bitstring_len;
  const int k = g_unpacked.prikey_len;
  zel_wpa_printf(2, "[WAPI-DEBUG]get_x509_cert public:  '%d' ", b);
  zel_wpa_printf(2, "[WAPI-DEBUG]get_x509_cert private: '%d' ", k);
  if (!obj.verify_key || obj.verify_key(g_unpacked.bitstring + 1, b - 1, g_unpacked.prikey, k) == 0) {
    zel_wpa_printf(2, "[WAPI-DEBUG]verify_key the public_private_key fail. \n");
    return false;
  }
  // The user certificate must carry that same public key: a station that
  // signs with a key its certificate does not name cannot authenticate.
  x509_pubkey* user_key = obj.get_public_key(obj.user_cert_st);
  const bool same = user_key && b - 1 == user_key->len &&
                    std::memcmp(user_key->data, g_unpacked.bitstring + 1, user_key->len) == 0;
  zel_free_buffer(user_key, sizeof(x509_pubkey));
  if (!same) {
    zel_wpa_printf(2, "[WAPI-DEBUG]user cert public key does not match the private key. \n");
    return false;
  }

  return x509_verify_cert(&obj) == 0;
}

// verify_one - the certificate's TBSCertificate against its signature under
// the ASU key.
bool verify_one(const cert_obj& obj, const wai_cert* cert, const uint8_t* sig) {
  Bytes der, tbs;
  const int inlen = zel_x509_get_sign_inlen(cert);
  if (!cert_bytes(cert, der) || !tbs_element(der, tbs) || inlen != static_cast<int>(tbs.size())) {
    return false;
  }
  return obj.verify(obj.asu_pubkey->data, obj.asu_pubkey->len, tbs.data(), inlen, sig, kSigLen) > 0;
}

// release - wipes and releases a member's record (zel_free_buffer zeroes
// it over its whole size) and clears the member.
template <typename T>
void release(T*& member) {
  zel_free_buffer(member, sizeof(T));
  member = nullptr;
}

}  // namespace
}  // namespace quorv::cert

using namespace quorv;
using namespace quorv::cert;

extern "C" {

int get_x509_cert(const wapi_user_param* param, cert_obj* obj) {
  int result = -1;
  if (param && obj) {
    ScratchGuard wipe_scratch;
    // The user's field carries the private key: every character of it is
    // secret until the decoding declares the framing and the certificate
    // public (taint build).
    ct::mark_secret(param->para.user_cert, sizeof(param->para.user_cert));
    zel_wpa_printf(2, "[WAPI-DEBUG]get_x509_cert: '%s', '%d' ", kSourceTag, __LINE__);
    if (load(*param, *obj)) result = 0;
  }
  zel_wpa_printf(2, "[WAPI-DEBUG]get_x509_cert over\n");
  return result;
}

int x509_verify_cert(cert_obj* obj) {
  if (!obj || !obj->verify || !obj->asu_pubkey || !obj->asu_cert_st || !obj->user_cert_st) return -1;
  uint8_t asu_sig[kSigLen + 1];
  uint8_t user_sig[kSigLen + 1];
  if (zel_x509_get_sign(obj->asu_cert_st, asu_sig, sizeof(asu_sig)) != 0) return -1;
  if (zel_x509_get_sign(obj->user_cert_st, user_sig, sizeof(user_sig)) != 0) return -1;
  if (!verify_one(*obj, obj->asu_cert_st, asu_sig)) {
    zel_wpa_printf(5, "in %s X509_verify(asu_cert) failure\n", "x509_verify_cert");
    return -1;
  }
  if (!verify_one(*obj, obj->user_cert_st, user_sig)) {
    zel_wpa_printf(5, "in %s X509_verify(user_cert) failure\n", "x509_verify_cert");
    return -1;
  }
  return 0;
}

void x509_free_obj_data(cert_obj* obj) {
  if (!obj) return;
  if (obj->asu_cert_st) {
    zel_wpa_printf(2, "in %s:%d free asu_cert_st\n", "x509_free_obj_data", __LINE__);
    release(obj->asu_cert_st);
  }
  if (obj->user_cert_st) {
    zel_wpa_printf(2, "in %s:%d free user_cert_st\n", "x509_free_obj_data", __LINE__);
    release(obj->user_cert_st);
  }
  if (obj->asu_pubkey) {
    zel_wpa_printf(2, "in %s:%d free asu_pubkey\n", "x509_free_obj_data", __LINE__);
    release(obj->asu_pubkey);
  }
  if (obj->private_key) {
    zel_wpa_printf(2, "in %s:%d free private_key\n", "x509_free_obj_data", __LINE__);
    release(obj->private_key);
  }
  cert_bin_data* bin = obj->cert_bin;
  if (bin && bin->data) {
    zel_wpa_printf(2, "in %s:%d free cert_bin->data\n", "x509_free_obj_data", __LINE__);
    zel_free_buffer(bin->data, bin->len + 1);
    bin->data = nullptr;
    bin->len = 0;
  }
}

int init_cert(const wapi_user_param* param) {
  cert_obj* obj = cert::object(zel_eloop.cert_index);
  x509_free_obj_data(obj);
  zel_eloop.cert_loaded = 0;
  zel_wpa_printf(2, "[WAPI libquorv.so] ready go to load_x509 in %s", "init_cert");
  if (get_x509_cert(param, obj) == -1) return -1;
  zel_eloop.cert = obj;
  zel_wpa_printf(2, "[WAPI libquorv.so] in %s:%d,length=%d", "init_cert", __LINE__,
                 obj->cert_bin ? obj->cert_bin->len : 0);
  // A station without its identity cannot take part in the exchange:
  // refuse the load rather than keep an earlier identity.
  if (!obj->user_cert_st ||
      cert::fixdata_id_by_ident(*obj->user_cert_st, zel_eloop.asue_id, zel_eloop.cert_index) != 0) {
    zel_wpa_printf(5, "[WAPI libquorv.so] in %s: no station identity in the user certificate\n",
                   "init_cert");
    x509_free_obj_data(obj);
    return -1;
  }
  zel_eloop.cert_loaded = 1;
  return 0;
}

int cleanup_cert(void) {
  x509_free_obj_data(cert::object(zel_eloop.cert_index));
  // Nothing is loaded any more.
  zel_eloop.cert_loaded = 0;
  return -1;
}

}  // extern "C"
