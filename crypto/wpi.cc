// SPDX-License-Identifier: BSD-3-Clause
// wpi.cc - the two SMS4 modes of WPI (GB 15629.11): output-feedback
// encryption and the CBC-MAC.
//
//   OFB:  S1 = E(IV), S(i+1) = E(S(i));  C(i) = P(i) ^ S(i)
//         (a last partial block uses the leading bytes of its S(i))
//   MAC:  M0 = E(IV), M(i) = E(M(i-1) ^ B(i)),  MAC = M(n)
//
// The IV itself is encrypted before the first block is mixed in. Each call
// expands its key afresh; every block encryption goes through the traced
// SMS4Crypt path, so n bytes of OFB cost n div 16 + 1 block encryptions and
// n blocks of MAC n + 1.
#include <algorithm>

#include "crypto/crypto_internal.h"

namespace quorv::crypto {

bool wpi_ofb(Sm4Block iv, Bytes in, Sm4KeyBytes key, MutBytes out) {
  if (in.empty() || in.size() != out.size()) return false;
  const Sm4Key k(key);
  Secret<kSm4BlockLen> stream;
  Secret<kSm4BlockLen> chunk_out;
  sm4_crypt_traced(k.rk(), iv, stream.span());

  ByteReader r(in);
  ByteWriter w(out);
  while (!r.empty()) {
    const size_t n = std::min(r.remaining(), kSm4BlockLen);
    Bytes chunk;
    if (!r.bytes(n, chunk)) return false;  // cannot happen: n <= remaining
    for (size_t j = 0; j < n; ++j) chunk_out[j] = static_cast<uint8_t>(chunk[j] ^ stream[j]);
    // The chunk has been read in full before the same bytes of out (which
    // may be the input itself) are written.
    w.bytes(chunk_out.span().first(n));
    // After a full block the stream moves on; a partial block is the last.
    if (n == kSm4BlockLen) sm4_crypt_traced(k.rk(), stream.span(), stream.span());
  }
  return w.ok();
}

bool wpi_cbc_mac(Sm4Block iv, Bytes in, Sm4KeyBytes key, Sm4MutBlock mac) {
  if (in.empty() || in.size() % kSm4BlockLen != 0 ||
      in.size() / kSm4BlockLen > kWpiMaxMacBlocks)
    return false;
  const Sm4Key k(key);
  Secret<kSm4BlockLen> chain;
  sm4_crypt_traced(k.rk(), iv, chain.span());

  ByteReader r(in);
  while (!r.empty()) {
    Bytes block;
    if (!r.bytes(kSm4BlockLen, block)) return false;  // cannot happen: whole blocks
    for (size_t j = 0; j < kSm4BlockLen; ++j) chain[j] = static_cast<uint8_t>(chain[j] ^ block[j]);
    sm4_crypt_traced(k.rk(), chain.span(), chain.span());
  }
  std::copy(chain.span().begin(), chain.span().end(), mac.begin());
  return true;
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

namespace qc = quorv::crypto;

extern "C" {

// wpi_encrypt - 0 on success; 1 for a length of 0 (or a missing buffer),
// and then nothing is written.
QUORV_API int wpi_encrypt(const u8* iv, const u8* in, uint32_t len, const u8* key, u8* out) {
  if (len == 0 || !iv || !in || !key || !out) return 1;
  const bool ok = qc::wpi_ofb(qc::Sm4Block(iv, qc::kSm4BlockLen), quorv::Bytes(in, len),
                              qc::Sm4KeyBytes(key, qc::kSm4KeyLen), quorv::MutBytes(out, len));
  return ok ? 0 : 1;
}

// wpi_decrypt - OFB decryption is the same operation as encryption.
QUORV_API int wpi_decrypt(const u8* iv, const u8* in, uint32_t len, const u8* key, u8* out) {
  return wpi_encrypt(iv, in, len, key, out);
}

// wpi_pmac - 0 on success; 1 unless blocks is between 1 and 4096 (or for a
// missing buffer), and then the MAC is not written.
QUORV_API int wpi_pmac(const u8* iv, const u8* in, uint32_t blocks, const u8* key, u8* mac) {
  if (blocks < 1 || blocks > qc::kWpiMaxMacBlocks || !iv || !in || !key || !mac) return 1;
  const bool ok = qc::wpi_cbc_mac(
      qc::Sm4Block(iv, qc::kSm4BlockLen), quorv::Bytes(in, size_t{blocks} * qc::kSm4BlockLen),
      qc::Sm4KeyBytes(key, qc::kSm4KeyLen), qc::Sm4MutBlock(mac, qc::kSm4BlockLen));
  return ok ? 0 : 1;
}

QUORV_API int wpi_pmac_enc(const u8* iv, const u8* in, uint32_t blocks, const u8* key, u8* mac) {
  return wpi_pmac(iv, in, blocks, key, mac);
}

QUORV_API int wpi_pmac_dec(const u8* iv, const u8* in, uint32_t blocks, const u8* key, u8* mac) {
  return wpi_pmac(iv, in, blocks, key, mac);
}

}  // extern "C"
