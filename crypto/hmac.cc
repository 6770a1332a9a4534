// SPDX-License-Identifier: BSD-3-Clause
// hmac.cc - HMAC-SHA256 (RFC 2104, RFC 4231), block size 64, digest 32:
//   HMAC(K, m) = H((K0 ^ opad) | H((K0 ^ ipad) | m))
// where K0 is K padded with zeros to 64 bytes, or H(K) padded when K is
// longer than 64 bytes; ipad = 0x36..., opad = 0x5c....
//
// The key context keeps the two SHA-256 states after the pads, so a key
// costs two compressions once and each message then costs its own blocks
// plus two more. Pads, the padded key and the inner digest are wiped.
#include <algorithm>
#include <cstring>

#include "crypto/crypto_internal.h"

namespace quorv::crypto {

HmacSha256Key::HmacSha256Key(Bytes key) {
  Secret<kSha256BlockLen> pad;  // K0, then K0 ^ ipad, then K0 ^ opad
  if (key.size() > kSha256BlockLen) {
    sha256(key, pad.span().first<kSha256Len>());
  } else if (!key.empty()) {
    std::memcpy(pad.data(), key.data(), key.size());
  }
  for (size_t i = 0; i < kSha256BlockLen; ++i) pad[i] ^= 0x36;
  inner_.update(pad.span());
  for (size_t i = 0; i < kSha256BlockLen; ++i) pad[i] ^= 0x36 ^ 0x5c;
  outer_.update(pad.span());
}

void HmacSha256Key::mac(Bytes text, Digest mac) const {
  HmacSha256 h(*this);
  h.update(text);  // the whole text is read before mac is written
  h.finish(mac);
}

void HmacSha256::finish(Digest mac) {
  Secret<kSha256Len> inner;
  inner_.finish(inner.span());
  outer_.update(inner.span());
  outer_.finish(mac);
}

void hmac_sha256(Bytes key, Bytes text, Digest mac) { HmacSha256Key(key).mac(text, mac); }

// MAC into a wiped temporary, then the first out.size() (at most 32) bytes
// to the caller.
void hmac_sha256_truncated(Bytes key, Bytes text, MutBytes out) {
  Secret<kSha256Len> mac;
  hmac_sha256(key, text, mac.span());
  const size_t n = std::min(out.size(), kSha256Len);
  std::copy_n(mac.data(), n, out.data());
}

void hmac_sha256_truncated_traced(Bytes key, Bytes text, MutBytes out) {
  trace_wapi_hmac(static_cast<uint32_t>(text.size()), static_cast<uint32_t>(key.size()),
                  static_cast<uint32_t>(out.size()));
  hmac_sha256_truncated(key, text, out);
}

void trace_wapi_hmac(uint32_t text_len, uint32_t key_len, uint32_t out_len) {
  zel_wpa_printf(2, "%s:%d +++ text_len = %d, key_len = %d, digest_len = %d\n",
                 "wapi_hmac_sha256", 475, static_cast<int>(text_len), static_cast<int>(key_len),
                 static_cast<int>(out_len));
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

namespace qc = quorv::crypto;

extern "C" {

QUORV_API void hmacSHA256(const u8* text, uint32_t text_len, const u8* key, uint32_t key_len,
                          u8* mac) {
  if ((!text && text_len) || (!key && key_len) || !mac) return;
  qc::hmac_sha256(qc::caller_bytes(key, key_len), qc::caller_bytes(text, text_len),
                  qc::Digest(mac, qc::kSha256Len));
}

// wapi_hmac_sha256 - the first out_len bytes of HMAC-SHA256(key, text).
// An out_len above 32 is served with the 32 bytes of the MAC, and 32 is
// returned: the result is always the number of bytes written (0 when a
// buffer is missing).
QUORV_API int wapi_hmac_sha256(const u8* text, uint32_t text_len, const u8* key,
                               uint32_t key_len, u8* out, uint32_t out_len) {
  qc::trace_wapi_hmac(text_len, key_len, out_len);
  if ((!text && text_len) || (!key && key_len) || (!out && out_len)) return 0;
  const size_t n = std::min<size_t>(out_len, qc::kSha256Len);
  qc::hmac_sha256_truncated(qc::caller_bytes(key, key_len), qc::caller_bytes(text, text_len),
                            qc::caller_out(out, n));
  return static_cast<int>(n);
}

// hmac_sha256_ecc - HMAC-SHA256 with a signed key length (0 or below: the
// empty key). 0 on success; 1 with nothing written for a missing text, key
// or output with a non-zero length, or for an out_len above 32 (more than
// the MAC has).
QUORV_API int hmac_sha256_ecc(const u8* text, uint32_t text_len, const u8* key, int key_len,
                              u8* out, uint32_t out_len) {
  const size_t klen = key_len > 0 ? static_cast<size_t>(key_len) : 0;
  if ((!text && text_len) || (!key && klen) || (!out && out_len) || out_len > qc::kSha256Len)
    return 1;
  qc::hmac_sha256_truncated(qc::caller_bytes(key, klen), qc::caller_bytes(text, text_len),
                            qc::caller_out(out, out_len));
  return 0;
}

}  // extern "C"
