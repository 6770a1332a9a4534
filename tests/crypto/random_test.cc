// get_random: exact length, fresh values, and the whitening step checked
// against OpenSSL's HMAC through the white-box seam whiten_random.
#include "crypto/crypto_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

constexpr uint8_t kGuard = 0xa5;
const Bytes kWhiteningKey(quorv::crypto::kWhiteningKey.begin(), quorv::crypto::kWhiteningKey.end());

}  // namespace

TEST(Random, WhiteningKeyIsTheDocumentedValue) {
  EXPECT_EQ(to_hex(kWhiteningKey), to_hex(ossl_sha256(text_bytes("libquorv challenge whitening key"))));
}

TEST(Random, WritesExactlyTheLengthAndCallsDiffer) {
  for (int len : {1, 16, 32, 33, 100}) {
    SCOPED_TRACE(len);
    Bytes a(static_cast<size_t>(len) + 8, kGuard), b(static_cast<size_t>(len) + 8, kGuard);
    get_random(a.data(), len);
    get_random(b.data(), len);
    EXPECT_EQ(Bytes(a.end() - 8, a.end()), Bytes(8, kGuard));
    EXPECT_EQ(Bytes(b.end() - 8, b.end()), Bytes(8, kGuard));
    if (len >= 16) {
      EXPECT_NE(to_hex(a.data(), static_cast<size_t>(len)), to_hex(b.data(), static_cast<size_t>(len)));
      EXPECT_NE(Bytes(a.begin(), a.begin() + len), Bytes(static_cast<size_t>(len), kGuard));
    }
  }
}

// For given raw bytes the output is the KD-HMAC-SHA256 chain under the
// whitening key: for 32 bytes one HMAC of the raw bytes, for 16 its first
// half, for 48 that HMAC followed by 16 bytes of the HMAC of it.
TEST(Random, OutputIsTheWhitenedRawBytes) {
  for (size_t len : {16u, 32u, 48u}) {
    SCOPED_TRACE(len);
    const Bytes raw = pattern(len, static_cast<uint32_t>(len));
    Bytes buf(len + 8, kGuard);
    std::copy(raw.begin(), raw.end(), buf.begin());
    quorv::crypto::whiten_random(quorv::MutBytes(buf.data(), len));
    const Bytes h1 = ossl_hmac(kWhiteningKey, raw);
    Bytes want(h1.begin(), h1.begin() + static_cast<long>(std::min<size_t>(len, 32)));
    if (len > 32) {
      const Bytes h2 = ossl_hmac(kWhiteningKey, h1);
      want.insert(want.end(), h2.begin(), h2.begin() + static_cast<long>(len - 32));
    }
    EXPECT_EQ(to_hex(buf.data(), len), to_hex(want));
    EXPECT_EQ(Bytes(buf.end() - 8, buf.end()), Bytes(8, kGuard));
  }
}

TEST(Random, LengthZeroOrNegativeLeavesTheBufferAlone) {
  Bytes buf(16, kGuard);
  LogCapture log(2);
  get_random(buf.data(), 0);
  EXPECT_EQ(buf, Bytes(16, kGuard));
  // The derivation's trace line is still written for length 0.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "KD_hmac_sha256:454 +++ text_len = 0, key_len = 32, len = 0\n");
  log.clear();
  get_random(buf.data(), -5);
  EXPECT_EQ(buf, Bytes(16, kGuard));
  EXPECT_TRUE(log.lines().empty());
}

TEST(Random, LogsTheDerivationLine) {
  Bytes buf(32);
  LogCapture log(2);
  get_random(buf.data(), 32);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "KD_hmac_sha256:454 +++ text_len = 32, key_len = 32, len = 32\n");
}

TEST(Random, RandByteIsAByteAndVaries) {
  std::array<int, 256> seen{};
  int distinct = 0;
  for (int i = 0; i < 64; ++i) {
    const int v = WIFI_get_rand_byte();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 255);
    if (seen[static_cast<size_t>(v)]++ == 0) ++distinct;
  }
  EXPECT_GT(distinct, 1);
}
