// The forms of SMS4 that the processor does not choose, forced: the
// bitsliced one (the computation of processors without AES instructions)
// and, on x86-64 processors with AES instructions, the AES-instruction one
// (which those with GFNI leave for the GFNI form), against the example of
// GB/T 32907-2016 and OpenSSL's SM4, both ways. The exported functions take
// the processor's choice; sm4_test.cc and wpi_test.cc check that one.
#include "crypto/sm4_internal.h"
#include "crypto_test_util.h"

#include <optional>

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
