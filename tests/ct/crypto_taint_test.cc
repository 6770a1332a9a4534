// SPDX-License-Identifier: BSD-3-Clause
// crypto_taint_test.cc - SMS4, the WPI modes and the HMAC/KD family with
// secret keys and data, under memcheck in the taint build (see
// tests/ct/CMakeLists.txt). Inputs are copies marked secret; the oracle
// values come from OpenSSL on unmarked copies beforehand; each output is
// public by design (a ciphertext, a MAC, a derived value this test
// publishes to compare it) and is declared public before it is compared.
#include <array>
#include <cstring>

#include "../crypto/crypto_test_util.h"
#include "crypto/sm4_internal.h"
#include "base/ct.h"

using namespace crypto_test;
namespace ct = quorv::ct;

namespace {

Bytes secret_copy(const Bytes& b) {
  Bytes s = b;
  ct::mark_secret(s.data(), s.size());
  return s;
}

std::string public_hex(const uint8_t* p, size_t n) {
  ct::mark_public(p, n);
  return to_hex(p, n);
}
std::string public_hex(const Bytes& b) { return public_hex(b.data(), b.size()); }

// The WPI CBC-MAC built from OpenSSL's SM4-ECB.
Bytes ossl_wpi_mac(const Bytes& key, const Bytes& iv, const Bytes& data) {
  Bytes v = ossl_cipher(EVP_sm4_ecb(), key, {}, iv);
  for (size_t off = 0; off < data.size(); off += 16) {
    for (size_t i = 0; i < 16; ++i) v[i] ^= data[off + i];
    v = ossl_cipher(EVP_sm4_ecb(), key, {}, v);
  }
  return v;
}

}  // namespace

TEST(TaintSm4, ScheduleEncryptDecrypt) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed), pt = pattern(16, seed + 100);
    const Bytes want = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
    const Bytes k = secret_copy(key), p = secret_copy(pt);
    std::array<uint32_t, 32> rk{}, rk2{};
    Bytes c(16), c2(16), back(16);
    SMS4_init(k.data(), rk.data());
    SMS4_encrypt(p.data(), c.data(), rk.data());
    SMS4KeyExt(k.data(), rk2.data());
    SMS4Crypt(p.data(), c2.data(), rk2.data());
    SMS4_decrypt(c.data(), back.data(), rk.data());
    EXPECT_EQ(public_hex(c), to_hex(want));
    EXPECT_EQ(public_hex(c2), to_hex(want));
    EXPECT_EQ(public_hex(back), to_hex(pt));
  }
}

TEST(TaintSm4, BuildingBlocksOnSecretWords) {
  uint32_t x = 0x01234567;
  const uint32_t t = T(x), tp = TP(x), tao = TAO(x), f = F(1, 2, 3, x, 5);
  ct::mark_secret(&x, sizeof(x));
  uint32_t got[4] = {T(x), TP(x), TAO(x), F(1, 2, 3, x, 5)};
  ct::mark_public(got, sizeof(got));
  EXPECT_EQ(got[0], t);
  EXPECT_EQ(got[1], tp);
  EXPECT_EQ(got[2], tao);
  EXPECT_EQ(got[3], f);
}

TEST(TaintWpi, OfbBothWaysAndCbcMac) {
  const Bytes key = pattern(16, 7), iv = pattern(16, 8);
  for (const size_t len : {1u, 16u, 33u, 64u}) {
    SCOPED_TRACE(len);
    const Bytes data = pattern(len, static_cast<uint32_t>(len));
    const Bytes want = ossl_cipher(EVP_sm4_ofb(), key, iv, data);
    const Bytes k = secret_copy(key), d = secret_copy(data);
    Bytes out(len), back(len);
    ASSERT_EQ(wpi_encrypt(iv.data(), d.data(), static_cast<uint32_t>(len), k.data(), out.data()), 0);
    // The other way: a public ciphertext under the secret key gives the
    // secret plaintext (the multicast key announcement's case).
    ASSERT_EQ(wpi_decrypt(iv.data(), want.data(), static_cast<uint32_t>(len), k.data(), back.data()),
              0);
    EXPECT_EQ(public_hex(out), to_hex(want));
    EXPECT_EQ(public_hex(back), to_hex(data));
    if (len % 16 == 0) {
      Bytes mac(16);
      ASSERT_EQ(wpi_pmac(iv.data(), d.data(), static_cast<uint32_t>(len / 16), k.data(), mac.data()),
                0);
      EXPECT_EQ(public_hex(mac), to_hex(ossl_wpi_mac(key, iv, data)));
    }
  }
}

TEST(TaintKd, HmacAndKdWithSecretKeys) {
  for (const size_t key_len : {16u, 32u, 65u}) {
    SCOPED_TRACE(key_len);
    const Bytes key = pattern(key_len, 11), text = pattern(48, 12);
    const Bytes k = secret_copy(key), t = secret_copy(text);
    Bytes mac(32), mac20(20), mac_ecc(32), kd(48), kd_ecc(100);
    hmacSHA256(t.data(), 48, k.data(), static_cast<uint32_t>(key_len), mac.data());
    EXPECT_EQ(wapi_hmac_sha256(t.data(), 48, k.data(), static_cast<uint32_t>(key_len), mac20.data(),
                               20),
              20);
    EXPECT_EQ(hmac_sha256_ecc(t.data(), 48, k.data(), static_cast<int>(key_len), mac_ecc.data(), 32),
              0);
    KD_hmac_sha256(t.data(), 48, k.data(), static_cast<uint32_t>(key_len), kd.data(), 48);
    KD_hmac_sha256_ecc(t.data(), 48, k.data(), static_cast<uint32_t>(key_len), kd_ecc.data(), 100);
    const Bytes want = ossl_hmac(key, text);
    EXPECT_EQ(public_hex(mac), to_hex(want));
    EXPECT_EQ(public_hex(mac20), to_hex(want.data(), 20));
    EXPECT_EQ(public_hex(mac_ecc), to_hex(want));
    EXPECT_EQ(public_hex(kd), to_hex(ossl_kd(key, text, 48)));
    EXPECT_EQ(public_hex(kd_ecc), to_hex(ossl_kd(key, text, 100)));
    // A secret message, hashed: the digest is published here to compare it.
    Bytes digest(32);
    mhash_sha256(t.data(), 48, digest.data());
    EXPECT_EQ(public_hex(digest), to_hex(ossl_sha256(text)));
  }
}

// Each form of SMS4, forced, with a secret key and block: the bitsliced one
// and, where the processor has them, the AES instructions' one (which the
// exported functions above take on x86-64).
TEST(TaintSm4, EachForm) {
  namespace qc = quorv::crypto;
  struct Form {
    const char* name;
    bool available;
    void (*schedule)(qc::Sm4KeyBytes, qc::Sm4MutRoundKeys);
    void (*crypt)(qc::Sm4RoundKeys, bool, qc::Sm4Block, qc::Sm4MutBlock);
  };
  const Form forms[] = {
      {"bitsliced", true, qc::sm4_key_schedule_bitsliced, qc::sm4_crypt_bitsliced},
#ifdef QUORV_SM4_AESNI
      {"AES instructions", qc::sm4_aesni_available(), qc::sm4_key_schedule_aesni,
       qc::sm4_crypt_aesni},
#endif
  };
  const Bytes key = pattern(16, 21), pt = pattern(16, 22);
  const Bytes want = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    if (!f.available) continue;
    const Bytes k = secret_copy(key), p = secret_copy(pt), c_secret = secret_copy(want);
    std::array<uint32_t, 32> rk{};
    Bytes c(16), back(16);
    f.schedule(qc::Sm4KeyBytes(k.data(), 16), rk);
    f.crypt(rk, false, qc::Sm4Block(p.data(), 16), qc::Sm4MutBlock(c.data(), 16));
    f.crypt(rk, true, qc::Sm4Block(c_secret.data(), 16), qc::Sm4MutBlock(back.data(), 16));
    EXPECT_EQ(public_hex(c), to_hex(want));
    EXPECT_EQ(public_hex(back), to_hex(pt));
  }
}
