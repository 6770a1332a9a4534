// SPDX-License-Identifier: BSD-3-Clause
// WPI OFB encryption and CBC-MAC against OpenSSL's SM4 (EVP_sm4_ofb, and
// EVP_sm4_cbc over IV | data with a zero IV, whose last block is
// E(..E(E(IV) ^ B1)..) = the WPI MAC), through the exported functions.
#include <array>

#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

const Bytes kKey = from_hex("0123456789abcdeffedcba9876543210");
const Bytes kIv = from_hex("5c365c365c365c365c365c365c365c36");
constexpr uint8_t kGuard = 0xa5;

Bytes ossl_wpi_mac(const Bytes& iv, const Bytes& data, const Bytes& key) {
  Bytes in = iv;
  in.insert(in.end(), data.begin(), data.end());
  const Bytes ct = ossl_cipher(EVP_sm4_cbc(), key, Bytes(16, 0), in);
  return Bytes(ct.end() - 16, ct.end());
}

}  // namespace

TEST(WpiOfb, MatchesOpenSslWritesExactlyLenKeepsIv) {
  for (uint32_t len : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 1500u}) {
    SCOPED_TRACE(len);
    const Bytes pt = pattern(len, len);
    const Bytes iv = kIv;
    Bytes out(len + 8, kGuard);
    ASSERT_EQ(wpi_encrypt(iv.data(), pt.data(), len, kKey.data(), out.data()), 0);
    EXPECT_EQ(to_hex(out.data(), len), to_hex(ossl_cipher(EVP_sm4_ofb(), kKey, kIv, pt)));
    for (size_t i = len; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << i;
    EXPECT_EQ(iv, kIv);

    // Decryption (separate buffers, then in place) gives the input back.
    Bytes back(len);
    ASSERT_EQ(wpi_decrypt(iv.data(), out.data(), len, kKey.data(), back.data()), 0);
    EXPECT_EQ(back, pt);
    Bytes inplace = pt;
    ASSERT_EQ(wpi_encrypt(iv.data(), inplace.data(), len, kKey.data(), inplace.data()), 0);
    EXPECT_EQ(to_hex(inplace), to_hex(out.data(), len));
    ASSERT_EQ(wpi_decrypt(iv.data(), inplace.data(), len, kKey.data(), inplace.data()), 0);
    EXPECT_EQ(inplace, pt);
  }
}

TEST(WpiOfb, LengthZeroIsRefusedAndWritesNothing) {
  Bytes in(16, 1), out(16, kGuard);
  EXPECT_EQ(wpi_encrypt(kIv.data(), in.data(), 0, kKey.data(), out.data()), 1);
  EXPECT_EQ(wpi_decrypt(kIv.data(), in.data(), 0, kKey.data(), out.data()), 1);
  EXPECT_EQ(out, Bytes(16, kGuard));
}

// Two key-schedule lines, then two lines per block encryption: n div 16 + 1
// encryptions for n bytes (after a final full block, the last one is traced
// though its stream block is never used).
TEST(WpiOfb, TracesEveryBlockEncryption) {
  for (uint32_t len : {1u, 16u, 32u, 33u}) {
    SCOPED_TRACE(len);
    Bytes in(len, 3), out(len);
    LogCapture log(2);
    ASSERT_EQ(wpi_encrypt(kIv.data(), in.data(), len, kKey.data(), out.data()), 0);
    const size_t blocks = len / 16 + 1;
    ASSERT_EQ(log.lines().size(), 2 + 2 * blocks);
    EXPECT_EQ(log.lines()[0], "SMS4KeyExt:271 +++++\n");
    EXPECT_EQ(log.lines()[1], "SMS4KeyExt:273 -----\n");
    for (size_t b = 0; b < blocks; ++b) {
      EXPECT_EQ(log.lines()[2 + 2 * b], "SMS4Crypt:278 +++++\n");
      EXPECT_EQ(log.lines()[3 + 2 * b], "SMS4Crypt:280 -----\n");
    }
  }
}

TEST(WpiPmac, MatchesOpenSslCbc) {
  for (uint32_t blocks : {1u, 2u, 3u, 17u, 4096u}) {
    SCOPED_TRACE(blocks);
    const Bytes data = pattern(16 * blocks, blocks);
    const Bytes want = ossl_wpi_mac(kIv, data, kKey);
    using Fn = int (*)(const u8*, const u8*, uint32_t, const u8*, u8*);
    for (Fn fn : {&wpi_pmac, &wpi_pmac_enc, &wpi_pmac_dec}) {
      Bytes mac(16 + 4, kGuard);
      const Bytes iv = kIv;
      ASSERT_EQ(fn(iv.data(), data.data(), blocks, kKey.data(), mac.data()), 0);
      EXPECT_EQ(to_hex(mac.data(), 16), to_hex(want));
      EXPECT_EQ(Bytes(mac.begin() + 16, mac.end()), Bytes(4, kGuard));
      EXPECT_EQ(iv, kIv);
    }
  }
  // One block by hand: E(E(IV) ^ B1).
  const Bytes b1 = pattern(16, 99);
  Bytes x = ossl_cipher(EVP_sm4_ecb(), kKey, {}, kIv);
  for (size_t i = 0; i < 16; ++i) x[i] ^= b1[i];
  Bytes mac(16);
  ASSERT_EQ(wpi_pmac(kIv.data(), b1.data(), 1, kKey.data(), mac.data()), 0);
  EXPECT_EQ(to_hex(mac), to_hex(ossl_cipher(EVP_sm4_ecb(), kKey, {}, x)));
}

TEST(WpiPmac, BlockCountOutOfRangeIsRefused) {
  const Bytes data(16 * 4097, 7);
  for (uint32_t blocks : {0u, 4097u, 0xffffffffu}) {
    SCOPED_TRACE(blocks);
    Bytes mac(16, kGuard);
    EXPECT_EQ(wpi_pmac(kIv.data(), data.data(), blocks, kKey.data(), mac.data()), 1);
    EXPECT_EQ(wpi_pmac_enc(kIv.data(), data.data(), blocks, kKey.data(), mac.data()), 1);
    EXPECT_EQ(wpi_pmac_dec(kIv.data(), data.data(), blocks, kKey.data(), mac.data()), 1);
    EXPECT_EQ(mac, Bytes(16, kGuard));
  }
}
