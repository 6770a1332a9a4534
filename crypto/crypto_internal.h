// SPDX-License-Identifier: BSD-3-Clause
// crypto_internal.h - the C++ interface of the symmetric cryptography for
// the other subsystems (hidden; nothing here is exported).
//
// Everything works on spans. Keys are expanded once into a key context
// that wipes itself (HmacSha256Key, Sm4Key); each message then costs only
// the running state. The exported functions of quorv_crypto.h are thin
// shims over these.
//
// Aliasing: every function here reads its whole input before it writes an
// output that may share the input's bytes (in-place hashing, MAC, KD and
// OFB are all allowed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "crypto/quorv_crypto.h"
#include "base/bytes.h"
#include "base/hidden.h"
#include "base/log.h"
#include "base/secure.h"

namespace quorv::crypto {

// caller_bytes / caller_out - a span over a caller's buffer for the
// exported shims; a null pointer gives an empty span (the shims refuse null
// pointers with non-zero lengths first).
inline Bytes caller_bytes(const uint8_t* p, size_t n) { return Bytes(p, p ? n : 0); }
inline MutBytes caller_out(uint8_t* p, size_t n) { return MutBytes(p, p ? n : 0); }

inline constexpr size_t kSm4KeyLen = 16;
inline constexpr size_t kSm4BlockLen = 16;
inline constexpr size_t kSm4Rounds = 32;
inline constexpr size_t kSha256Len = 32;
inline constexpr size_t kSha256BlockLen = 64;
// kWpiMaxMacBlocks - the largest input of the WPI CBC-MAC, in blocks.
inline constexpr uint32_t kWpiMaxMacBlocks = 4096;

using Sm4KeyBytes = std::span<const uint8_t, kSm4KeyLen>;
using Sm4Block = std::span<const uint8_t, kSm4BlockLen>;
using Sm4MutBlock = std::span<uint8_t, kSm4BlockLen>;
using Sm4RoundKeys = std::span<const uint32_t, kSm4Rounds>;
using Sm4MutRoundKeys = std::span<uint32_t, kSm4Rounds>;
using Digest = std::span<uint8_t, kSha256Len>;

// ---- SMS4 / SM4 (GB/T 32907-2016), crypto/sm4.cc ----

// sm4_key_schedule - the 32 round keys of key (no log lines).
QUORV_HIDDEN void sm4_key_schedule(Sm4KeyBytes key, Sm4MutRoundKeys rk);
// sm4_encrypt_block / sm4_decrypt_block - one block; in and out may be the
// same bytes. No log lines.
QUORV_HIDDEN void sm4_encrypt_block(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out);
QUORV_HIDDEN void sm4_decrypt_block(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out);
// sm4_key_ext_traced / sm4_crypt_traced - the same between the level-2
// entry/exit lines of SMS4KeyExt and SMS4Crypt.
QUORV_HIDDEN void sm4_key_ext_traced(Sm4KeyBytes key, Sm4MutRoundKeys rk);
QUORV_HIDDEN void sm4_crypt_traced(Sm4RoundKeys rk, Sm4Block in, Sm4MutBlock out);

// Sm4Key - the round keys of one SMS4 key (sm4_key_ext_traced), wiped on
// destruction.
class Sm4Key {
 public:
  explicit Sm4Key(Sm4KeyBytes key) { sm4_key_ext_traced(key, rk_); }
  ~Sm4Key() { secure_wipe(rk_.data(), sizeof(rk_)); }
  Sm4Key(const Sm4Key&) = delete;
  Sm4Key& operator=(const Sm4Key&) = delete;
  [[nodiscard]] Sm4RoundKeys rk() const { return rk_; }

 private:
  std::array<uint32_t, kSm4Rounds> rk_;
};

// ---- WPI modes, crypto/wpi.cc ----

// wpi_ofb - SMS4-OFB: out = in XOR E(iv), E(E(iv)), ...; out.size() must
// equal in.size(). The same call decrypts. False (nothing written) for an
// empty input or mismatched sizes.
[[nodiscard]] QUORV_HIDDEN bool wpi_ofb(Sm4Block iv, Bytes in, Sm4KeyBytes key,
                                        MutBytes out);
// wpi_cbc_mac - the WPI CBC-MAC E(..E(E(E(iv) ^ B1) ^ B2).. ^ Bn) over whole
// 16-byte blocks. False (mac untouched) unless in holds 1 to 4096 blocks.
[[nodiscard]] QUORV_HIDDEN bool wpi_cbc_mac(Sm4Block iv, Bytes in, Sm4KeyBytes key,
                                            Sm4MutBlock mac);

// ---- SHA-256 (FIPS 180-4), crypto/sha256.cc ----

// kSha256K - the 64 constants K0..K63 of FIPS 180-4, 4.2.2.
inline constexpr std::array<uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// sha256_accelerated - the CPU instructions the compression runs on
// ("SHA-NI", "ARMv8 SHA-2"), or nullptr when it runs the portable code.
QUORV_HIDDEN const char* sha256_accelerated();
// sha256_force_portable - for tests and benchmarks: true makes every
// compression from here on run the portable code; false goes back to the
// CPU's instructions where it has them.
QUORV_HIDDEN void sha256_force_portable(bool on);

// The compression on the CPU's instructions: state is H0..H7, n blocks of
// 64 bytes at p. Call only where *_available() said yes.
#if defined(__x86_64__)
#define QUORV_SHA256_X86 1
QUORV_HIDDEN bool sha256_x86_available();
QUORV_HIDDEN void sha256_blocks_x86(uint32_t state[8], const uint8_t* p, size_t n);
#elif defined(__aarch64__) && (!defined(__clang__) || defined(__ARM_FEATURE_SHA2))
// (clang before 16 declares the SHA-2 intrinsics only when the whole unit is
// built for them; GCC declares them for functions with the target attribute.)
#define QUORV_SHA256_ARMV8 1
QUORV_HIDDEN bool sha256_armv8_available();
QUORV_HIDDEN void sha256_blocks_armv8(uint32_t state[8], const uint8_t* p, size_t n);
#endif

// The core on the exported record; sha256_* here are the functions behind
// sha256Init / sha256Update / sha256Final / sha256Transform.
QUORV_HIDDEN void sha256_init(sha256_context& ctx);
QUORV_HIDDEN void sha256_update(sha256_context& ctx, Bytes data);
// sha256_final - the digest; the context's scratch is wiped afterwards and
// it must be initialised again before further use.
QUORV_HIDDEN void sha256_final(sha256_context& ctx, Digest digest);
QUORV_HIDDEN void sha256_transform(sha256_context& ctx);

// Sha256 - a running SHA-256 that wipes itself, on a compact state of its
// own (chaining value, bit count, block buffer: no constants or schedule as
// in sha256_context), so that HMAC key contexts are cheap to copy. Copying
// forks the computation. finish() ends it.
class Sha256 {
 public:
  Sha256();
  ~Sha256() { secure_wipe(this, sizeof(*this)); }
  Sha256(const Sha256&) = default;
  Sha256& operator=(const Sha256&) = default;
  void update(Bytes data);
  void finish(Digest digest);

 private:
  uint32_t h_[8];
  uint64_t bits_ = 0;  // modulo 2^64, as the padding carries it
  uint32_t buffered_ = 0;
  uint8_t block_[kSha256BlockLen] = {};
};

// sha256 - the digest of data; digest may overlap data.
QUORV_HIDDEN void sha256(Bytes data, Digest digest);
// sha256_traced - the same after the level-2 line of mhash_sha256 (the
// length only), which trace_mhash writes.
QUORV_HIDDEN void sha256_traced(Bytes data, Digest digest);
QUORV_HIDDEN void trace_mhash(size_t len);

// ---- HMAC-SHA256 (RFC 2104), crypto/hmac.cc ----

// HmacSha256Key - the key context: the states after the inner and the outer
// pad, computed once per key (a key above 64 bytes is hashed first). The
// pads themselves are wiped at once; the states wipe on destruction.
class HmacSha256Key {
 public:
  explicit HmacSha256Key(Bytes key);
  // mac - HMAC-SHA256(key, text); mac may overlap text.
  void mac(Bytes text, Digest mac) const;

 private:
  friend class HmacSha256;
  Sha256 inner_;
  Sha256 outer_;
};

// HmacSha256 - a MAC over several pieces of text under one key context.
class HmacSha256 {
 public:
  explicit HmacSha256(const HmacSha256Key& key) : inner_(key.inner_), outer_(key.outer_) {}
  void update(Bytes text) { inner_.update(text); }
  void finish(Digest mac);

 private:
  Sha256 inner_;
  Sha256 outer_;
};

// hmac_sha256 - one-shot HMAC-SHA256(key, text); mac may overlap text.
QUORV_HIDDEN void hmac_sha256(Bytes key, Bytes text, Digest mac);
// hmac_sha256_truncated - the first out.size() (at most 32) bytes of
// HMAC-SHA256(key, text), through a wiped temporary; out may overlap text.
QUORV_HIDDEN void hmac_sha256_truncated(Bytes key, Bytes text, MutBytes out);
// hmac_sha256_truncated_traced - the same after the level-2 line of
// wapi_hmac_sha256 (lengths only): the MICs of the key messages.
QUORV_HIDDEN void hmac_sha256_truncated_traced(Bytes key, Bytes text, MutBytes out);
// trace_wapi_hmac - the level-2 line of wapi_hmac_sha256 (lengths only);
// KD_hmac_sha256_ecc writes it once per block.
QUORV_HIDDEN void trace_wapi_hmac(uint32_t text_len, uint32_t key_len, uint32_t out_len);

// ---- KD-HMAC-SHA256 (GB 15629.11), crypto/kd.cc ----

// kd_hmac_sha256 - fills out with block 1 | block 2 | ..., cut to
// out.size(), where block 1 = HMAC(key, text) and block i+1 =
// HMAC(key, block i). Writes exactly out.size() bytes; out may overlap text.
// No log line.
QUORV_HIDDEN void kd_hmac_sha256(const HmacSha256Key& key, Bytes text, MutBytes out);
QUORV_HIDDEN void kd_hmac_sha256(Bytes key, Bytes text, MutBytes out);
// kd_hmac_sha256_traced - the same after the level-2 line of
// KD_hmac_sha256 (text, key and output lengths; never the bytes).
QUORV_HIDDEN void kd_hmac_sha256_traced(Bytes key, Bytes text, MutBytes out);

// ---- Random challenges, crypto/random.cc ----

// The secure random source: arc4random_buf where libc has it (Android's
// bionic, the BSDs, glibc from 2.36 on); QUORV_RANDOM_GETRANDOM marks the
// platforms where the getrandom system call serves instead.
#if !(defined(__BIONIC__) || defined(__APPLE__) || defined(__FreeBSD__) ||   \
      defined(__OpenBSD__) || defined(__NetBSD__) ||                        \
      (defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 36))))
#define QUORV_RANDOM_GETRANDOM 1
#endif

// kWhiteningKey - the fixed HMAC key of the whitening step of get_random.
// It is no secret: its value is SHA-256("libquorv challenge whitening key"),
// chosen so that anyone can see it hides nothing.
inline constexpr std::array<uint8_t, 32> kWhiteningKey = {
    0x70, 0x43, 0xce, 0x9a, 0x4e, 0x92, 0x3e, 0x33, 0xdd, 0x42, 0x43,
    0x48, 0xfa, 0xdf, 0x63, 0xe6, 0x56, 0xcf, 0x75, 0x97, 0x0c, 0xcf,
    0x27, 0xc4, 0xfd, 0xb5, 0xa5, 0x7a, 0x3d, 0x70, 0x4b, 0x95};

// random_bytes - buf filled from the platform's secure random source in
// one draw (arc4random_buf, or getrandom where it is missing); a source
// that cannot deliver ends the process. The raw bytes of the challenges and
// the ECC private keys and nonces come from here.
QUORV_HIDDEN void random_bytes(MutBytes buf);
// random_challenge - get_random on a span: random_bytes, then the bytes
// replaced by KD-HMAC-SHA256(text = raw bytes, key = kWhiteningKey) cut to
// buf.size(), with the log line of KD_hmac_sha256.
QUORV_HIDDEN void random_challenge(MutBytes buf);

}  // namespace quorv::crypto
