// SPDX-License-Identifier: BSD-3-Clause
// KD-HMAC-SHA256 against a chain built from OpenSSL's HMAC: block 1 =
// HMAC(key, text), block i+1 = HMAC(key, block i), cut to the length.
#include "crypto/crypto_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

// Derives the same output through both exported functions and the internal kd_hmac_sha256, and
// compares each with ossl_kd for the same key, text and length. Eight guard bytes behind each
// output in the length test show that the last block is cut rather than written whole. The other
// tests vary the key length, let the output overwrite the text, and tell the two exported variants
// apart by their log lines.
constexpr uint8_t kGuard = 0xa5;
// The lengths sit on and around multiples of the 32-byte block: 33 needs a second block for one
// byte, and 100 takes three whole blocks plus 4 bytes.
constexpr size_t kLengths[] = {0, 1, 16, 20, 31, 32, 33, 48, 64, 96, 100};

uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

}  // namespace

TEST(Kd, MatchesOpenSslChainAndStopsAtTheLength) {
  const Bytes text = pattern(89, 1), key = pattern(16, 2);
  for (size_t len : kLengths) {
    SCOPED_TRACE(len);
    const std::string want = to_hex(ossl_kd(key, text, len));

    Bytes out(len + 8, kGuard);
    // For len 0 nothing may be written, so the guard check then starts at the first byte of the
    // buffer.
    KD_hmac_sha256(text.data(), u32(text.size()), key.data(), u32(key.size()), out.data(), u32(len));
    EXPECT_EQ(to_hex(out.data(), len), want);
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(len), out.end()), Bytes(8, kGuard));

    Bytes ecc(len + 8, kGuard);
    KD_hmac_sha256_ecc(text.data(), u32(text.size()), key.data(), u32(key.size()), ecc.data(),
                       u32(len));
    EXPECT_EQ(to_hex(ecc.data(), len), want);
    EXPECT_EQ(Bytes(ecc.begin() + static_cast<long>(len), ecc.end()), Bytes(8, kGuard));

    Bytes internal(len + 8, kGuard);
    const quorv::crypto::HmacSha256Key k(key);
    quorv::crypto::kd_hmac_sha256(k, text, quorv::MutBytes(internal.data(), len));
    EXPECT_EQ(to_hex(internal.data(), len), want);
    EXPECT_EQ(Bytes(internal.begin() + static_cast<long>(len), internal.end()), Bytes(8, kGuard));
  }
}

// A key above the block size is hashed first here too; an empty key works.
TEST(Kd, LongAndEmptyKeys) {
  const Bytes text = pattern(40, 3);
  for (size_t klen : {0u, 64u, 65u, 200u}) {
    SCOPED_TRACE(klen);
    const Bytes key = pattern(klen, 4);
    // 70 bytes are two whole blocks and 6 bytes of a third, so the chaining is exercised for each
    // key length.
    Bytes out(70);
    KD_hmac_sha256(text.data(), u32(text.size()), key.data(), u32(klen), out.data(), 70);
    EXPECT_EQ(to_hex(out), to_hex(ossl_kd(key, text, 70)));
  }
}

TEST(Kd, OutputOverItsOwnText) {
  const Bytes key = pattern(32, 5);
  for (size_t len : {16u, 32u, 48u, 100u}) {
    SCOPED_TRACE(len);
    const Bytes text = pattern(len, 6);
    Bytes buf = text;
    // The first block lands on the text it was computed from, so the text must be consumed before
    // anything is written; later blocks depend only on the block before them. At 100 bytes this
    // happens over four blocks.
    KD_hmac_sha256(buf.data(), u32(len), key.data(), u32(key.size()), buf.data(), u32(len));
    EXPECT_EQ(to_hex(buf), to_hex(ossl_kd(key, text, len)));
    buf = text;
    KD_hmac_sha256_ecc(buf.data(), u32(len), key.data(), u32(key.size()), buf.data(), u32(len));
    EXPECT_EQ(to_hex(buf), to_hex(ossl_kd(key, text, len)));
  }
}

TEST(Kd, LogLines) {
  const Bytes text(48, 1), key(16, 2);
  Bytes out(100);
  LogCapture log(2);
  KD_hmac_sha256(text.data(), 48, key.data(), 16, out.data(), 100);
  // One line covers the whole derivation, although 100 bytes take four blocks.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "KD_hmac_sha256:454 +++ text_len = 48, key_len = 16, len = 100\n");

  // The _ecc variant logs the line of wapi_hmac_sha256 once per block.
  log.clear();
  // The 100 bytes split into 32 + 32 + 32 + 4. Only the first block reads the 48-byte text; the
  // others take the previous 32-byte MAC as their text, and the last asks for just 4 bytes.
  KD_hmac_sha256_ecc(text.data(), 48, key.data(), 16, out.data(), 100);
  const std::vector<std::string> want = {
      "wapi_hmac_sha256:475 +++ text_len = 48, key_len = 16, digest_len = 32\n",
      "wapi_hmac_sha256:475 +++ text_len = 32, key_len = 16, digest_len = 32\n",
      "wapi_hmac_sha256:475 +++ text_len = 32, key_len = 16, digest_len = 32\n",
      "wapi_hmac_sha256:475 +++ text_len = 32, key_len = 16, digest_len = 4\n"};
  EXPECT_EQ(log.lines(), want);
}
