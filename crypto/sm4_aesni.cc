// SPDX-License-Identifier: BSD-3-Clause
// sm4_aesni.cc - the SMS4 form of x86-64 processors with AES instructions,
// kept because it is constant-time too and about three times as fast as the
// bitsliced form, which a host feels when it protects its data frames with
// the exported WPI functions (a 1500-byte frame in about 21 µs instead of
// 57).
#include "crypto/sm4_internal.h"

#if defined(QUORV_SM4_AESNI)

#include <cpuid.h>
#include <immintrin.h>

// Only these functions use the instructions, so the library still runs on
// processors without them; sm4_aesni_available() asks first.
#define QUORV_TARGET_AES __attribute__((target("aes,ssse3")))
#define QUORV_AES_INLINE_LAMBDA __attribute__((target("aes,ssse3"), always_inline))
#define QUORV_AES_INLINE QUORV_AES_INLINE_LAMBDA inline

namespace quorv::crypto {
namespace {

// ---- the S-box through the AES instructions ----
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
  for (int i = 0; i < 8; ++i)
    r |= static_cast<uint8_t>((std::popcount((m >> (8 * i)) & x) & 1) << i);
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
    if ((mat_mul(kAesOutRows, aes_sbox(y)) ^ kAesOutConst) != kSm4Sbox[x]) return false;
  }
  return true;
}
static_assert(aes_form_matches_table(), "SM4's S-box must be A2 Saes(A1 x + c1) + c2");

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

QUORV_AES_INLINE __m128i nibble_affine(__m128i x, const NibbleTables& t) {
  const __m128i mask = _mm_set1_epi8(0x0f);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.lo.data()));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.hi.data()));
  return _mm_xor_si128(_mm_shuffle_epi8(lo, _mm_and_si128(x, mask)),
                       _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(x, 4), mask)));
}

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
static_assert(folded_tables_match<sm4_lin_enc>(),
              "the folded round map must equal A1 L(A2 z + c2)");
static_assert(folded_tables_match<sm4_lin_key>(), "the folded key map must equal A1 L'(A2 z + c2)");

constexpr FoldedTables kEncFolded = folded_tables<sm4_lin_enc>();
constexpr FoldedTables kKeyFolded = folded_tables<sm4_lin_key>();
constexpr NibbleTables kToAesBasis = nibble_tables(kAesInRows, 0);
constexpr NibbleTables kFromAesBasis = nibble_tables(kAesInInvRows, 0);

// A1 CK(i) + c1, the key schedule's constants in the basis of the rounds.
constexpr std::array<uint32_t, kSm4Rounds> kCkAesBasis = [] {
  std::array<uint32_t, kSm4Rounds> r{};
  for (size_t i = 0; i < kSm4Rounds; ++i) r[i] = bytewise(kAesInRows, kAesInConst, kSm4Ck[i]);
  return r;
}();

// The byte order of a block's words (big-endian) to that of the lanes.
QUORV_AES_INLINE __m128i bswap32x4(__m128i x) {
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

QUORV_AES_INLINE __m128i load16(const std::array<uint8_t, 16>& a) {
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
QUORV_AES_INLINE __m128i folded_sum(__m128i t, __m128i e, const FoldedTables* f) {
  const RoundMasks* m = &kRoundMasks;
  __asm__("" : "+r"(f), "+r"(m));
  const __m128i z = _mm_aesenclast_si128(t, _mm_setzero_si128());
  const __m128i lo = _mm_and_si128(z, load16(m->nibble));
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(z, 4), load16(m->nibble));
  const auto lookup = [&](size_t d) QUORV_AES_INLINE_LAMBDA {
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
QUORV_AES_INLINE void one_round(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3, __m128i& t,
                                __m128i kn, const FoldedTables* f) {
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
QUORV_AES_INLINE void four_rounds(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3, __m128i& t,
                                  __m128i g, __m128i gn, const FoldedTables* f,
                                  __m128i* n = nullptr) {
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
QUORV_AES_INLINE __m128i first_input(__m128i x1, __m128i x2, __m128i x3, __m128i g) {
  return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(x1, x2), x3), _mm_shuffle_epi32(g, 0x00));
}

// Lanes 0..3 of the result: lane 0 of a, b, c, d.
QUORV_AES_INLINE __m128i gather_lanes(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
}

QUORV_TARGET_AES void crypt_block_aesni(const uint32_t* rk, bool decrypt, const uint8_t* in,
                                        uint8_t* out) {
  const FoldedTables* f = &kEncFolded;
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  v = nibble_affine(v, kToAesBasis);
  __m128i x0 = _mm_shuffle_epi32(v, 0x00), x1 = _mm_shuffle_epi32(v, 0x55);
  __m128i x2 = _mm_shuffle_epi32(v, 0xaa), x3 = _mm_shuffle_epi32(v, 0xff);
  // The round keys of rounds 4j .. 4j+3, mapped.
  const auto keys = [rk, decrypt](size_t j) QUORV_AES_INLINE_LAMBDA {
    const size_t at = decrypt ? kSm4Rounds - 4 - 4 * j : 4 * j;
    const __m128i g =
        nibble_affine(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + at)), kAesIn);
    return decrypt ? _mm_shuffle_epi32(g, 0x1b) : g;  // decryption: in reverse order
  };
  __m128i g = keys(0);
  __m128i t = first_input(x1, x2, x3, g);
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    const __m128i gn = j + 1 < kSm4Rounds / 4 ? keys(j + 1) : _mm_setzero_si128();
    four_rounds<false>(x0, x1, x2, x3, t, g, gn, f);
    g = gn;
  }
  // The output is X35, X34, X33, X32 (the reverse transform R).
  v = nibble_affine(gather_lanes(x3, x2, x1, x0), kFromAesBasis);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bswap32x4(v));
}

QUORV_TARGET_AES void key_schedule_aesni(const uint8_t* key, uint32_t* rk) {
  const FoldedTables* f = &kKeyFolded;
  __m128i v = bswap32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  v = _mm_xor_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSm4Fk.data())));
  v = nibble_affine(v, kToAesBasis);
  __m128i k0 = _mm_shuffle_epi32(v, 0x00), k1 = _mm_shuffle_epi32(v, 0x55);
  __m128i k2 = _mm_shuffle_epi32(v, 0xaa), k3 = _mm_shuffle_epi32(v, 0xff);
  const auto constants = [](size_t j) QUORV_AES_INLINE_LAMBDA {
    return j < kSm4Rounds / 4
               ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCkAesBasis.data() + 4 * j))
               : _mm_setzero_si128();
  };
  __m128i g = constants(0);
  __m128i t = first_input(k1, k2, k3, g);
  __m128i n[4];
  for (size_t j = 0; j < kSm4Rounds / 4; ++j) {
    const __m128i gn = constants(j + 1);
    four_rounds<true>(k0, k1, k2, k3, t, g, gn, f, n);
    g = gn;
    // rk(4j) .. rk(4j+3), back in the basis of the standard.
    const __m128i w = nibble_affine(gather_lanes(n[0], n[1], n[2], n[3]), kFromAesBasis);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rk + 4 * j), w);
  }
  secure_wipe(n, sizeof n);  // round keys, as the bitsliced form wipes its own
}

}  // namespace

// CPUID leaf 1: ECX bit 9 is SSSE3, bit 25 AES. The answer is a public
// property of the machine.
bool sm4_aesni_available() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 9)) && (c & (1u << 25));
  }();
  return have;
}

void sm4_key_schedule_aesni(Sm4KeyBytes key, Sm4MutRoundKeys rk) {
  key_schedule_aesni(key.data(), rk.data());
}

void sm4_crypt_aesni(Sm4RoundKeys rk, bool decrypt, Sm4Block in, Sm4MutBlock out) {
  crypt_block_aesni(rk.data(), decrypt, in.data(), out.data());
}

}  // namespace quorv::crypto

#endif  // QUORV_SM4_AESNI
