// SPDX-License-Identifier: BSD-3-Clause
// sha256.cc - SHA-256 (FIPS 180-4) on the caller's sha256_context.
//
// Compression of one 64-byte block M into H0..H7 (FIPS 180-4, 6.2.2):
//   W(t) = M(t) for t < 16,  W(t) = s1(W(t-2)) + W(t-7) + s0(W(t-15)) + W(t-16)
//   T1 = h + S1(e) + Ch(e,f,g) + K(t) + W(t),  T2 = S0(a) + Maj(a,b,c)
// Padding (5.1.1): 0x80, zeros, then the 64-bit bit count big-endian.
//
// The compression runs on the CPU's SHA-256 instructions where it has them
// (SHA-NI on x86-64, crypto/sha256_x86.cc; the ARMv8 SHA-2 instructions,
// crypto/sha256_arm.cc), chosen once at the first compression; otherwise
// on the portable code below. Both give the same chaining value for every
// block, and neither branches on or indexes memory by the data.
//
// The portable code keeps the message schedule and the working variables
// in the context (W and work), as its layout prescribes; the instructions
// keep them in registers. sha256_final wipes W, work and the block buffer,
// since an HMAC key may have passed through.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "crypto/crypto_internal.h"

namespace quorv::crypto {
namespace {

constexpr std::array<uint32_t, 8> kH0 = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};


static_assert(sizeof(sha256_context::H) == sizeof(kH0) && sizeof(sha256_context::K) == sizeof(kSha256K));
static_assert(sizeof(sha256_context::block) == kSha256BlockLen);
static_assert(sizeof(sha256_context::work) == 10 * sizeof(uint32_t));
static_assert(offsetof(sha256_context, count_lo) == 0 && offsetof(sha256_context, count_hi) == 4 &&
              offsetof(sha256_context, buffered) == 8 && offsetof(sha256_context, H) == 12);

constexpr uint32_t big_s0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
constexpr uint32_t big_s1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
constexpr uint32_t small_s0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
constexpr uint32_t small_s1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
constexpr uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
constexpr uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }

// Words from bytes, most significant byte first; whole words only.
void decode_words(Bytes in, std::span<uint32_t> out) {
  ByteReader r(in);
  for (uint32_t& word : out) {
    if (!r.u32be(word)) return;
  }
}

// Bytes from words, most significant byte first; whole words only (as
// many as out has room for).
void encode_words(std::span<const uint32_t> in, MutBytes out) {
  const size_t words = std::min(in.size(), out.size() / 4);
  for (size_t i = 0; i < words; ++i) {
    const uint32_t v = in[i];
    out[4 * i] = static_cast<uint8_t>(v >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(v >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(v >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(v);
  }
}

uint64_t bit_count(const sha256_context& ctx) {
  return (uint64_t{ctx.count_hi} << 32) | ctx.count_lo;
}

// compress_portable - FIPS 180-4 6.2.2 on the n blocks at p into h, with
// w (64 words) and v (10 words: T1, T2, a..h) as scratch.
void compress_portable(uint32_t* h, uint32_t* w, uint32_t* v, const uint8_t* p, size_t n) {
  for (; n > 0; --n, p += kSha256BlockLen) {
    decode_words(Bytes(p, kSha256BlockLen), std::span<uint32_t>(w, 16));
    for (size_t t = 16; t < 64; ++t) w[t] = small_s1(w[t - 2]) + w[t - 7] + small_s0(w[t - 15]) + w[t - 16];
    std::copy(h, h + 8, v + 2);
    for (size_t t = 0; t < 64; ++t) {
      v[0] = v[9] + big_s1(v[6]) + ch(v[6], v[7], v[8]) + kSha256K[t] + w[t];
      v[1] = big_s0(v[2]) + maj(v[2], v[3], v[4]);
      v[9] = v[8];
      v[8] = v[7];
      v[7] = v[6];
      v[6] = v[5] + v[0];
      v[5] = v[4];
      v[4] = v[3];
      v[3] = v[2];
      v[2] = v[0] + v[1];
    }
    for (size_t i = 0; i < 8; ++i) h[i] += v[2 + i];
  }
}

// The compression in use. kUnchosen until the first compression looks at
// the CPU; the choice depends on the CPU alone, so a second look (should
// two threads ever race here) stores the same value.
enum : uint8_t { kUnchosen, kPortable, kX86Sha, kArmSha2 };
std::atomic<uint8_t> g_engine{kUnchosen};

uint8_t cpu_engine() {
#if defined(QUORV_SHA256_X86)
  if (sha256_x86_available()) return kX86Sha;
#elif defined(QUORV_SHA256_ARMV8)
  if (sha256_armv8_available()) return kArmSha2;
#endif
  return kPortable;
}

uint8_t engine() {
  uint8_t e = g_engine.load(std::memory_order_relaxed);
  if (e == kUnchosen) {
    e = cpu_engine();
    g_engine.store(e, std::memory_order_relaxed);
  }
  return e;
}

// compress_on - the n 64-byte blocks at p into h on the CPU's instructions;
// false when the portable code has to do it.
bool compress_on_cpu([[maybe_unused]] uint32_t* h, [[maybe_unused]] const uint8_t* p,
                     [[maybe_unused]] size_t n) {
  switch (engine()) {
#if defined(QUORV_SHA256_X86)
    case kX86Sha:
      sha256_blocks_x86(h, p, n);
      return true;
#elif defined(QUORV_SHA256_ARMV8)
    case kArmSha2:
      sha256_blocks_armv8(h, p, n);
      return true;
#endif
    default:
      return false;
  }
}

// compress - the n blocks at p into ctx.H (the portable code on ctx.W and
// ctx.work).
void compress(sha256_context& ctx, const uint8_t* p, size_t n) {
  if (!compress_on_cpu(ctx.H, p, n)) compress_portable(ctx.H, ctx.W, ctx.work, p, n);
}

// compress_compact - the same for the compact state of Sha256: the
// portable code's scratch lives on the stack and is wiped.
void compress_compact(uint32_t* h, const uint8_t* p, size_t n) {
  if (compress_on_cpu(h, p, n)) return;
  uint32_t w[64];
  uint32_t v[10];
  compress_portable(h, w, v, p, n);
  secure_wipe(w, sizeof w);
  secure_wipe(v, sizeof v);
}

// absorb - appends data to the block buffer (buffered bytes, 0 to 63),
// compressing each full block; whole blocks are compressed straight from
// the caller's bytes.
template <typename Compress>
void absorb(uint8_t* block, uint32_t& buffered, Bytes data, Compress&& compress_blocks) {
  buffered &= kSha256BlockLen - 1;  // a record from outside may hold anything
  Bytes rest = data;
  if (buffered > 0) {  // complete the buffered block first
    const size_t n = std::min(rest.size(), kSha256BlockLen - buffered);
    std::copy_n(rest.data(), n, block + buffered);
    rest = rest.subspan(n);
    buffered += static_cast<uint32_t>(n);
    if (buffered < kSha256BlockLen) return;
    compress_blocks(block, 1);
    buffered = 0;
  }
  const size_t whole = rest.size() / kSha256BlockLen;
  if (whole > 0) {
    compress_blocks(rest.data(), whole);
    rest = rest.subspan(whole * kSha256BlockLen);
  }
  std::copy(rest.begin(), rest.end(), block);
  buffered = static_cast<uint32_t>(rest.size());
}

// pad - the padding of FIPS 180-4 5.1.1 after the buffered bytes: 0x80,
// zeros, the 64-bit bit count big-endian; the last block (or two) is
// compressed.
template <typename Compress>
void pad(uint8_t* block, uint32_t buffered, uint64_t bits, Compress&& compress_blocks) {
  size_t n = buffered & (kSha256BlockLen - 1);
  block[n++] = 0x80;
  if (n > kSha256BlockLen - 8) {
    std::memset(block + n, 0, kSha256BlockLen - n);
    compress_blocks(block, 1);
    n = 0;
  }
  std::memset(block + n, 0, kSha256BlockLen - 8 - n);
  for (size_t i = 0; i < 8; ++i) block[kSha256BlockLen - 8 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress_blocks(block, 1);
}

}  // namespace

const char* sha256_accelerated() {
  switch (engine()) {
    case kX86Sha:
      return "SHA-NI";
    case kArmSha2:
      return "ARMv8 SHA-2";
    default:
      return nullptr;
  }
}

void sha256_force_portable(bool on) {
  g_engine.store(on ? uint8_t{kPortable} : cpu_engine(), std::memory_order_relaxed);
}

void sha256_transform(sha256_context& ctx) { compress(ctx, ctx.block, 1); }

void sha256_init(sha256_context& ctx) {
  ctx.count_lo = 0;
  ctx.count_hi = 0;
  ctx.buffered = 0;
  std::copy(kH0.begin(), kH0.end(), ctx.H);
  std::copy(kSha256K.begin(), kSha256K.end(), ctx.K);
  std::memset(ctx.W, 0, sizeof(ctx.W));
  std::memset(ctx.block, 0, sizeof(ctx.block));
  std::memset(ctx.work, 0, sizeof(ctx.work));
}

void sha256_update(sha256_context& ctx, Bytes data) {
  // The bit count is kept modulo 2^64, as the padding carries it.
  const uint64_t bits = bit_count(ctx) + (uint64_t{data.size()} << 3);
  ctx.count_lo = static_cast<uint32_t>(bits);
  ctx.count_hi = static_cast<uint32_t>(bits >> 32);
  absorb(ctx.block, ctx.buffered, data,
         [&ctx](const uint8_t* p, size_t n) { compress(ctx, p, n); });
}

void sha256_final(sha256_context& ctx, Digest digest) {
  pad(ctx.block, ctx.buffered, bit_count(ctx),
      [&ctx](const uint8_t* p, size_t n) { compress(ctx, p, n); });
  encode_words(std::span<const uint32_t>(ctx.H), digest);
  ctx.buffered = 0;
  secure_wipe(ctx.W, sizeof(ctx.W));
  secure_wipe(ctx.block, sizeof(ctx.block));
  secure_wipe(ctx.work, sizeof(ctx.work));
}

Sha256::Sha256() { std::copy(kH0.begin(), kH0.end(), h_); }

void Sha256::update(Bytes data) {
  bits_ += uint64_t{data.size()} << 3;
  absorb(block_, buffered_, data, [this](const uint8_t* p, size_t n) { compress_compact(h_, p, n); });
}

void Sha256::finish(Digest digest) {
  pad(block_, buffered_, bits_, [this](const uint8_t* p, size_t n) { compress_compact(h_, p, n); });
  encode_words(std::span<const uint32_t>(h_), digest);
  buffered_ = 0;
  secure_wipe(block_, sizeof block_);
}

void sha256(Bytes data, Digest digest) {
  Sha256 h;
  h.update(data);
  h.finish(digest);
}

// trace_mhash - the level-2 line of mhash_sha256: the length only.
void trace_mhash(size_t len) {
  zel_wpa_printf(2, "%s:%d +++ length = %d\n", "mhash_sha256", 489, static_cast<int>(len));
}

void sha256_traced(Bytes data, Digest digest) {
  trace_mhash(data.size());
  sha256(data, digest);
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

namespace qc = quorv::crypto;

extern "C" {

QUORV_API void sha256Init(sha256_context* ctx) {
  if (ctx) qc::sha256_init(*ctx);
}

QUORV_API void sha256Update(sha256_context* ctx, const u8* data, uint32_t len) {
  if (!ctx || (!data && len)) return;
  qc::sha256_update(*ctx, qc::caller_bytes(data, len));
}

QUORV_API void sha256Final(sha256_context* ctx, u8* digest) {
  if (!ctx || !digest) return;
  qc::sha256_final(*ctx, qc::Digest(digest, qc::kSha256Len));
}

QUORV_API void sha256Transform(sha256_context* ctx) {
  if (ctx) qc::sha256_transform(*ctx);
}

// sha256Encode / sha256Decode - len counts bytes; only its whole words
// (len / 4) are converted.
QUORV_API void sha256Encode(const uint32_t* in, u8* out, uint32_t len) {
  if (!in || !out) return;
  const size_t words = len / 4;
  qc::encode_words(std::span<const uint32_t>(in, words), quorv::MutBytes(out, words * 4));
}

QUORV_API void sha256Decode(const u8* in, uint32_t len, uint32_t* out) {
  if (!in || !out) return;
  const size_t words = len / 4;
  qc::decode_words(quorv::Bytes(in, words * 4), std::span<uint32_t>(out, words));
}

// mhash_sha256 - the digest of msg (which digest may overwrite); returns 8.
QUORV_API int mhash_sha256(const u8* msg, uint32_t len, u8* digest) {
  qc::trace_mhash(len);
  if ((!msg && len) || !digest) return 8;
  qc::sha256(qc::caller_bytes(msg, len), qc::Digest(digest, qc::kSha256Len));
  return 8;
}

// mhash_sha256_ecc - the same digest without a log line; 0, or 1 when a
// buffer is missing (nothing is written then).
QUORV_API int mhash_sha256_ecc(const u8* msg, uint32_t len, u8* digest) {
  if ((!msg && len) || !digest) return 1;
  qc::sha256(qc::caller_bytes(msg, len), qc::Digest(digest, qc::kSha256Len));
  return 0;
}

}  // extern "C"
