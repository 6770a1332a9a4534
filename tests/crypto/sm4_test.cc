// SPDX-License-Identifier: BSD-3-Clause
// SMS4 / SM4 against the example of GB/T 32907-2016 and against OpenSSL's
// SM4, through the exported functions of libquorv.so.
#include <array>
#include <cstring>

#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

const Bytes kStdKey = from_hex("0123456789abcdeffedcba9876543210");

std::array<uint32_t, 32> schedule(const Bytes& key) {
  std::array<uint32_t, 32> rk{};
  SMS4_init(key.data(), rk.data());
  return rk;
}

Bytes encrypt(const std::array<uint32_t, 32>& rk, const Bytes& in) {
  Bytes out(16);
  SMS4_encrypt(in.data(), out.data(), rk.data());
  return out;
}

}  // namespace

TEST(Sm4, StandardExample) {
  const auto rk = schedule(kStdKey);
  // Round keys 0 and 31 of the example key (GB/T 32907-2016, appendix A).
  EXPECT_EQ(rk[0], 0xf12186f9u);
  EXPECT_EQ(rk[31], 0x9124a012u);
  EXPECT_EQ(to_hex(encrypt(rk, kStdKey)), "681edf34d206965e86b3e94f536e4246");
  Bytes back(16);
  SMS4_decrypt(encrypt(rk, kStdKey).data(), back.data(), rk.data());
  EXPECT_EQ(back, kStdKey);
}

TEST(Sm4, StandardExampleMillionFold) {
  const auto rk = schedule(kStdKey);
  Bytes block = kStdKey;
  for (int i = 0; i < 1000000; ++i) SMS4_encrypt(block.data(), block.data(), rk.data());
  EXPECT_EQ(to_hex(block), "595298c7c6fd271f0402f804c33d3f66");
}

// Many keys and blocks against OpenSSL's SM4-ECB; every S-box entry and
// every round key is exercised many times over.
TEST(Sm4, MatchesOpenSslAndDecrypts) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed);
    const Bytes pt = pattern(16, seed + 1000);
    const auto rk = schedule(key);
    const Bytes ct = encrypt(rk, pt);
    EXPECT_EQ(to_hex(ct), to_hex(ossl_cipher(EVP_sm4_ecb(), key, {}, pt)));
    Bytes back(16);
    SMS4_decrypt(ct.data(), back.data(), rk.data());
    EXPECT_EQ(back, pt);
    // In place gives the same as separate buffers, both ways.
    Bytes inplace = pt;
    SMS4_encrypt(inplace.data(), inplace.data(), rk.data());
    EXPECT_EQ(inplace, ct);
    SMS4_decrypt(inplace.data(), inplace.data(), rk.data());
    EXPECT_EQ(inplace, pt);
  }
}

TEST(Sm4, RkGenerateAndWrappersAgreeWithInit) {
  const Bytes key = pattern(16, 7);
  const auto rk = schedule(key);
  std::array<uint32_t, 32> rk2{}, rk3{};
  RK_generate(key.data(), rk2.data());
  SMS4KeyExt(key.data(), rk3.data());
  EXPECT_EQ(rk2, rk);
  EXPECT_EQ(rk3, rk);
  const Bytes pt = pattern(16, 8);
  Bytes ct(16);
  SMS4Crypt(pt.data(), ct.data(), rk.data());
  EXPECT_EQ(ct, encrypt(rk, pt));
}

TEST(Sm4, WrapperLogLines) {
  const auto rk = schedule(kStdKey);
  Bytes out(16);
  std::array<uint32_t, 32> rk2{};
  {
    LogCapture log(2);
    SMS4KeyExt(kStdKey.data(), rk2.data());
    SMS4Crypt(kStdKey.data(), out.data(), rk.data());
    const std::vector<std::string> want = {"SMS4KeyExt:271 +++++\n", "SMS4KeyExt:273 -----\n",
                                           "SMS4Crypt:278 +++++\n", "SMS4Crypt:280 -----\n"};
    EXPECT_EQ(log.lines(), want);
  }
  {
    LogCapture log(3);  // level-2 traces are below the threshold
    SMS4KeyExt(kStdKey.data(), rk2.data());
    SMS4Crypt(kStdKey.data(), out.data(), rk.data());
    EXPECT_TRUE(log.lines().empty());
  }
  {
    LogCapture log(2);  // the plain block functions log nothing
    SMS4_init(kStdKey.data(), rk2.data());
    SMS4_encrypt(kStdKey.data(), out.data(), rk.data());
    EXPECT_TRUE(log.lines().empty());
  }
}

// The exported tables and building blocks, checked against their
// definitions in GB/T 32907-2016.
TEST(Sm4, TablesAndBuildingBlocks) {
  // CK(i) byte j = (4i + j) * 7 mod 256.
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) w = (w << 8) | (((4 * i + j) * 7) & 0xff);
    EXPECT_EQ(CK[i], w) << i;
  }
  // The S-box is a byte permutation; a few entries from the standard's table.
  std::array<int, 256> seen{};
  for (int i = 0; i < 256; ++i) {
    ASSERT_LT(SBOX[i], 256u);
    ++seen[SBOX[i]];
  }
  for (int c : seen) EXPECT_EQ(c, 1);
  EXPECT_EQ(SBOX[0x00], 0xd6u);
  EXPECT_EQ(SBOX[0x10], 0x2bu);
  EXPECT_EQ(SBOX[0x7f], 0x9eu);
  EXPECT_EQ(SBOX[0xef], 0x84u);
  EXPECT_EQ(SBOX[0xff], 0x48u);

  const uint32_t x = 0x01234567;
  EXPECT_EQ(LS(x, 0), x);
  EXPECT_EQ(LS(x, 32), x);
  EXPECT_EQ(LS(x, 4), 0x12345670u);
  EXPECT_EQ(LS(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(TAO(0x00107fffu), 0xd62b9e48u);
  EXPECT_EQ(L(x), x ^ LS(x, 2) ^ LS(x, 10) ^ LS(x, 18) ^ LS(x, 24));
  EXPECT_EQ(LP(x), x ^ LS(x, 13) ^ LS(x, 23));
  EXPECT_EQ(T(x), L(TAO(x)));
  EXPECT_EQ(TP(x), LP(TAO(x)));
  EXPECT_EQ(F(1, 2, 3, 4, 5), 1u ^ T(2 ^ 3 ^ 4 ^ 5));
  uint32_t w[4] = {1, 2, 3, 4};
  R(w);
  EXPECT_EQ(w[0], 4u);
  EXPECT_EQ(w[1], 3u);
  EXPECT_EQ(w[2], 2u);
  EXPECT_EQ(w[3], 1u);
}
