// SPDX-License-Identifier: BSD-3-Clause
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
// The S-box is computed, never looked up: a table read indexed by a key or
// data byte loads a cache line that depends on the secret, which a process
// sharing the cache (or the library's read-only pages) can observe. The
// S-box of SM4 is affine o inverse o affine over GF(2^8) with the field
// polynomial x^8+x^7+x^6+x^5+x^4+x^2+1; the decomposition used here is
// checked against the standard's table for all 256 bytes at compile time.
// Three computations with the same results, none depending on the data:
//  - on x86-64 processors with GFNI, GF2P8AFFINEINVQB: the inversion in the
//    field of AES and an output map in one instruction, four of them in
//    parallel per round (the words in the same basis as below);
//  - on other x86-64 processors with AES instructions, the AES S-box (AESENCLAST)
//    between two affine maps done by in-register nibble shuffles (PSHUFB);
//    the block and the key schedule keep their words in XMM registers in
//    the basis of the AES input, with the output map, L (or L') and the
//    next input map folded into one set of nibble lookups per round;
//  - elsewhere, the inversion in the isomorphic tower field GF(((2^2)^2)^2)
//    (Canright, "A very compact S-box for AES", CHES 2005), bitsliced: the
//    four bytes of a word are processed together as eight bit planes, with
//    AND and XOR alone, about 300 instructions per tau.
// The choice between them depends on the processor alone. On x86-64 the
// key schedule and a first block (the start of every WPI call) can also
// run as one pass, the two chains of rounds side by side in one register.
// Valgrind's guest reports no GFNI, so memcheck's taint tests run the AES
// instructions' form; the GFNI form uses the same registers-only scheme.
#include <bit>
#include <cstring>
#include <utility>

#include "crypto/sm4_internal.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// L, the linear transform of the rounds.
constexpr uint32_t lin_enc(uint32_t b) {
  return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}
// L', the linear transform of the key schedule.
constexpr uint32_t lin_key(uint32_t b) { return b ^ rotl(b, 13) ^ rotl(b, 23); }

// ---- the bitsliced S-box ----
//
// A plane word holds one bit of each of the four bytes of a word, at bit
// positions 0, 8, 16 and 24. Elements of GF(4) = GF(2)[W]/(W^2+W+1) are two
// planes (hi*W + lo), of GF(16) = GF(4)[Z]/(Z^2+Z+W) two GF(4) elements, of
// GF(256) = GF(16)[Y]/(Y^2+Y+W*Z) two GF(16) elements.
using Plane = uint32_t;
constexpr Plane kPlaneOnes = 0x01010101u;

struct G4 {
  Plane hi, lo;
};
struct G16 {
  G4 hi, lo;
};
struct G256 {
  G16 hi, lo;
};

constexpr G4 operator^(G4 a, G4 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }
constexpr G16 operator^(G16 a, G16 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

// (a1 W + a0)(b1 W + b0) with W^2 = W + 1, in three ANDs.
constexpr G4 mul(G4 a, G4 b) {
  const Plane t = a.hi & b.hi, u = a.lo & b.lo;
  return {((a.hi ^ a.lo) & (b.hi ^ b.lo)) ^ u, t ^ u};
}
// a^2, which is also the inverse of a in GF(4) (0 for 0).
constexpr G4 sq(G4 a) { return {a.hi, a.hi ^ a.lo}; }
// a * W.
constexpr G4 mul_w(G4 a) { return {a.hi ^ a.lo, a.hi}; }

// (A1 Z + A0)(B1 Z + B0) with Z^2 = Z + W, in three GF(4) products.
constexpr G16 mul(G16 a, G16 b) {
  const G4 t = mul(a.hi, b.hi), u = mul(a.lo, b.lo);
  return {mul(a.hi ^ a.lo, b.hi ^ b.lo) ^ u, mul_w(t) ^ u};
}
constexpr G16 sq(G16 a) {
  const G4 h = sq(a.hi);
  return {h, mul_w(h) ^ sq(a.lo)};
}
// a * (W Z), the constant term of Y^2 + Y + W Z.
constexpr G16 mul_wz(G16 a) { return {mul_w(a.hi ^ a.lo), mul_w(mul_w(a.hi))}; }
// 1/a (0 for 0): with the norm d = A1^2 W + A1 A0 + A0^2 of GF(16) over
// GF(4), 1/(A1 Z + A0) = (A1 Z + A0 + A1) / d.
constexpr G16 inv(G16 a) {
  const G4 d = mul_w(sq(a.hi)) ^ mul(a.hi, a.lo) ^ sq(a.lo);
  const G4 di = sq(d);
  return {mul(a.hi, di), mul(a.hi ^ a.lo, di)};
}
// 1/a in GF(256) (0 for 0), by the same norm rule one level up.
constexpr G256 inv(G256 a) {
  const G16 d = mul_wz(sq(a.hi)) ^ mul(a.hi, a.lo) ^ sq(a.lo);
  const G16 di = inv(d);
  return {mul(a.hi, di), mul(a.hi ^ a.lo, di)};
}

using Planes = std::array<Plane, 8>;  // plane i: bit i of each byte

constexpr G256 to_field(const Planes& p) {
  return {{{p[7], p[6]}, {p[5], p[4]}}, {{p[3], p[2]}, {p[1], p[0]}}};
}
constexpr Planes from_field(const G256& a) {
  return {a.lo.lo.lo, a.lo.lo.hi, a.lo.hi.lo, a.lo.hi.hi,
          a.hi.lo.lo, a.hi.lo.hi, a.hi.hi.lo, a.hi.hi.hi};
}

// affine<M, C> - bit i of each byte becomes the parity of (byte AND row i)
// XOR bit i of C, where row i is byte i of M. The rows are constants, so
// the selection happens at compile time: XORs of planes, nothing else.
template <uint64_t M, uint8_t C>
constexpr Planes affine(const Planes& in) {
  Planes out{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((out[I / 8] ^= ((M >> I) & 1) ? in[I % 8] : Plane{0}), ...);
  }(std::make_index_sequence<64>{});
  for (size_t i = 0; i < 8; ++i) out[i] ^= ((C >> i) & 1) ? kPlaneOnes : Plane{0};
  return out;
}

// The two affine maps of the S-box with the change of basis between the
// field of the standard and the tower field folded in: with A the matrix
// whose rows are 0xa7 rotated, c = 0xd3, and B the isomorphism that sends x
// to the root 0x87 of the field polynomial in the tower field,
// S(x) = A B^-1 inv(B A x + B c) + c, that is kOut(inv(kIn(x))).
constexpr uint64_t kInRows = 0x7f844057e3db6566;   // B A
constexpr uint8_t kInConst = 0xed;                 // B c
constexpr uint64_t kOutRows = 0x7f13da7af1c661f5;  // A B^-1
constexpr uint8_t kOutConst = 0xd3;                // c

// tau_bitsliced: the S-box on each byte of a word, by the circuit.
constexpr uint32_t tau_bitsliced(uint32_t a) {
  Planes p;
  for (size_t i = 0; i < 8; ++i) p[i] = (a >> i) & kPlaneOnes;
  const Planes q = affine<kOutRows, kOutConst>(
      from_field(inv(to_field(affine<kInRows, kInConst>(p)))));
  uint32_t r = 0;
  for (size_t i = 0; i < 8; ++i) r |= q[i] << i;
  return r;
}

// Every byte value in every byte position of the word.
template <typename Tau>
constexpr bool matches_table(Tau tau) {
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t b[4] = {x, 255 - x, x ^ 0xa5, (x + 1) & 0xff};
    const uint32_t w = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    const uint32_t want = kSbox[b[0]] << 24 | kSbox[b[1]] << 16 | kSbox[b[2]] << 8 | kSbox[b[3]];
    if (tau(w) != want) return false;
  }
  return true;
}
static_assert(matches_table(tau_bitsliced), "the computed S-box must equal the table of GB/T 32907");

// ---- the S-box through the AES instructions (x86-64) ----
//
// The S-boxes of SM4 and AES are both affine o inverse o affine over
// isomorphic fields, so S(x) = A2 Saes(A1 x + c1) + c2 for affine maps that
// carry the change of basis (the method of the SM4-AESNI implementations,
// e.g. Markku-Juhani O. Saarinen's sm4ni). AESENCLAST with a zero round key
// computes Saes on all sixteen bytes of a register in constant time; the
// affine maps are two 16-entry nibble lookups each, done by PSHUFB inside
// the register, not by memory loads. With the word broadcast to all four
// columns, the ShiftRows step of AESENCLAST moves no byte.

// The AES S-box from its definition (FIPS 197, 5.1.1), for the check.
constexpr uint8_t aes_mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) r ^= a;
    b >>= 1;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
  }
  return r;
}
constexpr uint8_t aes_sbox(uint8_t x) {
  uint8_t inv = 0;  // x^254 = 1/x, 0 for 0
  uint8_t p = x;
  for (int i = 1; i < 8; ++i) {
    p = aes_mul(p, p);
    inv = static_cast<uint8_t>(i == 1 ? p : aes_mul(inv, p));
  }
  const auto rot = [](uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); };
  return static_cast<uint8_t>(inv ^ rot(inv, 1) ^ rot(inv, 2) ^ rot(inv, 3) ^ rot(inv, 4) ^ 0x63);
}
static_assert(aes_sbox(0x00) == 0x63 && aes_sbox(0x01) == 0x7c && aes_sbox(0x53) == 0xed);

// Row i of an 8x8 bit matrix is byte i; bit i of the product is the
// parity of (row i AND x).
constexpr uint8_t mat_mul(uint64_t m, uint8_t x) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>((std::popcount((m >> (8 * i)) & x) & 1) << i);
  return r;
}
// A1 = B' A and c1 = B' c, A2 = A B'^-1 Ma^-1 and c2 = A2 0x63 + c, with
// B' the isomorphism sending x to the root 0x23 of the SM4 field
// polynomial in the AES field and Ma the linear part of the AES affine map.
constexpr uint64_t kAesInRows = 0x5d50221ab97d284c;
constexpr uint8_t kAesInConst = 0x3e;
constexpr uint64_t kAesOutRows = 0xd3ba1d65474c0e48;
constexpr uint8_t kAesOutConst = 0x6c;

constexpr bool aes_form_matches_table() {
  for (uint32_t x = 0; x < 256; ++x) {
    const uint8_t y = mat_mul(kAesInRows, static_cast<uint8_t>(x)) ^ kAesInConst;
    if ((mat_mul(kAesOutRows, aes_sbox(y)) ^ kAesOutConst) != kSbox[x]) return false;
  }
  return true;
}
static_assert(aes_form_matches_table(), "SM4's S-box must be A2 Saes(A1 x + c1) + c2");

#if defined(__x86_64__)
#define QUORV_SM4_AESNI 1

// The nibble tables of an affine map: lo[n] = M n + c, hi[n] = M (n << 4).
struct NibbleTables {
  std::array<uint8_t, 16> lo, hi;
};
constexpr NibbleTables nibble_tables(uint64_t m, uint8_t c) {
  NibbleTables t{};
  for (uint8_t n = 0; n < 16; ++n) {
    t.lo[n] = mat_mul(m, n) ^ c;
    t.hi[n] = mat_mul(m, static_cast<uint8_t>(n << 4));
  }
  return t;
}

constexpr NibbleTables kAesIn = nibble_tables(kAesInRows, kAesInConst);
constexpr NibbleTables kAesOut = nibble_tables(kAesOutRows, kAesOutConst);

__attribute__((target("aes,ssse3"), always_inline)) inline __m128i nibble_affine(__m128i x,
                                                                   const NibbleTables& t) {
  const __m128i mask = _mm_set1_epi8(0x0f);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.lo.data()));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.hi.data()));
  return _mm_xor_si128(_mm_shuffle_epi8(lo, _mm_and_si128(x, mask)),
                       _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(x, 4), mask)));
}

struct TauAesni {
  __attribute__((target("aes,ssse3"))) uint32_t operator()(uint32_t a) const {
    __m128i x = _mm_set1_epi32(static_cast<int>(a));
    x = nibble_affine(x, kAesIn);
    x = _mm_aesenclast_si128(x, _mm_setzero_si128());
    x = nibble_affine(x, kAesOut);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
  }
};

// CPUID leaf 1: ECX bit 9 is SSSE3, bit 25 AES. The answer is a public
// property of the machine.
bool have_aesni() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 9)) && (c & (1u << 25));
  }();
  return have;
}
#endif

struct TauBitsliced {
  constexpr uint32_t operator()(uint32_t a) const { return tau_bitsliced(a); }
};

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
template <typename Tau>
[[gnu::always_inline]] inline void crypt_rounds(Tau tau, Sm4RoundKeys rk, bool decrypt,
                                                Sm4Block in, Sm4MutBlock out) {
  std::array<uint32_t, 4> x;
  load_block(in, x);
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t k = rk[decrypt ? kSm4Rounds - 1 - i : i];
    const uint32_t next = x[0] ^ lin_enc(tau(x[1] ^ x[2] ^ x[3] ^ k));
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

template <typename Tau>
[[gnu::always_inline]] inline void key_rounds(Tau tau, Sm4KeyBytes key, Sm4MutRoundKeys rk) {
  std::array<uint32_t, 4> k;
  load_block(key, k);
  for (size_t j = 0; j < 4; ++j) k[j] ^= kFk[j];
  for (size_t i = 0; i < kSm4Rounds; ++i) {
    const uint32_t next = k[0] ^ lin_key(tau(k[1] ^ k[2] ^ k[3] ^ kCk[i]));
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
  secure_wipe(k.data(), sizeof(k));
}

#ifdef QUORV_SM4_AESNI
// ---- the rounds through the AES instructions ----
//
// The block and the key schedule keep their four words in four XMM
// registers, each word repeated in all four columns, and never leave the
// registers between rounds. The words are held in the basis of the AES
// input, X' = A1 X (A1 the linear part of the input map, applied to each
// byte), which is linear, so
//   X(i+1)' ^ X(i+2)' ^ X(i+3)' ^ (A1 rk(i) + c1) = A1 (X(i+1) ^ X(i+2) ^ X(i+3) ^ rk(i)) + c1
// is already the input of AESENCLAST, and the output map, L (or L') and
// A1 fold into one affine map of the 32-bit word:
//   X(i+4)' = X(i)' ^ A1 L(A2 z + c2),  z = AESENCLAST(...).
// L rotates the word and A1, A2 act on each byte alike, so that map commutes
// with the rotation by a byte: output byte m is the sum over d of M_d(byte
// m + d of z) for four 8x8 matrices M_d, that is eight nibble lookups
// (PSHUFB) of the byte-rotated nibbles of z, whose sum is the next word.
// The block is mapped into this basis once on entry and back on exit; the
// round keys (A1 rk + c1) four at a time, off the chain of the rounds.

// The inverse of the byte map x -> M x, as rows.
constexpr uint64_t mat_inverse(uint64_t m) {
  uint64_t rows = 0;
  for (int k = 0; k < 8; ++k) {
    uint32_t x = 0;
    while (mat_mul(m, static_cast<uint8_t>(x)) != (1u << k)) ++x;  // M is invertible
    for (int i = 0; i < 8; ++i) rows |= static_cast<uint64_t>((x >> i) & 1) << (8 * i + k);
  }
  return rows;
}
constexpr uint64_t kAesInInvRows = mat_inverse(kAesInRows);
static_assert([] {
  for (uint32_t x = 0; x < 256; ++x) {
    const auto b = static_cast<uint8_t>(x);
    if (mat_mul(kAesInInvRows, mat_mul(kAesInRows, b)) != b) return false;
  }
  return true;
}());

// x -> M x + c on each byte of a word.
constexpr uint32_t bytewise(uint64_t m, uint8_t c, uint32_t w) {
  uint32_t r = 0;
  for (int j = 0; j < 4; ++j)
    r |= static_cast<uint32_t>(mat_mul(m, static_cast<uint8_t>(w >> (8 * j))) ^ c) << (8 * j);
  return r;
}

// The folded output map z -> A1 Lin(A2 z + c2) of a round.
template <uint32_t (*Lin)(uint32_t)>
constexpr uint32_t folded_map(uint32_t z) {
  return bytewise(kAesInRows, 0, Lin(bytewise(kAesOutRows, kAesOutConst, z)));
}

// lo[d][n], hi[d][n]: byte 0 of the map's linear part applied to the nibble
// n (low or high) in byte d of a word; the constant of the map, the same in
// every byte, is added to lo[0].
struct alignas(16) FoldedTables {
  std::array<std::array<uint8_t, 16>, 4> lo, hi;
};
template <uint32_t (*Lin)(uint32_t)>
constexpr FoldedTables folded_tables() {
  FoldedTables t{};
  const uint32_t k = folded_map<Lin>(0);
  for (uint32_t d = 0; d < 4; ++d) {
    for (uint32_t n = 0; n < 16; ++n) {
      t.lo[d][n] = static_cast<uint8_t>(folded_map<Lin>(n << (8 * d)) ^ k);
      t.hi[d][n] = static_cast<uint8_t>(folded_map<Lin>((n << 4) << (8 * d)) ^ k);
    }
  }
  for (auto& v : t.lo[0]) v = static_cast<uint8_t>(v ^ k);
  return t;
}

// What the vector code computes, on one word.
constexpr uint32_t folded_by_tables(const FoldedTables& t, uint32_t z) {
  uint32_t r = 0;
  for (uint32_t m = 0; m < 4; ++m) {
    uint8_t v = 0;
    for (uint32_t d = 0; d < 4; ++d) {
      const auto b = static_cast<uint8_t>(z >> (8 * ((m + d) & 3)));
      v = static_cast<uint8_t>(v ^ t.lo[d][b & 15] ^ t.hi[d][b >> 4]);
    }
    r |= uint32_t{v} << (8 * m);
  }
  return r;
}

// Both sides are affine maps of the word, so the word 0 and the 32 words of
// one bit prove the tables equal; a few mixed words are a further check.
template <uint32_t (*Lin)(uint32_t)>
constexpr bool folded_tables_match() {
  constexpr FoldedTables t = folded_tables<Lin>();
  if (folded_by_tables(t, 0) != folded_map<Lin>(0)) return false;
  for (uint32_t i = 0; i < 32; ++i)
    if (folded_by_tables(t, 1u << i) != folded_map<Lin>(1u << i)) return false;
  for (uint32_t x = 0; x < 256; x += 17) {
    const uint32_t w = x << 24 | (255 - x) << 16 | (x ^ 0xa5) << 8 | ((x + 1) & 0xff);
    if (folded_by_tables(t, w) != folded_map<Lin>(w)) return false;
  }
  return true;
}
static_assert(folded_tables_match<lin_enc>(), "the folded round map must equal A1 L(A2 z + c2)");
static_assert(folded_tables_match<lin_key>(), "the folded key map must equal A1 L'(A2 z + c2)");

constexpr FoldedTables kEncFolded = folded_tables<lin_enc>();
constexpr FoldedTables kKeyFolded = folded_tables<lin_key>();
constexpr NibbleTables kToAesBasis = nibble_tables(kAesInRows, 0);
constexpr NibbleTables kFromAesBasis = nibble_tables(kAesInInvRows, 0);

// A1 CK(i) + c1, the key schedule's constants in the basis of the rounds.
constexpr std::array<uint32_t, kSm4Rounds> kCkAesBasis = [] {
  std::array<uint32_t, kSm4Rounds> r{};
  for (size_t i = 0; i < kSm4Rounds; ++i) r[i] = bytewise(kAesInRows, kAesInConst, kCk[i]);
  return r;
}();

// The byte order of a block's words (big-endian) to that of the lanes.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i bswap32x4(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

// The byte masks of a round: the low nibbles, and rot_d (in each 32-bit
// lane, byte m of rot_d x is byte m + d of x) for d = 1, 2, 3.
struct alignas(16) RoundMasks {
  std::array<uint8_t, 16> nibble, rot1, rot2, rot3;
};
constexpr RoundMasks kRoundMasks = [] {
  RoundMasks r{};
  for (uint8_t i = 0; i < 16; ++i) {
    const auto lane = static_cast<uint8_t>(i & 12), m = static_cast<uint8_t>(i & 3);
    r.nibble[i] = 0x0f;
    r.rot1[i] = static_cast<uint8_t>(lane | ((m + 1) & 3));
    r.rot2[i] = static_cast<uint8_t>(lane | ((m + 2) & 3));
    r.rot3[i] = static_cast<uint8_t>(lane | ((m + 3) & 3));
  }
  return r;
}();

using FoldedRegs = const FoldedTables*;
__attribute__((target("aes,ssse3"), always_inline)) inline FoldedRegs load_folded(
    const FoldedTables& t) {
  return &t;
}

__attribute__((target("aes,ssse3"), always_inline)) inline __m128i load16(
    const std::array<uint8_t, 16>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// The folded map of AESENCLAST(t), plus e, on words repeated in every
// column: with a_d = M_d of every byte of z, byte m of the result is the sum
// over d of byte m + d of a_d, that is rot_d a_d. The terms are summed in the
// order in which they become ready (the lookups of the low nibbles a step
// before those of the high ones).
//
// The twelve constant vectors are read from memory in every round (as
// operands or as the copy that PSHUFB overwrites anyway): kept in registers
// they leave too few for the four words, which the compiler then spills, and
// a spilled word on the chain of the rounds costs a store-to-load forwarding
// per round. The empty asm hides the pointers' values from the compiler,
// so that it reloads instead of hoisting.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i folded_sum(
    __m128i t, __m128i e, FoldedRegs f) {
  const RoundMasks* m = &kRoundMasks;
  __asm__("" : "+r"(f), "+r"(m));
  const __m128i z = _mm_aesenclast_si128(t, _mm_setzero_si128());
  const __m128i lo = _mm_and_si128(z, load16(m->nibble));
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(z, 4), load16(m->nibble));
  const auto lookup = [&](size_t d) __attribute__((target("aes,ssse3"), always_inline)) {
    return _mm_xor_si128(_mm_shuffle_epi8(load16(f->lo[d]), lo),
                         _mm_shuffle_epi8(load16(f->hi[d]), hi));
  };
  const __m128i a0 = _mm_xor_si128(_mm_xor_si128(e, _mm_shuffle_epi8(load16(f->lo[0]), lo)),
                                   _mm_shuffle_epi8(load16(f->hi[0]), hi));
  const __m128i r1 = _mm_shuffle_epi8(lookup(1), load16(m->rot1));
  const __m128i r2 = _mm_shuffle_epi8(lookup(2), load16(m->rot2));
  const __m128i r3 = _mm_shuffle_epi8(lookup(3), load16(m->rot3));
  // Two halves summed apart (the compiler's reassociation would otherwise
  // turn the sum into one chain of eight XORs).
  __m128i p = _mm_xor_si128(a0, r1), q = _mm_xor_si128(r2, r3);
  __asm__("" : "+x"(p), "+x"(q));
  return _mm_xor_si128(p, q);
}

// One round: t is its input X1 ^ X2 ^ X3 ^ rk (in the rounds' basis), kn
// the key of the next round. The words move down by one, the new one
// X0 ^ T(..) enters as x3, and t becomes the next round's input, summed
// straight from the lookups rather than from the new word:
//   t' = X2 ^ X3 ^ kn ^ X4 = (X0 ^ X2 ^ X3 ^ kn) ^ T(..).
__attribute__((target("aes,ssse3"), always_inline)) inline void one_round(
    __m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3, __m128i& t, __m128i kn,
    FoldedRegs f) {
  const __m128i c = _mm_xor_si128(_mm_xor_si128(x2, x3), kn);
  t = folded_sum(t, _mm_xor_si128(c, x0), f);
  x0 = x1;
  x1 = x2;
  x2 = x3;
  x3 = _mm_xor_si128(t, c);
}

// Four rounds with the four keys (in the rounds' basis) of the lanes of g,
// in lane order, gn holding the next four; n[j], if given, receives the new
// word of round j.
template <bool Keep>
__attribute__((target("aes,ssse3"), always_inline)) inline void four_rounds(
    __m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3, __m128i& t, __m128i g, __m128i gn,
    FoldedRegs f, __m128i* n = nullptr) {
  one_round(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0x55), f);
  if constexpr (Keep) n[0] = x3;
  one_round(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0xaa), f);
  if constexpr (Keep) n[1] = x3;
  one_round(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0xff), f);
  if constexpr (Keep) n[2] = x3;
  one_round(x0, x1, x2, x3, t, _mm_shuffle_epi32(gn, 0x00), f);
  if constexpr (Keep) n[3] = x3;
}

// The input of the first round.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i first_input(
    __m128i x1, __m128i x2, __m128i x3, __m128i g) {
  return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(x1, x2), x3), _mm_shuffle_epi32(g, 0x00));
}

// Lanes 0..3 of the result: lane 0 of a, b, c, d.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i gather_lanes(__m128i a, __m128i b, __m128i c,
                                                                 __m128i d) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}

template <bool Decrypt>
__attribute__((target("aes,ssse3"))) void crypt_block_aesni(const uint32_t* rk, const uint8_t* in,
                                                            uint8_t* out) {
  const FoldedRegs f = load_folded(kEncFolded);
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  v = nibble_affine(v, kToAesBasis);
  __m128i x0 = _mm_shuffle_epi32(v, 0x00), x1 = _mm_shuffle_epi32(v, 0x55);
  __m128i x2 = _mm_shuffle_epi32(v, 0xaa), x3 = _mm_shuffle_epi32(v, 0xff);
  // The round keys of rounds 4j .. 4j+3, mapped.
  const auto keys = [rk](size_t j) __attribute__((target("aes,ssse3"), always_inline)) {
    const size_t at = Decrypt ? kSm4Rounds - 4 - 4 * j : 4 * j;
    const __m128i g =
        nibble_affine(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + at)), kAesIn);
    return Decrypt ? _mm_shuffle_epi32(g, 0x1b) : g;  // decryption: in reverse order
  };
  __m128i g = keys(0);
  __m128i t = first_input(x1, x2, x3, g);
#pragma GCC unroll 8
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    const __m128i gn = j + 1 < kSm4Rounds / 4 ? keys(j + 1) : _mm_setzero_si128();
    four_rounds<false>(x0, x1, x2, x3, t, g, gn, f);
    g = gn;
  }
  // The output is X35, X34, X33, X32 (the reverse transform R).
  v = nibble_affine(gather_lanes(x3, x2, x1, x0), kFromAesBasis);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bswap32x4(v));
}

__attribute__((target("aes,ssse3"))) void key_schedule_aesni(const uint8_t* key, uint32_t* rk) {
  const FoldedRegs f = load_folded(kKeyFolded);
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFk.data())));
  v = nibble_affine(v, kToAesBasis);
  __m128i k0 = _mm_shuffle_epi32(v, 0x00), k1 = _mm_shuffle_epi32(v, 0x55);
  __m128i k2 = _mm_shuffle_epi32(v, 0xaa), k3 = _mm_shuffle_epi32(v, 0xff);
  const auto constants = [](size_t j) __attribute__((target("aes,ssse3"), always_inline)) {
    return j < kSm4Rounds / 4
               ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCkAesBasis.data() + 4 * j))
               : _mm_setzero_si128();
  };
  __m128i g = constants(0);
  __m128i t = first_input(k1, k2, k3, g);
#pragma GCC unroll 8
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    __m128i n[4];
    const __m128i gn = constants(j + 1);
    four_rounds<true>(k0, k1, k2, k3, t, g, gn, f, n);
    g = gn;
    // rk(4j) .. rk(4j+3), back in the basis of the standard.
    const __m128i w = nibble_affine(gather_lanes(n[0], n[1], n[2], n[3]), kFromAesBasis);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rk + 4 * j), w);
  }
}

// ---- the key schedule and a first block at once ----
//
// Round i of a block needs round key i alone, which key-schedule round i
// makes; the two chains are otherwise independent, so they share the
// registers: the key schedule in 64-bit lane 0 (columns 0 and 1), the block
// in lane 1 (columns 2 and 3), each word repeated in its two columns. The
// S-box works on every byte alike and the byte rotations stay within
// columns; only the output maps differ between the lanes (L' and L). The
// block runs two rounds behind: in step s
// the key schedule makes rk(s) while the block does its round s - 2, whose
// successor needs rk(s - 1), made a whole step before. So the next input of
// the block takes its round key off the chain, and the two chains of 32
// rounds take 34 steps instead of 64. In steps 0 and 1 the block's lane,
// and in steps 32 and 33 the key schedule's, compute values nobody reads.

// Step s: CK(s + 1) in the basis of the rounds (0 past the last) in the key
// schedule's columns, c1 in the block's, to which the new key word of the
// step before is added (A1 rk + c1 = K' + c1, the words being in that basis).
constexpr size_t kFusedSteps = kSm4Rounds + 2;
struct alignas(16) FusedStepConst {
  std::array<uint32_t, 4> w;
};
constexpr std::array<FusedStepConst, kFusedSteps> kFusedStep = [] {
  std::array<FusedStepConst, kFusedSteps> r{};
  const uint32_t c1 = uint32_t{kAesInConst} * 0x01010101u;
  for (size_t s = 0; s < kFusedSteps; ++s) {
    const uint32_t ck = s + 1 < kSm4Rounds ? kCkAesBasis[s + 1] : 0;
    r[s].w = {ck, ck, c1, c1};
  }
  return r;
}();
// PSHUFB indices that copy lane 0 into lane 1 and clear lane 0.
constexpr std::array<uint8_t, 16> kKeyToBlockLane = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                     0x80, 0x80, 0, 1, 2, 3, 4, 5, 6, 7};

// Lanes 0..3 of the result: column 2 of a, b, c, d.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i gather_column2(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_unpacklo_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d));
}

// The AES-instruction form of it. ShiftRows, the one step of AESENCLAST
// that moves bytes between columns, moved nothing while all four columns
// held one word; with two words it would mix them. So the round input is
// kept with the inverse permutation applied (t~ = InvShiftRows t), which
// AESENCLAST's ShiftRows undoes: the permutation is folded into the byte
// rotations that end a round (and one more shuffle, beside them, of the
// term that had none), and the new word is t~ put back in place, off the
// chain. Each nibble lookup is done with the tables of both maps, the
// indices of the other lane's columns having bit 7 set so that PSHUFB
// gives 0 there; the sums then hold L' in lane 0 and L in lane 1.
struct alignas(16) FusedAesMasks {
  std::array<uint8_t, 16> nibble, key_only, block_only, p, p_inv, p_rot1, p_rot2, p_rot3;
};
constexpr FusedAesMasks kFusedAesMasks = [] {
  FusedAesMasks r{};
  for (uint8_t i = 0; i < 16; ++i) {
    const auto col = static_cast<uint8_t>(i / 4), row = static_cast<uint8_t>(i % 4);
    r.nibble[i] = 0x0f;
    r.key_only[i] = i < 8 ? 0 : 0x80;    // ORed into the indices of the key map
    r.block_only[i] = i < 8 ? 0x80 : 0;  // and of the block's map
    // InvShiftRows as PSHUFB indices: byte (row r, column c) from column c - r.
    r.p[i] = static_cast<uint8_t>(4 * ((col + 4 - row) % 4) + row);
    // ShiftRows: from column c + r.
    r.p_inv[i] = static_cast<uint8_t>(4 * ((col + row) % 4) + row);
  }
  for (uint8_t i = 0; i < 16; ++i) {
    r.p_rot1[i] = kRoundMasks.rot1[r.p[i]];
    r.p_rot2[i] = kRoundMasks.rot2[r.p[i]];
    r.p_rot3[i] = kRoundMasks.rot3[r.p[i]];
  }
  return r;
}();
static_assert([] {
  for (uint8_t i = 0; i < 16; ++i)
    if (kFusedAesMasks.p[kFusedAesMasks.p_inv[i]] != i || kFusedAesMasks.p_inv[kFusedAesMasks.p[i]] != i)
      return false;
  return true;
}(), "the two permutations must be inverse to each other");

// The folded map of AESENCLAST(t~) (L' in lane 0, L in lane 1), plus e,
// returned as the next t~.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i fused_folded_sum(__m128i t,
                                                                                   __m128i e) {
  const FoldedTables* fk = &kKeyFolded;
  const FoldedTables* fb = &kEncFolded;
  const FusedAesMasks* m = &kFusedAesMasks;
  __asm__("" : "+r"(fk), "+r"(fb), "+r"(m));
  const __m128i z = _mm_aesenclast_si128(t, _mm_setzero_si128());
  const __m128i lo = _mm_and_si128(z, load16(m->nibble));
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(z, 4), load16(m->nibble));
  const __m128i lo_k = _mm_or_si128(lo, load16(m->key_only));
  const __m128i lo_b = _mm_or_si128(lo, load16(m->block_only));
  const __m128i hi_k = _mm_or_si128(hi, load16(m->key_only));
  const __m128i hi_b = _mm_or_si128(hi, load16(m->block_only));
  const auto lookup = [&](size_t d) __attribute__((target("aes,ssse3"), always_inline)) {
    const __m128i l = _mm_xor_si128(_mm_shuffle_epi8(load16(fk->lo[d]), lo_k),
                                    _mm_shuffle_epi8(load16(fb->lo[d]), lo_b));
    const __m128i h = _mm_xor_si128(_mm_shuffle_epi8(load16(fk->hi[d]), hi_k),
                                    _mm_shuffle_epi8(load16(fb->hi[d]), hi_b));
    return _mm_xor_si128(l, h);
  };
  const __m128i l0 = _mm_xor_si128(_mm_xor_si128(e, _mm_shuffle_epi8(load16(fk->lo[0]), lo_k)),
                                   _mm_shuffle_epi8(load16(fb->lo[0]), lo_b));
  const __m128i h0 = _mm_xor_si128(_mm_shuffle_epi8(load16(fk->hi[0]), hi_k),
                                   _mm_shuffle_epi8(load16(fb->hi[0]), hi_b));
  const __m128i r0 = _mm_shuffle_epi8(_mm_xor_si128(l0, h0), load16(m->p));
  const __m128i r1 = _mm_shuffle_epi8(lookup(1), load16(m->p_rot1));
  const __m128i r2 = _mm_shuffle_epi8(lookup(2), load16(m->p_rot2));
  const __m128i r3 = _mm_shuffle_epi8(lookup(3), load16(m->p_rot3));
  __m128i p = _mm_xor_si128(r0, r1), q = _mm_xor_si128(r2, r3);
  __asm__("" : "+x"(p), "+x"(q));
  return _mm_xor_si128(p, q);
}

template <bool Keep>
__attribute__((target("aes,ssse3"))) void key_and_block_aesni(const uint8_t* key,
                                                              const uint8_t* in, uint8_t* out,
                                                              uint32_t* rk) {
  const FusedAesMasks* m = &kFusedAesMasks;
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFk.data())));
  v = nibble_affine(v, kToAesBasis);
  __m128i x0 = _mm_shuffle_epi32(v, 0x00), x1 = _mm_shuffle_epi32(v, 0x55);
  __m128i x2 = _mm_shuffle_epi32(v, 0xaa), x3 = _mm_shuffle_epi32(v, 0xff);
  __m128i t = first_input(
      x1, x2, x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCkAesBasis.data())));
  t = _mm_shuffle_epi8(t, load16(m->p));
  v = nibble_affine(bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                    kToAesBasis);
  const __m128i b0 = _mm_shuffle_epi32(v, 0x00), b1 = _mm_shuffle_epi32(v, 0x55);
  const __m128i b2 = _mm_shuffle_epi32(v, 0xaa), b3 = _mm_shuffle_epi32(v, 0xff);
  const __m128i to_block = load16(kKeyToBlockLane);
  __m128i n[4];
#pragma GCC unroll 34
  for (size_t s = 0; s < kFusedSteps; ++s) {
    if (s == 2) {
      const __m128i c1 = _mm_set1_epi8(static_cast<char>(kAesInConst));
      const __m128i tb = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(b1, b2), b3),
                                       _mm_xor_si128(_mm_shuffle_epi32(x2, 0x00), c1));
      t = _mm_shuffle_epi8(t, load16(m->p_inv));
      t = _mm_shuffle_epi8(_mm_unpacklo_epi64(t, tb), load16(m->p));
      x0 = _mm_unpacklo_epi64(x0, b0);
      x1 = _mm_unpacklo_epi64(x1, b1);
      x2 = _mm_unpacklo_epi64(x2, b2);
      x3 = _mm_unpacklo_epi64(x3, b3);
    }
    const __m128i kn =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(kFusedStep[s].w.data())),
                      _mm_shuffle_epi8(x3, to_block));
    const __m128i c = _mm_xor_si128(_mm_xor_si128(x2, x3), kn);
    t = fused_folded_sum(t, _mm_xor_si128(c, x0));
    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = _mm_xor_si128(_mm_shuffle_epi8(t, load16(m->p_inv)), c);
    if constexpr (Keep) {
      if (s < kSm4Rounds) {
        n[s % 4] = x3;
        if (s % 4 == 3) {
          const __m128i w = nibble_affine(gather_lanes(n[0], n[1], n[2], n[3]), kFromAesBasis);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rk + s - 3), w);
        }
      }
    }
  }
  v = nibble_affine(gather_column2(x3, x2, x1, x0), kFromAesBasis);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bswap32x4(v));
}

// ---- the rounds through the GFNI instructions (x86-64) ----
//
// GF2P8AFFINEINVQB computes M inv(x) + b on every byte of a register, inv
// the inversion in the field of AES and M an 8x8 bit matrix given per
// 64-bit lane (Intel SDM, "Galois Field New Instructions"). The words stay
// in the basis of the AES input as above, so a round's input y = A1 x + c1
// is again the XOR of the mapped words and round key. With
// Saes(y) = Ma inv(y) + 0x63 (FIPS 197, 5.1.1; Ma the linear part of the
// AES affine map), the folded output map of a round is, on the inverses
// v = inv(y) of the bytes,
//   byte m = k + sum over d of N_d(v of byte m + d),  N_d = M_d Ma,
// so each term is one GF2P8AFFINEINVQB straight from y (the four in
// parallel), rotated by d bytes (PSHUFB), and the round is six dependent
// steps: the inversion-and-map, the rotation and a tree of three XORs.

// The rows of a linear map f of bytes.
template <typename F>
constexpr uint64_t rows_of(F f) {
  uint64_t rows = 0;
  for (int j = 0; j < 8; ++j) {
    const uint8_t col = f(static_cast<uint8_t>(1u << j));
    for (int i = 0; i < 8; ++i) rows |= static_cast<uint64_t>((col >> i) & 1) << (8 * i + j);
  }
  return rows;
}
// The instructions' form of a matrix: row i in byte 7 - i of the lane.
constexpr uint64_t gfni_form(uint64_t rows) {
  uint64_t q = 0;
  for (int i = 0; i < 8; ++i) q |= ((rows >> (8 * i)) & 0xff) << (8 * (7 - i));
  return q;
}
// What GF2P8AFFINEQB computes on one byte: bit i is the parity of byte
// 7 - i of the matrix AND x, plus bit i of b.
constexpr uint8_t gfni_affine(uint64_t q, uint8_t x, uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    r |= static_cast<uint8_t>((std::popcount((q >> (8 * (7 - i))) & 0xff & x) & 1) << i);
  return static_cast<uint8_t>(r ^ b);
}

// The inverse in the field of AES (0 for 0), x^254 = x^2 x^4 ... x^128.
constexpr uint8_t aes_inv(uint8_t x) {
  uint8_t inv = 0, p = x;
  for (int i = 1; i < 8; ++i) {
    p = aes_mul(p, p);
    inv = static_cast<uint8_t>(i == 1 ? p : aes_mul(inv, p));
  }
  return inv;
}
static_assert([] {
  if (aes_inv(0) != 0) return false;
  for (uint32_t x = 1; x < 256; ++x)
    if (aes_mul(static_cast<uint8_t>(x), aes_inv(static_cast<uint8_t>(x))) != 1) return false;
  return true;
}(), "aes_inv must invert in the field of AES");
// Ma, the linear part of the AES affine map.
constexpr uint8_t aes_affine_lin(uint8_t v) {
  const auto rot = [](uint8_t a, int n) { return static_cast<uint8_t>((a << n) | (a >> (8 - n))); };
  return static_cast<uint8_t>(v ^ rot(v, 1) ^ rot(v, 2) ^ rot(v, 3) ^ rot(v, 4));
}
// (Every byte would exceed the compilers' budget of constant evaluation;
// both sides are the same formula, and the tests compare the results with
// OpenSSL's SM4.)
static_assert([] {
  for (uint32_t x = 0; x < 256; x += 5) {
    const auto b = static_cast<uint8_t>(x);
    if (aes_sbox(b) != (aes_affine_lin(aes_inv(b)) ^ 0x63)) return false;
  }
  return true;
}(), "Saes(y) must be Ma inv(y) + 0x63");

// The maps of the rounds on the inverted bytes: n[d] = N_d in both 64-bit
// lanes (in the instructions' form), k the constant of every byte.
struct alignas(16) GfniMaps {
  std::array<std::array<uint64_t, 2>, 4> n;
  uint8_t k;
};
// The whole map on the word of the inverses, v -> folded map of Saes(v's bytes).
template <uint32_t (*Lin)(uint32_t)>
constexpr uint32_t gfni_round_map(uint32_t v) {
  uint32_t z = 0;
  for (int j = 0; j < 4; ++j)
    z |= uint32_t{static_cast<uint8_t>(aes_affine_lin(static_cast<uint8_t>(v >> (8 * j))) ^ 0x63)}
         << (8 * j);
  return folded_map<Lin>(z);
}
template <uint32_t (*Lin)(uint32_t)>
constexpr GfniMaps gfni_maps() {
  GfniMaps g{};
  const uint32_t k = gfni_round_map<Lin>(0);
  for (uint32_t d = 0; d < 4; ++d) {
    const uint64_t q = gfni_form(rows_of([d](uint8_t v) {
      return static_cast<uint8_t>(gfni_round_map<Lin>(uint32_t{v} << (8 * d)) ^
                                  gfni_round_map<Lin>(0));
    }));
    g.n[d] = {q, q};
  }
  g.k = static_cast<uint8_t>(k);
  return g;
}
// What the vector code computes, on the word of the inverses: the map's
// constant must be the same in every byte (it is one immediate), and the
// maps, affine in v, must agree on 0 and on the 32 words of one bit.
constexpr uint32_t gfni_by_maps(const GfniMaps& g, uint32_t v) {
  uint32_t r = 0;
  for (uint32_t m = 0; m < 4; ++m) {
    uint8_t b = g.k;
    for (uint32_t d = 0; d < 4; ++d)
      b ^= gfni_affine(g.n[d][0], static_cast<uint8_t>(v >> (8 * ((m + d) & 3))), 0);
    r |= uint32_t{b} << (8 * m);
  }
  return r;
}
template <uint32_t (*Lin)(uint32_t)>
constexpr bool gfni_maps_match() {
  constexpr GfniMaps g = gfni_maps<Lin>();
  if (gfni_by_maps(g, 0) != gfni_round_map<Lin>(0)) return false;
  for (uint32_t i = 0; i < 32; ++i)
    if (gfni_by_maps(g, 1u << i) != gfni_round_map<Lin>(1u << i)) return false;
  return true;
}
static_assert(gfni_maps_match<lin_enc>(), "the GFNI round maps must equal A1 L(Saes)");
static_assert(gfni_maps_match<lin_key>(), "the GFNI key maps must equal A1 L'(Saes)");

constexpr GfniMaps kEncGfni = gfni_maps<lin_enc>();
constexpr GfniMaps kKeyGfni = gfni_maps<lin_key>();
// A1, A1 with c1, and A1^-1 as whole-register maps.
constexpr uint64_t kGfniToAes = gfni_form(kAesInRows);
constexpr uint64_t kGfniFromAes = gfni_form(kAesInInvRows);
static_assert(gfni_affine(kGfniToAes, 0x53, kAesInConst) == (mat_mul(kAesInRows, 0x53) ^ kAesInConst));

#define QUORV_SM4_GFNI_TARGET __attribute__((target("gfni,aes,ssse3"), always_inline)) inline

QUORV_SM4_GFNI_TARGET __m128i gfni_map(__m128i x, uint64_t q) {
  return _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(static_cast<long long>(q)), 0);
}

// The folded map of the round input t, plus e (words repeated in every
// column). As on the AES-instruction path, the constant vectors are read
// from memory in every round, and the two half-sums are kept apart.
template <const GfniMaps& G>
QUORV_SM4_GFNI_TARGET __m128i gfni_sum(__m128i t, __m128i e) {
  const GfniMaps* g = &G;
  const RoundMasks* m = &kRoundMasks;
  __asm__("" : "+r"(g), "+r"(m));
  const auto map = [&](size_t d) __attribute__((target("gfni,aes,ssse3"), always_inline)) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(g->n[d].data()));
  };
  const __m128i a0 = _mm_gf2p8affineinv_epi64_epi8(t, map(0), G.k);
  const __m128i a1 = _mm_gf2p8affineinv_epi64_epi8(t, map(1), 0);
  const __m128i a2 = _mm_gf2p8affineinv_epi64_epi8(t, map(2), 0);
  const __m128i a3 = _mm_gf2p8affineinv_epi64_epi8(t, map(3), 0);
  const __m128i r1 = _mm_shuffle_epi8(a1, load16(m->rot1));
  const __m128i r2 = _mm_shuffle_epi8(a2, load16(m->rot2));
  const __m128i r3 = _mm_shuffle_epi8(a3, load16(m->rot3));
  __m128i p = _mm_xor_si128(_mm_xor_si128(e, a0), r1), q = _mm_xor_si128(r2, r3);
  __asm__("" : "+x"(p), "+x"(q));
  return _mm_xor_si128(p, q);
}

// One round, as one_round above.
template <const GfniMaps& G>
QUORV_SM4_GFNI_TARGET void gfni_round(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3,
                                      __m128i& t, __m128i kn) {
  const __m128i c = _mm_xor_si128(_mm_xor_si128(x2, x3), kn);
  t = gfni_sum<G>(t, _mm_xor_si128(c, x0));
  x0 = x1;
  x1 = x2;
  x2 = x3;
  x3 = _mm_xor_si128(t, c);
}

// Four rounds with the keys of the lanes of g, then the first of gn.
template <const GfniMaps& G, bool Keep>
QUORV_SM4_GFNI_TARGET void gfni_four_rounds(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3,
                                            __m128i& t, __m128i g, __m128i gn,
                                            __m128i* n = nullptr) {
  gfni_round<G>(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0x55));
  if constexpr (Keep) n[0] = x3;
  gfni_round<G>(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0xaa));
  if constexpr (Keep) n[1] = x3;
  gfni_round<G>(x0, x1, x2, x3, t, _mm_shuffle_epi32(g, 0xff));
  if constexpr (Keep) n[2] = x3;
  gfni_round<G>(x0, x1, x2, x3, t, _mm_shuffle_epi32(gn, 0x00));
  if constexpr (Keep) n[3] = x3;
}

template <bool Decrypt>
__attribute__((target("gfni,aes,ssse3"))) void crypt_block_gfni(const uint32_t* rk,
                                                                const uint8_t* in, uint8_t* out) {
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  v = gfni_map(v, kGfniToAes);
  __m128i x0 = _mm_shuffle_epi32(v, 0x00), x1 = _mm_shuffle_epi32(v, 0x55);
  __m128i x2 = _mm_shuffle_epi32(v, 0xaa), x3 = _mm_shuffle_epi32(v, 0xff);
  const auto keys = [rk](size_t j) __attribute__((target("gfni,aes,ssse3"), always_inline)) {
    const size_t at = Decrypt ? kSm4Rounds - 4 - 4 * j : 4 * j;
    const __m128i g = _mm_gf2p8affine_epi64_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + at)),
        _mm_set1_epi64x(static_cast<long long>(kGfniToAes)), kAesInConst);
    return Decrypt ? _mm_shuffle_epi32(g, 0x1b) : g;
  };
  __m128i g = keys(0);
  __m128i t = first_input(x1, x2, x3, g);
#pragma GCC unroll 8
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    const __m128i gn = j + 1 < kSm4Rounds / 4 ? keys(j + 1) : _mm_setzero_si128();
    gfni_four_rounds<kEncGfni, false>(x0, x1, x2, x3, t, g, gn);
    g = gn;
  }
  v = gfni_map(gather_lanes(x3, x2, x1, x0), kGfniFromAes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bswap32x4(v));
}

__attribute__((target("gfni,aes,ssse3"))) void key_schedule_gfni(const uint8_t* key,
                                                                 uint32_t* rk) {
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFk.data())));
  v = gfni_map(v, kGfniToAes);
  __m128i k0 = _mm_shuffle_epi32(v, 0x00), k1 = _mm_shuffle_epi32(v, 0x55);
  __m128i k2 = _mm_shuffle_epi32(v, 0xaa), k3 = _mm_shuffle_epi32(v, 0xff);
  const auto constants = [](size_t j) __attribute__((target("gfni,aes,ssse3"), always_inline)) {
    return j < kSm4Rounds / 4
               ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCkAesBasis.data() + 4 * j))
               : _mm_setzero_si128();
  };
  __m128i g = constants(0);
  __m128i t = first_input(k1, k2, k3, g);
#pragma GCC unroll 8
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    __m128i n[4];
    const __m128i gn = constants(j + 1);
    gfni_four_rounds<kKeyGfni, true>(k0, k1, k2, k3, t, g, gn, n);
    g = gn;
    const __m128i w = gfni_map(gather_lanes(n[0], n[1], n[2], n[3]), kGfniFromAes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rk + 4 * j), w);
  }
}

// ---- the key schedule and a first block at once (GFNI) ----
//
// As in the AES-instruction form above; here the matrices of
// GF2P8AFFINEINVQB are given per 64-bit lane (N_d of L' in lane 0, of L in
// lane 1), so one instruction serves both chains, and their constants,
// which differ, are added with e.

constexpr GfniMaps kFusedGfni = [] {
  GfniMaps g{};
  for (size_t d = 0; d < 4; ++d) g.n[d] = {kKeyGfni.n[d][0], kEncGfni.n[d][0]};
  g.k = 0;  // the two maps' constants differ: kFusedK adds them
  return g;
}();
constexpr std::array<uint64_t, 2> kFusedK = {uint64_t{kKeyGfni.k} * 0x0101010101010101u,
                                             uint64_t{kEncGfni.k} * 0x0101010101010101u};

template <bool Keep>
__attribute__((target("gfni,aes,ssse3"))) void key_and_block_gfni(const uint8_t* key,
                                                                  const uint8_t* in, uint8_t* out,
                                                                  uint32_t* rk) {
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFk.data())));
  v = gfni_map(v, kGfniToAes);
  __m128i x0 = _mm_shuffle_epi32(v, 0x00), x1 = _mm_shuffle_epi32(v, 0x55);
  __m128i x2 = _mm_shuffle_epi32(v, 0xaa), x3 = _mm_shuffle_epi32(v, 0xff);
  __m128i t = first_input(
      x1, x2, x3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCkAesBasis.data())));
  // The block's words, entered into its columns before its round 0 (step 2).
  v = gfni_map(bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))), kGfniToAes);
  const __m128i b0 = _mm_shuffle_epi32(v, 0x00), b1 = _mm_shuffle_epi32(v, 0x55);
  const __m128i b2 = _mm_shuffle_epi32(v, 0xaa), b3 = _mm_shuffle_epi32(v, 0xff);
  const __m128i to_block = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeyToBlockLane.data()));
  const __m128i lane_k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFusedK.data()));
  __m128i n[4];
#pragma GCC unroll 34
  for (size_t s = 0; s < kFusedSteps; ++s) {
    if (s == 2) {
      // rk(0) is the key schedule's K4, now in x2; the block's first input
      // is X1 ^ X2 ^ X3 ^ (A1 rk(0) + c1).
      const __m128i c1 = _mm_set1_epi8(static_cast<char>(kAesInConst));
      const __m128i tb = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(b1, b2), b3),
                                       _mm_xor_si128(_mm_shuffle_epi32(x2, 0x00), c1));
      t = _mm_unpacklo_epi64(t, tb);
      x0 = _mm_unpacklo_epi64(x0, b0);
      x1 = _mm_unpacklo_epi64(x1, b1);
      x2 = _mm_unpacklo_epi64(x2, b2);
      x3 = _mm_unpacklo_epi64(x3, b3);
    }
    // x3 holds rk(s - 1) in the key schedule's columns.
    const __m128i kn =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(kFusedStep[s].w.data())),
                      _mm_shuffle_epi8(x3, to_block));
    const __m128i c = _mm_xor_si128(_mm_xor_si128(x2, x3), kn);
    t = gfni_sum<kFusedGfni>(t, _mm_xor_si128(_mm_xor_si128(c, x0), lane_k));
    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = _mm_xor_si128(t, c);
    if constexpr (Keep) {
      if (s < kSm4Rounds) {
        n[s % 4] = x3;  // rk(s), in the basis of the rounds
        if (s % 4 == 3) {
          const __m128i w = gfni_map(gather_lanes(n[0], n[1], n[2], n[3]), kGfniFromAes);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rk + s - 3), w);
        }
      }
    }
  }
  // The block's X35, X34, X33, X32.
  v = gfni_map(gather_column2(x3, x2, x1, x0), kGfniFromAes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bswap32x4(v));
}

// CPUID leaf 7: ECX bit 8 is GFNI (the legacy-SSE forms used here need no
// operating-system support beyond SSE's). A public property of the machine.
bool have_gfni() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return have_aesni() && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (c & (1u << 8));
  }();
  return have;
}
#endif

// The choice between the computations depends on the processor alone; all
// give the same results and none depends on the data.
void crypt_block(Sm4RoundKeys rk, bool decrypt, Sm4Block in, Sm4MutBlock out) {
#ifdef QUORV_SM4_AESNI
  if (have_gfni()) {
    return decrypt ? crypt_block_gfni<true>(rk.data(), in.data(), out.data())
                   : crypt_block_gfni<false>(rk.data(), in.data(), out.data());
  }
  if (have_aesni()) {
    return decrypt ? crypt_block_aesni<true>(rk.data(), in.data(), out.data())
                   : crypt_block_aesni<false>(rk.data(), in.data(), out.data());
  }
#endif
  crypt_rounds(TauBitsliced{}, rk, decrypt, in, out);
}

// tau: the S-box on each byte of a word.
uint32_t tau(uint32_t a) {
#ifdef QUORV_SM4_AESNI
  if (have_aesni()) return TauAesni{}(a);
#endif
  return tau_bitsliced(a);
}
uint32_t t_enc(uint32_t x) { return lin_enc(tau(x)); }
uint32_t t_key(uint32_t x) { return lin_key(tau(x)); }
uint32_t round_f(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) {
  return x0 ^ t_enc(x1 ^ x2 ^ x3 ^ rk);
}

}  // namespace

void sm4_key_schedule(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
#ifdef QUORV_SM4_AESNI
  if (have_gfni()) return key_schedule_gfni(key.data(), rk.data());
  if (have_aesni()) return key_schedule_aesni(key.data(), rk.data());
#endif
  key_rounds(TauBitsliced{}, key, rk);
}

// The key schedule, then the encryption of in under it; rk receives the
// round keys unless it is empty.
void key_and_block(Sm4KeyBytes key, Sm4Block in, Sm4MutBlock out, std::span<uint32_t> rk) {
  const bool keep = rk.size() == kSm4Rounds;
#ifdef QUORV_SM4_AESNI
  if (have_gfni()) {
    return keep ? key_and_block_gfni<true>(key.data(), in.data(), out.data(), rk.data())
                : key_and_block_gfni<false>(key.data(), in.data(), out.data(), nullptr);
  }
  if (have_aesni()) {
    return keep ? key_and_block_aesni<true>(key.data(), in.data(), out.data(), rk.data())
                : key_and_block_aesni<false>(key.data(), in.data(), out.data(), nullptr);
  }
#endif
  std::array<uint32_t, kSm4Rounds> local;
  const Sm4MutRoundKeys k = keep ? Sm4MutRoundKeys(rk.data(), kSm4Rounds) : Sm4MutRoundKeys(local);
  sm4_key_schedule(key, k);
  crypt_block(k, false, in, out);
  secure_wipe(local.data(), sizeof(local));
}

void sm4_portable_crypt(Sm4KeyBytes key, bool decrypt, Sm4Block in, Sm4MutBlock out) {
  std::array<uint32_t, kSm4Rounds> rk;
  key_rounds(TauBitsliced{}, key, rk);
  crypt_rounds(TauBitsliced{}, rk, decrypt, in, out);
  secure_wipe(rk.data(), sizeof(rk));
}

bool sm4_aesni_crypt(Sm4KeyBytes key, bool decrypt, Sm4Block in, Sm4MutBlock out) {
#ifdef QUORV_SM4_AESNI
  if (!have_aesni()) return false;
  std::array<uint32_t, kSm4Rounds> rk;
  key_schedule_aesni(key.data(), rk.data());
  decrypt ? crypt_block_aesni<true>(rk.data(), in.data(), out.data())
          : crypt_block_aesni<false>(rk.data(), in.data(), out.data());
  secure_wipe(rk.data(), sizeof(rk));
  return true;
#else
  (void)key, (void)decrypt, (void)in, (void)out;
  return false;
#endif
}

bool sm4_aesni_key_and_block(Sm4KeyBytes key, Sm4Block in, Sm4MutBlock out,
                             std::span<uint32_t> rk) {
#ifdef QUORV_SM4_AESNI
  if (!have_aesni()) return false;
  if (rk.size() == kSm4Rounds) {
    key_and_block_aesni<true>(key.data(), in.data(), out.data(), rk.data());
  } else {
    key_and_block_aesni<false>(key.data(), in.data(), out.data(), nullptr);
  }
  return true;
#else
  (void)key, (void)in, (void)out, (void)rk;
  return false;
#endif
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

void sm4_key_ext_crypt_traced(Sm4KeyBytes key, Sm4Block in, Sm4MutBlock out,
                              std::span<uint32_t> rk) {
  zel_wpa_printf(2, "%s:%d +++++\n", "SMS4KeyExt", 271);
  zel_wpa_printf(2, "%s:%d -----\n", "SMS4KeyExt", 273);
  zel_wpa_printf(2, "%s:%d +++++\n", "SMS4Crypt", 278);
  key_and_block(key, in, out, rk);
  zel_wpa_printf(2, "%s:%d -----\n", "SMS4Crypt", 280);
}

void sm4_crypt_trace_only() {
  zel_wpa_printf(2, "%s:%d +++++\n", "SMS4Crypt", 278);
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
