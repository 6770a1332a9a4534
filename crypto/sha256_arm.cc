// SPDX-License-Identifier: BSD-3-Clause
// sha256_arm.cc - the SHA-256 compression on the SHA-2 instructions of
// ARMv8 (Arm Architecture Reference Manual for A-profile: SHA256H,
// SHA256H2, SHA256SU0, SHA256SU1; the ACLE intrinsics vsha256*q_u32).
//
// SHA256H and SHA256H2 run four rounds on the state {A, B, C, D},
// {E, F, G, H} with W(t..t+3)+K(t..t+3), giving the new {A, B, C, D} and
// {E, F, G, H} (SHA256H2 takes the {A, B, C, D} from before the rounds).
// SHA256SU0 and SHA256SU1 compute four words of the message schedule.
// Only these functions carry the target attribute, so the library still
// runs on CPUs without the extension; sha256_armv8_available() asks the
// kernel's hardware capabilities first.
#include "crypto/crypto_internal.h"

#if defined(QUORV_SHA256_ARMV8)

#include <arm_neon.h>
#include <sys/auxv.h>

#ifndef HWCAP_SHA2
#define HWCAP_SHA2 (1 << 6)  // the Linux arm64 hwcap bit of the SHA-2 instructions
#endif

// GCC names the extension with AES as "crypto"; clang has "sha2" alone.
#if defined(__clang__)
#define QUORV_TARGET_SHA2 __attribute__((target("sha2")))
#else
#define QUORV_TARGET_SHA2 __attribute__((target("+crypto")))
#endif

namespace quorv::crypto {
namespace {

// Four big-endian words, W(t) in lane 0.
QUORV_TARGET_SHA2 inline uint32x4_t load_words(const uint8_t* p) {
  return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p)));
}

}  // namespace

bool sha256_armv8_available() { return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0; }

QUORV_TARGET_SHA2 void sha256_blocks_armv8(uint32_t state[8], const uint8_t* p, size_t n) {
  uint32x4_t abcd = vld1q_u32(state);
  uint32x4_t efgh = vld1q_u32(state + 4);
  for (; n > 0; --n, p += kSha256BlockLen) {
    const uint32x4_t abcd0 = abcd;
    const uint32x4_t efgh0 = efgh;
    uint32x4_t m[4] = {load_words(p), load_words(p + 16), load_words(p + 32), load_words(p + 48)};
#pragma GCC unroll 16
    for (size_t g = 0; g < 16; ++g) {
      if (g >= 4) {
        // m[g % 4] holds W(4g-16..4g-13); it becomes W(4g..4g+3).
        m[g & 3] = vsha256su1q_u32(vsha256su0q_u32(m[g & 3], m[(g + 1) & 3]), m[(g + 2) & 3],
                                   m[(g + 3) & 3]);
      }
      const uint32x4_t wk = vaddq_u32(m[g & 3], vld1q_u32(&kSha256K[4 * g]));
      const uint32x4_t before = abcd;
      abcd = vsha256hq_u32(abcd, efgh, wk);
      efgh = vsha256h2q_u32(efgh, before, wk);
    }
    abcd = vaddq_u32(abcd, abcd0);
    efgh = vaddq_u32(efgh, efgh0);
  }
  vst1q_u32(state, abcd);
  vst1q_u32(state + 4, efgh);
}

}  // namespace quorv::crypto

#endif  // QUORV_SHA256_ARMV8
