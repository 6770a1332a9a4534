// SPDX-License-Identifier: BSD-3-Clause
// The forms of SMS4 that the processor does not choose, forced: the
// bitsliced one (the computation of processors without AES instructions)
// and, on x86-64 processors with AES instructions, the AES-instruction one
// (which those with GFNI leave for the GFNI form), against the example of
// GB/T 32907-2016 and OpenSSL's SM4, both ways. The exported functions take
// the processor's choice; sm4_test.cc and wpi_test.cc check that one.
// Last, the key schedule and a first block computed together (the WPI
// modes' start), against the two steps apart and OpenSSL.
#include "crypto/sm4_internal.h"
#include "crypto_test_util.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace crypto_test;

namespace {

Bytes portable(const Bytes& key, bool decrypt, const Bytes& in) {
  Bytes out(16);
  quorv::crypto::sm4_portable_crypt(quorv::crypto::Sm4KeyBytes(key.data(), 16), decrypt,
                                    quorv::crypto::Sm4Block(in.data(), 16),
                                    quorv::crypto::Sm4MutBlock(out.data(), 16));
  return out;
}

// The AES-instruction form, or nothing where the processor lacks it.
std::optional<Bytes> aesni(const Bytes& key, bool decrypt, const Bytes& in) {
  Bytes out(16);
  if (!quorv::crypto::sm4_aesni_crypt(quorv::crypto::Sm4KeyBytes(key.data(), 16), decrypt,
                                      quorv::crypto::Sm4Block(in.data(), 16),
                                      quorv::crypto::Sm4MutBlock(out.data(), 16)))
    return std::nullopt;
  return out;
}

}  // namespace

TEST(Sm4Portable, StandardExample) {
  const Bytes k = from_hex("0123456789abcdeffedcba9876543210");
  EXPECT_EQ(to_hex(portable(k, false, k)), "681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(to_hex(portable(k, true, from_hex("681edf34d206965e86b3e94f536e4246"))), to_hex(k));
}

TEST(Sm4Portable, MatchesOpenSslBothWays) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed), pt = pattern(16, seed + 5000);
    const Bytes ct = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
    EXPECT_EQ(to_hex(portable(key, false, pt)), to_hex(ct));
    EXPECT_EQ(to_hex(portable(key, true, ct)), to_hex(pt));
  }
}

TEST(Sm4AesInstructions, StandardExampleAndOpenSslBothWays) {
  const Bytes k = from_hex("0123456789abcdeffedcba9876543210");
  if (!aesni(k, false, k)) GTEST_SKIP() << "no AES instructions on this processor";
  EXPECT_EQ(to_hex(*aesni(k, false, k)), "681edf34d206965e86b3e94f536e4246");
  for (uint32_t seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed), pt = pattern(16, seed + 5000);
    const Bytes ct = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
    EXPECT_EQ(to_hex(*aesni(key, false, pt)), to_hex(ct));
    EXPECT_EQ(to_hex(*aesni(key, true, ct)), to_hex(pt));
  }
}

// KeyAndBlock - a form of the key schedule computed with the first block:
// false when the processor lacks the form.
using KeyAndBlock = bool (*)(quorv::crypto::Sm4KeyBytes, quorv::crypto::Sm4Block,
                             quorv::crypto::Sm4MutBlock, std::span<uint32_t>);

// The block against OpenSSL and the round keys against the separate key
// schedule, over 100 keys from `seed0`, with the round keys kept and
// without them, in place.
void expect_key_and_block_match(KeyAndBlock form, uint32_t seed0) {
  namespace qc = quorv::crypto;
  for (uint32_t seed = seed0; seed < seed0 + 100; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed), pt = pattern(16, seed + 6700);
    const Bytes ct = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
    std::array<uint32_t, 32> want{};
    qc::sm4_key_schedule(qc::Sm4KeyBytes(key.data(), 16), want);

    std::array<uint32_t, 32> rk{};
    Bytes out(16);
    ASSERT_TRUE(form(qc::Sm4KeyBytes(key.data(), 16), qc::Sm4Block(pt.data(), 16),
                     qc::Sm4MutBlock(out.data(), 16), rk));
    EXPECT_EQ(to_hex(out), to_hex(ct));
    EXPECT_EQ(rk, want);

    Bytes inplace = pt;
    ASSERT_TRUE(form(qc::Sm4KeyBytes(key.data(), 16), qc::Sm4Block(inplace.data(), 16),
                     qc::Sm4MutBlock(inplace.data(), 16), {}));
    EXPECT_EQ(to_hex(inplace), to_hex(ct));
  }
}

TEST(Sm4FreshKey, RoundKeysAndFirstBlockMatchSeparateSteps) {
  expect_key_and_block_match(
      [](quorv::crypto::Sm4KeyBytes key, quorv::crypto::Sm4Block in,
         quorv::crypto::Sm4MutBlock out, std::span<uint32_t> rk) {
        quorv::crypto::sm4_key_ext_crypt_traced(key, in, out, rk);
        return true;
      },
      300);
}

TEST(Sm4FreshKey, WritesTheKeyScheduleThenTheBlockLines) {
  const Bytes key = pattern(16, 1), pt = pattern(16, 2);
  Bytes out(16);
  LogCapture log(2);
  quorv::crypto::sm4_key_ext_crypt_traced(quorv::crypto::Sm4KeyBytes(key.data(), 16),
                                          quorv::crypto::Sm4Block(pt.data(), 16),
                                          quorv::crypto::Sm4MutBlock(out.data(), 16), {});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"SMS4KeyExt:271 +++++\n", "SMS4KeyExt:273 -----\n",
                                                    "SMS4Crypt:278 +++++\n", "SMS4Crypt:280 -----\n"}));
}

TEST(Sm4AesInstructions, KeyScheduleWithFirstBlockMatchesSeparateSteps) {
  namespace qc = quorv::crypto;
  Bytes probe(16);
  if (!qc::sm4_aesni_key_and_block(qc::Sm4KeyBytes(probe.data(), 16),
                                   qc::Sm4Block(probe.data(), 16),
                                   qc::Sm4MutBlock(probe.data(), 16), {}))
    GTEST_SKIP() << "no AES instructions on this processor";
  expect_key_and_block_match(qc::sm4_aesni_key_and_block, 900);
}
