// SPDX-License-Identifier: BSD-3-Clause
// sha256_x86.cc - the SHA-256 compression on the SHA extensions of x86-64
// (Intel SHA Extensions, Gulley et al., Intel 2013; Intel SDM vol. 2:
// SHA256RNDS2, SHA256MSG1, SHA256MSG2).
//
// SHA256RNDS2 runs two rounds on the state split over two registers,
// {A, B, E, F} and {C, D, G, H} (A and C in the top lane), taking W(t)+K(t)
// and W(t+1)+K(t+1) from the two low lanes of its third operand; after two
// rounds the new {C, D, G, H} is the old {A, B, E, F}. SHA256MSG1 and
// SHA256MSG2 compute four words of the message schedule, given the
// W(t-7) term added in between. Only these functions carry the target
// attribute, so the library still runs on CPUs without the extensions;
// sha256_x86_available() asks the CPU first.
#include "crypto/crypto_internal.h"

#if defined(QUORV_SHA256_X86)

#include <cpuid.h>
#include <immintrin.h>

#define QUORV_TARGET_SHA __attribute__((target("sha,ssse3")))

namespace quorv::crypto {
namespace {

QUORV_TARGET_SHA inline __m128i load_words(const uint8_t* p) {
  // Four big-endian words, W(t) in the lowest lane.
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// Rounds t to t+3 with the message words w = W(t..t+3).
QUORV_TARGET_SHA inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i w, size_t t) {
  __m128i wk = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256K[t])));
  __m128i next = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  cdgh = abef;
  abef = next;
  wk = _mm_shuffle_epi32(wk, 0x0e);  // W+K of rounds t+2, t+3 into the low lanes
  next = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  cdgh = abef;
  abef = next;
}

}  // namespace

bool sha256_x86_available() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSSE3) == 0) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}

QUORV_TARGET_SHA void sha256_blocks_x86(uint32_t state[8], const uint8_t* p, size_t n) {
  // H0..H3 and H4..H7 as loaded (H0, H4 in the lowest lanes), reordered
  // into {A, B, E, F} and {C, D, G, H}.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i abcd = _mm_shuffle_epi32(dcba, 0x1b);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_unpackhi_epi64(efgh, abcd);
  __m128i cdgh = _mm_unpacklo_epi64(efgh, abcd);

  for (; n > 0; --n, p += kSha256BlockLen) {
    const __m128i abef0 = abef;
    const __m128i cdgh0 = cdgh;
    __m128i m[4] = {load_words(p), load_words(p + 16), load_words(p + 32), load_words(p + 48)};
#pragma GCC unroll 16
    for (size_t g = 0; g < 16; ++g) {
      if (g >= 4) {
        // m[g % 4] holds W(4g-16..4g-13); it becomes W(4g..4g+3).
        __m128i& w = m[g & 3];
        const __m128i& w4 = m[(g + 1) & 3];
        const __m128i& w8 = m[(g + 2) & 3];
        const __m128i& w12 = m[(g + 3) & 3];
        w = _mm_sha256msg1_epu32(w, w4);
        w = _mm_add_epi32(w, _mm_alignr_epi8(w12, w8, 4));  // W(t-7)
        w = _mm_sha256msg2_epu32(w, w12);
      }
      four_rounds(abef, cdgh, m[g & 3], 4 * g);
    }
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
  }

  const __m128i abcd_out = _mm_unpackhi_epi64(cdgh, abef);
  const __m128i efgh_out = _mm_unpacklo_epi64(cdgh, abef);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd_out, 0x1b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_shuffle_epi32(efgh_out, 0x1b));
}

}  // namespace quorv::crypto

#endif  // QUORV_SHA256_X86
