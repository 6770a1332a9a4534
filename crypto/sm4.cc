// SPDX-License-Identifier: BSD-3-Clause
// sm4.cc - the SMS4 block cipher of WPI as the library exports it,
// published as SM4 (GB/T 32907-2016): 128-bit block, 128-bit key, 32 rounds.
// Its tables and building blocks, the traced wrappers, and the choice
// between the two forms that compute it.
//
// Words are read from and written to bytes big-endian. With X0..X3 the
// input words and rk0..rk31 the round keys:
//   X(i+4) = X(i) ^ T(X(i+1) ^ X(i+2) ^ X(i+3) ^ rk(i)),  T = L o tau
//   ciphertext = X35, X34, X33, X32
// and the key schedule, with K0..K3 = MK0..MK3 ^ FK0..FK3:
//   rk(i) = K(i+4) = K(i) ^ T'(K(i+1) ^ K(i+2) ^ K(i+3) ^ CK(i)),  T' = L' o tau
// Decryption runs the same rounds with the round keys in reverse order.
//
// The S-box is computed, never looked up: a table read indexed by a key or
// data byte loads a cache line that depends on the secret. Two forms give
// the same results, neither depending on the data: the bitsliced circuit
// (sm4_bitsliced.cc), which every processor runs, and on x86-64 processors
// with AES instructions the AES S-box between two affine maps
// (sm4_aesni.cc). The choice depends on the processor alone (CPUID).
#include <utility>

#include "crypto/sm4_internal.h"

extern "C" {
const uint32_t SBOX[256] = {QUORV_SM4_SBOX_VALUES};
const uint32_t CK[32] = {QUORV_SM4_CK_VALUES};
}

namespace quorv::crypto {
namespace {

constexpr bool sbox_is_permutation() {
  std::array<bool, 256> seen{};
  for (uint32_t v : kSm4Sbox) {
    if (v > 0xff || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}
static_assert(sbox_is_permutation(), "the S-box must be a permutation of the bytes");

constexpr bool ck_follows_rule() {
  for (uint32_t i = 0; i < kSm4Rounds; ++i) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) w = (w << 8) | (((4 * i + j) * 7) & 0xff);
    if (kSm4Ck[i] != w) return false;
  }
  return true;
}
static_assert(ck_follows_rule(), "CK(i) byte j must be (4i + j) * 7 mod 256");

void crypt_block(Sm4RoundKeys rk, bool decrypt, Sm4Block in, Sm4MutBlock out) {
#ifdef QUORV_SM4_AESNI
  if (sm4_aesni_available()) return sm4_crypt_aesni(rk, decrypt, in, out);
#endif
  sm4_crypt_bitsliced(rk, decrypt, in, out);
}

}  // namespace

void sm4_key_schedule(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
#ifdef QUORV_SM4_AESNI
  if (sm4_aesni_available()) return sm4_key_schedule_aesni(key, rk);
#endif
  sm4_key_schedule_bitsliced(key, rk);
}

void sm4_encrypt_block(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out) {
  crypt_block(rk, false, in, out);
}

void sm4_decrypt_block(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out) {
  crypt_block(rk, true, in, out);
}

void sm4_key_ext_traced(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
  zel_wpa_printf(2, "%s:%d +++++\n", "SMS4KeyExt", 271);
  sm4_key_schedule(key, rk);
  zel_wpa_printf(2, "%s:%d -----\n", "SMS4KeyExt", 273);
}

void sm4_crypt_traced(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out) {
  zel_wpa_printf(2, "%s:%d +++++\n", "SMS4Crypt", 278);
  sm4_encrypt_block(rk, in, out);
  zel_wpa_printf(2, "%s:%d -----\n", "SMS4Crypt", 280);
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

namespace qc = quorv::crypto;

namespace {
// The exported block functions take raw pointers to 16-byte keys and blocks
// and 32-word round-key arrays.
qc::Sm4KeyBytes key_of(const u8* p) { return qc::Sm4KeyBytes(p, qc::kSm4KeyLen); }
qc::Sm4Block block_of(const u8* p) { return qc::Sm4Block(p, qc::kSm4BlockLen); }
qc::Sm4MutBlock mut_block_of(u8* p) { return qc::Sm4MutBlock(p, qc::kSm4BlockLen); }
qc::Sm4RoundKeys rk_of(const uint32_t* p) { return qc::Sm4RoundKeys(p, qc::kSm4Rounds); }
qc::Sm4MutRoundKeys mut_rk_of(uint32_t* p) { return qc::Sm4MutRoundKeys(p, qc::kSm4Rounds); }
}  // namespace

extern "C" {

QUORV_API uint32_t LS(uint32_t x, uint32_t n) { return qc::sm4_rotl(x, n); }
QUORV_API uint32_t TAO(uint32_t a) { return qc::sm4_tau_bitsliced(a); }
QUORV_API uint32_t L(uint32_t b) { return qc::sm4_lin_enc(b); }
QUORV_API uint32_t LP(uint32_t b) { return qc::sm4_lin_key(b); }
QUORV_API uint32_t T(uint32_t x) { return qc::sm4_lin_enc(qc::sm4_tau_bitsliced(x)); }
QUORV_API uint32_t TP(uint32_t x) { return qc::sm4_lin_key(qc::sm4_tau_bitsliced(x)); }
QUORV_API uint32_t F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) {
  return x0 ^ T(x1 ^ x2 ^ x3 ^ rk);
}

QUORV_API void R(uint32_t* x) {
  if (!x) return;
  std::swap(x[0], x[3]);
  std::swap(x[1], x[2]);
}

QUORV_API void RK_generate(const u8* key, uint32_t* rk) {
  if (!key || !rk) return;
  qc::sm4_key_schedule(key_of(key), mut_rk_of(rk));
}

QUORV_API void SMS4_init(const u8* key, uint32_t* rk) { RK_generate(key, rk); }

QUORV_API void SMS4_encrypt(const u8* in, u8* out, const uint32_t* rk) {
  if (!in || !out || !rk) return;
  qc::sm4_encrypt_block(rk_of(rk), block_of(in), mut_block_of(out));
}

QUORV_API void SMS4_decrypt(const u8* in, u8* out, const uint32_t* rk) {
  if (!in || !out || !rk) return;
  qc::sm4_decrypt_block(rk_of(rk), block_of(in), mut_block_of(out));
}

QUORV_API void SMS4KeyExt(const u8* key, uint32_t* rk) {
  if (!key || !rk) return;
  qc::sm4_key_ext_traced(key_of(key), mut_rk_of(rk));
}

QUORV_API void SMS4Crypt(const u8* in, u8* out, const uint32_t* rk) {
  if (!in || !out || !rk) return;
  qc::sm4_crypt_traced(rk_of(rk), block_of(in), mut_block_of(out));
}

}  // extern "C"
