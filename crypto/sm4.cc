// sm4.cc - the SMS4 block cipher of WPI, published as SM4 (GB/T 32907-2016):
// 128-bit block, 128-bit key, 32 rounds.
//
// Words are read from and written to bytes big-endian. With X0..X3 the
// input words and rk0..rk31 the round keys:
//   X(i+4) = X(i) ^ T(X(i+1) ^ X(i+2) ^ X(i+3) ^ rk(i)),  T = L o tau
//   ciphertext = X35, X34, X33, X32
// and the key schedule, with K0..K3 = MK0..MK3 ^ FK0..FK3:
//   rk(i) = K(i+4) = K(i) ^ T'(K(i+1) ^ K(i+2) ^ K(i+3) ^ CK(i)),  T' = L' o tau
// Decryption runs the same rounds with the round keys in reverse order.
//
// Cost: 32 rounds of 4 S-box lookups each per block, the same again per key
// schedule. The S-box lookups are table reads indexed by secret bytes, as in
// every table-based SM4; the running time does not depend on the data
// otherwise.
#include <bit>
#include <cstring>
#include <utility>

#include "crypto/crypto_internal.h"

// The SM4 S-box (GB/T 32907-2016, 6.2), entry i for byte i.
#define QUORV_SM4_SBOX_VALUES                                                                  \
  0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c,    \
      0x05, 0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, \
      0x06, 0x99, 0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, \
      0xcf, 0xac, 0x62, 0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, \
      0x75, 0x8f, 0x3f, 0xa6, 0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, \
      0x19, 0xe6, 0x85, 0x4f, 0xa8, 0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, \
      0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35, 0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, \
      0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87, 0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, \
      0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e, 0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, \
      0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1, 0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, \
      0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3, 0x1d, 0xf6, 0xe2, 0x2e, 0x82, \
      0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f, 0xd5, 0xdb, 0x37, 0x45, \
      0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51, 0x8d, 0x1b, 0xaf, \
      0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8, 0x0a, 0xc1, \
      0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0, 0x89, \
      0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84, \
      0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, \
      0x48

// The fixed parameters CK0..CK31: byte j of CKi (most significant first) is
// (4i + j) * 7 mod 256.
#define QUORV_SM4_CK_VALUES                                                                    \
  0x00070e15, 0x1c232a31, 0x383f464d, 0x545b6269, 0x70777e85, 0x8c939aa1, 0xa8afb6bd,          \
      0xc4cbd2d9, 0xe0e7eef5, 0xfc030a11, 0x181f262d, 0x343b4249, 0x50575e65, 0x6c737a81,      \
      0x888f969d, 0xa4abb2b9, 0xc0c7ced5, 0xdce3eaf1, 0xf8ff060d, 0x141b2229, 0x30373e45,      \
      0x4c535a61, 0x686f767d, 0x848b9299, 0xa0a7aeb5, 0xbcc3cad1, 0xd8dfe6ed, 0xf4fb0209,      \
      0x10171e25, 0x2c333a41, 0x484f565d, 0x646b7279

extern "C" {
const uint32_t SBOX[256] = {QUORV_SM4_SBOX_VALUES};
const uint32_t CK[32] = {QUORV_SM4_CK_VALUES};
}

namespace quorv::crypto {
namespace {

constexpr std::array<uint32_t, 256> kSbox = {QUORV_SM4_SBOX_VALUES};
constexpr std::array<uint32_t, 32> kCk = {QUORV_SM4_CK_VALUES};
// The system parameters FK0..FK3 (GB/T 32907-2016, 7.3).
constexpr std::array<uint32_t, 4> kFk = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

static_assert(kSbox.size() == 256 && kCk.size() == kSm4Rounds && kFk.size() == 4);

constexpr bool sbox_is_permutation() {
  std::array<bool, 256> seen{};
  for (uint32_t v : kSbox) {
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
    if (kCk[i] != w) return false;
  }
  return true;
}
static_assert(ck_follows_rule(), "CK(i) byte j must be (4i + j) * 7 mod 256");

constexpr uint32_t rotl(uint32_t x, uint32_t n) { return std::rotl(x, static_cast<int>(n & 31)); }

// tau: the S-box on each byte of a word.
constexpr uint32_t tau(uint32_t a) {
  return (kSbox[a >> 24] << 24) | (kSbox[(a >> 16) & 0xff] << 16) |
         (kSbox[(a >> 8) & 0xff] << 8) | kSbox[a & 0xff];
}
// L, the linear transform of the rounds.
constexpr uint32_t lin_enc(uint32_t b) {
  return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}
// L', the linear transform of the key schedule.
constexpr uint32_t lin_key(uint32_t b) { return b ^ rotl(b, 13) ^ rotl(b, 23); }
constexpr uint32_t t_enc(uint32_t x) { return lin_enc(tau(x)); }
constexpr uint32_t t_key(uint32_t x) { return lin_key(tau(x)); }
constexpr uint32_t round_f(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) {
  return x0 ^ t_enc(x1 ^ x2 ^ x3 ^ rk);
}

constexpr uint32_t load_be32(std::span<const uint8_t, 4> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
constexpr void store_be32(uint32_t v, std::span<uint8_t, 4> b) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

void load_block(Sm4Block in, std::array<uint32_t, 4>& x) {
  x[0] = load_be32(in.subspan<0, 4>());
  x[1] = load_be32(in.subspan<4, 4>());
  x[2] = load_be32(in.subspan<8, 4>());
  x[3] = load_be32(in.subspan<12, 4>());
}

// The 32 rounds; decryption takes the round keys in reverse order. The whole
// input is read before the output is written, so in and out may coincide.
void crypt_block(Sm4RoundKeys rk, bool decrypt, Sm4Block in, Sm4MutBlock out) {
  std::array<uint32_t, 4> x;
  load_block(in, x);
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t k = rk[decrypt ? kSm4Rounds - 1 - i : i];
    const uint32_t next = round_f(x[0], x[1], x[2], x[3], k);
    x[0] = x[1];
    x[1] = x[2];
    x[2] = x[3];
    x[3] = next;
  }
  // The output is X35, X34, X33, X32 (the reverse transform R).
  store_be32(x[3], out.subspan<0, 4>());
  store_be32(x[2], out.subspan<4, 4>());
  store_be32(x[1], out.subspan<8, 4>());
  store_be32(x[0], out.subspan<12, 4>());
  secure_wipe(x.data(), sizeof(x));
}

}  // namespace

void sm4_key_schedule(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
  std::array<uint32_t, 4> k;
  load_block(key, k);
  for (size_t j = 0; j < 4; ++j) k[j] ^= kFk[j];
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t next = k[0] ^ t_key(k[1] ^ k[2] ^ k[3] ^ kCk[i]);
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
  secure_wipe(k.data(), sizeof(k));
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

QUORV_API uint32_t LS(uint32_t x, uint32_t n) { return qc::rotl(x, n); }
QUORV_API uint32_t TAO(uint32_t a) { return qc::tau(a); }
QUORV_API uint32_t L(uint32_t b) { return qc::lin_enc(b); }
QUORV_API uint32_t LP(uint32_t b) { return qc::lin_key(b); }
QUORV_API uint32_t T(uint32_t x) { return qc::t_enc(x); }
QUORV_API uint32_t TP(uint32_t x) { return qc::t_key(x); }
QUORV_API uint32_t F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) {
  return qc::round_f(x0, x1, x2, x3, rk);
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
