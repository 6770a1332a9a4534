// SPDX-License-Identifier: BSD-3-Clause
// fuzz_cert - libFuzzer target of the certificate subsystem's parsers. The
// first input byte chooses the entry point, the rest is its input:
//   0  a certificate's DER: every X.509 extractor, ParsePubKey, identity
//   1  Base64 characters: Base64Dec
//   2  a PEM text: get_realinfo_from_cert with both boundaries
//   3  EC private key DER: unpack_private_key
//   4  two PEM fields (2-byte big-endian length of the ASU text, the ASU
//      text, the user text): the whole credential load, init_cert
// Every buffer handed in has exactly the size the call may use, so a read
// or write past it is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cert/quorv_cert.h"
#include "ecc/quorv_ecc.h"

namespace {

void extractors(const uint8_t* data, size_t size) {
  auto cert = std::make_unique<wai_cert>();
  std::memset(cert.get(), 0, sizeof(wai_cert));
  const size_t n = size < sizeof(cert->data) ? size : sizeof(cert->data);
  std::memcpy(cert->data, data, n);
  cert->len = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);  // may lie beyond the data

  zel_free_buffer(zel_x509_get_subject_name(cert.get()), sizeof(cert_field));
  zel_free_buffer(zel_x509_get_issuer_name(cert.get()), sizeof(cert_field));
  zel_free_buffer(zel_x509_get_serial_number(cert.get()), sizeof(cert_field));
  zel_free_buffer(zel_x509_get_pubkey(cert.get()), sizeof(x509_pubkey));
  u8 sig[48];
  (void)zel_x509_get_sign(cert.get(), sig, sizeof(sig));
  (void)zel_x509_get_sign_inlen(cert.get());
  wai_id id;
  (void)zel_wai_fixdata_id_by_ident(cert.get(), &id, 1);

  // ParsePubKey over the raw bytes, as a size query and for real.
  std::vector<u8> copy(data, data + size);
  const u8* cur = copy.data();
  const u8* end = copy.data() + copy.size();
  int len = 0;
  (void)ParsePubKey(&cur, end, nullptr, &len);
  u8 out[49];
  len = sizeof(out);
  (void)ParsePubKey(&cur, end, out, &len);
}

void base64(const uint8_t* data, size_t size) {
  std::vector<char> in(data, data + size);
  std::vector<u8> out(size / 4 * 3 + (size ? 0 : 1));
  (void)Base64Dec(out.data(), in.data(), static_cast<uint32_t>(size));
}

void realinfo(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  std::vector<char> out(size + 1);
  (void)get_realinfo_from_cert(out.data(), text.data(), static_cast<uint32_t>(size),
                               "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----");
  (void)get_realinfo_from_cert(out.data(), text.data(), static_cast<uint32_t>(size),
                               "-----BEGIN EC PRIVATE KEY-----", "-----END EC PRIVATE KEY-----");
}

void unpack(const uint8_t* data, size_t size) {
  std::vector<u8> der(data, data + size);
  auto key = std::make_unique<unpacked_key>();
  (void)unpack_private_key(key.get(), der.data(), static_cast<int16_t>(size > 0x7FFF ? 0x7FFF : size));
}

void load(const uint8_t* data, size_t size) {
  if (size < 2) return;
  size_t asu_len = static_cast<size_t>(data[0]) << 8 | data[1];
  data += 2;
  size -= 2;
  if (asu_len > size) asu_len = size;
  auto param = std::make_unique<wapi_user_param>();
  std::memset(param.get(), 0, sizeof(wapi_user_param));
  param->auth_type = AUTH_TYPE_WAPI_CERT;
  // Fields filled to the brim carry no NUL: the load must stop at 2048.
  std::memcpy(param->para.asu_cert, data, asu_len < WAPI_CERT_FIELD_LEN ? asu_len : WAPI_CERT_FIELD_LEN);
  const size_t user_len = size - asu_len;
  std::memcpy(param->para.user_cert, data + asu_len,
              user_len < WAPI_CERT_FIELD_LEN ? user_len : WAPI_CERT_FIELD_LEN);
  (void)init_cert(param.get());
  (void)cleanup_cert();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The curve and the certificate object, as wapi_lib_init prepares them
  // (no host: the library logs nothing).
  ECC_Init();
  X509_init();
  // The key-pair test writes its failures to standard output; libFuzzer
  // reports on standard error.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t which = data[0];
  ++data;
  --size;
  switch (which % 5) {
    case 0: extractors(data, size); break;
    case 1: base64(data, size); break;
    case 2: realinfo(data, size); break;
    case 3: unpack(data, size); break;
    default: load(data, size); break;
  }
  return 0;
}
