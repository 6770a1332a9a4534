// SPDX-License-Identifier: BSD-3-Clause
// kd.cc - KD-HMAC-SHA256, the key derivation of WAI (GB 15629.11):
//   block 1 = HMAC-SHA256(key, text)
//   block i+1 = HMAC-SHA256(key, block i)
//   output = block 1 | block 2 | ... cut to the requested length
// Cost: ceil(length / 32) HMACs over one key context. No byte past the
// requested length is written; each block is computed into a wiped
// temporary, so the output may share the text's buffer.
#include <algorithm>

#include "crypto/crypto_internal.h"

namespace quorv::crypto {
namespace {

// kd_chain - the chain; before each block, trace(text length, block length)
// is called (the _ecc variant logs one wapi_hmac_sha256 line per block).
template <typename Trace>
void kd_chain(const HmacSha256Key& key, Bytes text, MutBytes out, Trace trace) {
  Secret<kSha256Len> block;
  ByteWriter w(out);
  Bytes input = text;
  size_t left = out.size();
  while (left > 0) {
    const size_t n = std::min(left, kSha256Len);
    trace(input.size(), n);
    key.mac(input, block.span());
    w.bytes(block.span().first(n));
    input = block.span();  // the next block's text: all 32 bytes of this one
    left -= n;
  }
}

// trace_kd - the level-2 line of KD_hmac_sha256: lengths only, never bytes.
void trace_kd(size_t text_len, size_t key_len, size_t out_len) {
  zel_wpa_printf(2, "%s:%d +++ text_len = %d, key_len = %d, len = %d\n", "KD_hmac_sha256", 454,
                 static_cast<int>(text_len), static_cast<int>(key_len),
                 static_cast<int>(out_len));
}

}  // namespace

void kd_hmac_sha256(const HmacSha256Key& key, Bytes text, MutBytes out) {
  kd_chain(key, text, out, [](size_t, size_t) {});
}

void kd_hmac_sha256(Bytes key, Bytes text, MutBytes out) {
  if (out.empty()) return;
  kd_hmac_sha256(HmacSha256Key(key), text, out);
}

void kd_hmac_sha256_traced(Bytes key, Bytes text, MutBytes out) {
  trace_kd(text.size(), key.size(), out.size());
  kd_hmac_sha256(key, text, out);
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

namespace qc = quorv::crypto;

extern "C" {

// KD_hmac_sha256 - out_len bytes of KD-HMAC-SHA256(key, text) into out,
// which may be the text's buffer. Nothing is written for a missing buffer
// with a non-zero length.
QUORV_API void KD_hmac_sha256(const u8* text, uint32_t text_len, const u8* key,
                              uint32_t key_len, u8* out, uint32_t out_len) {
  qc::trace_kd(text_len, key_len, out_len);
  if ((!text && text_len) || (!key && key_len) || (!out && out_len)) return;
  qc::kd_hmac_sha256(qc::caller_bytes(key, key_len), qc::caller_bytes(text, text_len),
                     qc::caller_out(out, out_len));
}

// KD_hmac_sha256_ecc - the same bytes, each block traced by the log line of
// wapi_hmac_sha256. Returns out_len, the number of bytes written (0 when a
// buffer is missing).
QUORV_API uint32_t KD_hmac_sha256_ecc(const u8* text, uint32_t text_len, const u8* key,
                                      uint32_t key_len, u8* out, uint32_t out_len) {
  if ((!text && text_len) || (!key && key_len) || (!out && out_len)) return 0;
  if (out_len == 0) return 0;
  const qc::HmacSha256Key k(qc::caller_bytes(key, key_len));
  qc::kd_chain(k, qc::caller_bytes(text, text_len), quorv::MutBytes(out, out_len),
               [key_len](size_t block_text_len, size_t block_len) {
                 qc::trace_wapi_hmac(static_cast<uint32_t>(block_text_len), key_len,
                                     static_cast<uint32_t>(block_len));
               });
  return out_len;
}

}  // extern "C"
