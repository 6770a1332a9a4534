// SPDX-License-Identifier: BSD-3-Clause
// sm4_internal.h - SMS4 below the interface of crypto_internal.h: the parts
// of the traced block path that the WPI modes (wpi.cc) use on their own, and
// a form of the cipher that the processor would not choose, for its tests.
// Hidden; nothing here is exported.
#pragma once

#include "crypto/crypto_internal.h"

namespace quorv::crypto {

// sm4_aesni_crypt - key schedule and one block by the AES-instruction form
// alone, the computation of x86-64 processors with AES instructions but
// without GFNI (those with GFNI take the GFNI form); for the tests of that
// path. False, with nothing written, where the processor lacks them.
[[nodiscard]] QUORV_HIDDEN bool sm4_aesni_crypt(Sm4KeyBytes key, bool decrypt, Sm4Block in,
                                                Sm4MutBlock out);

// sm4_aesni_key_and_block - the key schedule and the encryption of one block
// together (as sm4_key_ext_crypt_traced, without its trace lines) by the
// AES-instruction form alone; false, with nothing written, where the
// processor lacks the instructions. For the tests and benchmarks of that
// form.
[[nodiscard]] QUORV_HIDDEN bool sm4_aesni_key_and_block(Sm4KeyBytes key, Sm4Block in,
                                                        Sm4MutBlock out, std::span<uint32_t> rk);

// sm4_crypt_trace_only - the two trace lines of sm4_crypt_traced alone, for
// a block encryption whose result nothing would read (WPI-OFB's stream
// block after a final full block).
QUORV_HIDDEN void sm4_crypt_trace_only();

// sm4_key_ext_crypt_traced - sm4_key_ext_traced of key, then
// sm4_crypt_traced of in into out under it, with the same four trace lines
// in the same order, computed together where the processor allows (the
// first block's round i needs only round key i). rk receives the round keys
// if it has kSm4Rounds words; empty, none are kept. in and out may be the
// same bytes.
QUORV_HIDDEN void sm4_key_ext_crypt_traced(Sm4KeyBytes key, Sm4Block in, Sm4MutBlock out,
                                           std::span<uint32_t> rk);

// Sm4FreshKey - an SMS4 key expanded together with the encryption of a
// first block (sm4_key_ext_crypt_traced); the round keys, kept only if
// asked for, are wiped on destruction.
class Sm4FreshKey {
 public:
  Sm4FreshKey(Sm4KeyBytes key, Sm4Block in, Sm4MutBlock out, bool keep) {
    sm4_key_ext_crypt_traced(key, in, out, keep ? std::span<uint32_t>(rk_) : std::span<uint32_t>());
  }
  ~Sm4FreshKey() { secure_wipe(rk_.data(), sizeof(rk_)); }
  Sm4FreshKey(const Sm4FreshKey&) = delete;
  Sm4FreshKey& operator=(const Sm4FreshKey&) = delete;
  // Only if kept.
  [[nodiscard]] Sm4RoundKeys rk() const { return rk_; }

 private:
  std::array<uint32_t, kSm4Rounds> rk_{};
};

}  // namespace quorv::crypto
