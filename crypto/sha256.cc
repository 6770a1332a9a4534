// sha256.cc - SHA-256 (FIPS 180-4) on the caller's sha256_context.
//
// Compression of one 64-byte block M into H0..H7 (FIPS 180-4, 6.2.2):
//   W(t) = M(t) for t < 16,  W(t) = s1(W(t-2)) + W(t-7) + s0(W(t-15)) + W(t-16)
//   T1 = h + S1(e) + Ch(e,f,g) + K(t) + W(t),  T2 = S0(a) + Maj(a,b,c)
// Padding (5.1.1): 0x80, zeros, then the 64-bit bit count big-endian.
//
// The message schedule and the working variables live in the context (W and
// work), as its layout prescribes; sha256_final wipes them with the block
// buffer, since an HMAC key may have passed through.
#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/crypto_internal.h"

namespace quorv::crypto {
namespace {

constexpr std::array<uint32_t, 8> kH0 = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::array<uint32_t, 64> kK = {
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

static_assert(sizeof(sha256_context::H) == sizeof(kH0) && sizeof(sha256_context::K) == sizeof(kK));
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

// Bytes from words, most significant byte first; whole words only.
void encode_words(std::span<const uint32_t> in, MutBytes out) {
  ByteWriter w(out);
  for (uint32_t v : in) {
    w.u16be(static_cast<uint16_t>(v >> 16));
    w.u16be(static_cast<uint16_t>(v));
  }
}

uint64_t bit_count(const sha256_context& ctx) {
  return (uint64_t{ctx.count_hi} << 32) | ctx.count_lo;
}

}  // namespace

void sha256_transform(sha256_context& ctx) {
  uint32_t* w = ctx.W;
  uint32_t* v = ctx.work;  // T1, T2, a, b, c, d, e, f, g, h
  decode_words(Bytes(ctx.block), std::span<uint32_t>(w, 16));
  for (size_t t = 16; t < 64; ++t) w[t] = small_s1(w[t - 2]) + w[t - 7] + small_s0(w[t - 15]) + w[t - 16];
  std::copy(ctx.H, ctx.H + 8, v + 2);
  for (size_t t = 0; t < 64; ++t) {
    v[0] = v[9] + big_s1(v[6]) + ch(v[6], v[7], v[8]) + kK[t] + w[t];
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
  for (size_t i = 0; i < 8; ++i) ctx.H[i] += v[2 + i];
}

void sha256_init(sha256_context& ctx) {
  ctx.count_lo = 0;
  ctx.count_hi = 0;
  ctx.buffered = 0;
  std::copy(kH0.begin(), kH0.end(), ctx.H);
  std::copy(kK.begin(), kK.end(), ctx.K);
  std::memset(ctx.W, 0, sizeof(ctx.W));
  std::memset(ctx.block, 0, sizeof(ctx.block));
  std::memset(ctx.work, 0, sizeof(ctx.work));
}

void sha256_update(sha256_context& ctx, Bytes data) {
  // The bit count is kept modulo 2^64, as the padding carries it.
  const uint64_t bits = bit_count(ctx) + (uint64_t{data.size()} << 3);
  ctx.count_lo = static_cast<uint32_t>(bits);
  ctx.count_hi = static_cast<uint32_t>(bits >> 32);

  ctx.buffered &= kSha256BlockLen - 1;  // a record from outside may hold anything
  ByteReader r(data);
  while (!r.empty()) {
    const size_t n = std::min(r.remaining(), kSha256BlockLen - ctx.buffered);
    Bytes piece;
    if (!r.bytes(n, piece)) return;  // cannot happen: n <= remaining
    std::memcpy(ctx.block + ctx.buffered, piece.data(), n);
    ctx.buffered += static_cast<uint32_t>(n);
    if (ctx.buffered == kSha256BlockLen) {
      sha256_transform(ctx);
      ctx.buffered = 0;
    }
  }
}

void sha256_final(sha256_context& ctx, Digest digest) {
  const uint64_t bits = bit_count(ctx);
  size_t n = ctx.buffered & (kSha256BlockLen - 1);
  ctx.block[n++] = 0x80;
  if (n > kSha256BlockLen - 8) {
    std::memset(ctx.block + n, 0, kSha256BlockLen - n);
    sha256_transform(ctx);
    n = 0;
  }
  std::memset(ctx.block + n, 0, kSha256BlockLen - 8 - n);
  ByteWriter len_field(MutBytes(ctx.block).last(8));
  len_field.u16be(static_cast<uint16_t>(bits >> 48));
  len_field.u16be(static_cast<uint16_t>(bits >> 32));
  len_field.u16be(static_cast<uint16_t>(bits >> 16));
  len_field.u16be(static_cast<uint16_t>(bits));
  sha256_transform(ctx);
  encode_words(std::span<const uint32_t>(ctx.H), digest);
  ctx.buffered = 0;
  secure_wipe(ctx.W, sizeof(ctx.W));
  secure_wipe(ctx.block, sizeof(ctx.block));
  secure_wipe(ctx.work, sizeof(ctx.work));
}

void sha256(Bytes data, Digest digest) {
  Sha256 h;
  h.update(data);
  h.finish(digest);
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
  zel_wpa_printf(2, "%s:%d +++ length = %d\n", "mhash_sha256", 489, static_cast<int>(len));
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
