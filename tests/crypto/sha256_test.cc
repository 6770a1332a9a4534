// SPDX-License-Identifier: BSD-3-Clause
// SHA-256 against the FIPS 180-4 examples and against OpenSSL, whole, byte
// by byte and split at every offset, through the exported functions; every
// test runs on the portable compression and on the CPU's SHA-256
// instructions (skipped where the CPU has none).
#include <cstring>

#include "crypto/crypto_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

// Runs every test body once per compression path, with the path as the test parameter. The fixture
// selects it through a library-wide switch before the body and resets the switch afterwards, so
// the helpers and tests call the ordinary functions without naming a path. Expected digests are
// published values or come from OpenSSL, so the two paths are checked against an outside reference
// and not merely against each other. Later tests also look inside the context, at its counters,
// constants and single-block step.
enum class Path { kPortable, kAccelerated };

class Sha256 : public testing::TestWithParam<Path> {
 protected:
  // The switch is set before sha256_accelerated is asked, since the answer depends on it: null
  // while portable is forced, otherwise a printable name or null if the CPU lacks the
  // instructions. Skipping here keeps the test body from running at all.
  void SetUp() override {
    const bool portable = GetParam() == Path::kPortable;
    quorv::crypto::sha256_force_portable(portable);
    if (portable) {
      ASSERT_EQ(quorv::crypto::sha256_accelerated(), nullptr);
    } else if (quorv::crypto::sha256_accelerated() == nullptr) {
      GTEST_SKIP() << "this CPU has no SHA-256 instructions";
    } else {
      std::printf("compression on %s\n", quorv::crypto::sha256_accelerated());
    }
  }
  // GoogleTest calls this after a skipped or failed test too, so the forced portable path does not
  // leak into whatever runs next in the process.
  void TearDown() override { quorv::crypto::sha256_force_portable(false); }
};

INSTANTIATE_TEST_SUITE_P(Path, Sha256, testing::Values(Path::kPortable, Path::kAccelerated),
                         [](const testing::TestParamInfo<Path>& p) {
                           return p.param == Path::kPortable ? "Portable" : "Accelerated";
                         });

// The four extra bytes catch a digest written too long; they are cut off before returning so
// callers can compare the plain 32 bytes.
Bytes mhash(const Bytes& m) {
  Bytes d(32 + 4, 0xa5);
  EXPECT_EQ(mhash_sha256(m.data(), static_cast<uint32_t>(m.size()), d.data()), 8);
  EXPECT_EQ(Bytes(d.begin() + 32, d.end()), Bytes(4, 0xa5));
  d.resize(32);
  return d;
}

Bytes mhash_ecc(const Bytes& m) {
  Bytes d(32);
  EXPECT_EQ(mhash_sha256_ecc(m.data(), static_cast<uint32_t>(m.size()), d.data()), 0);
  return d;
}

// The context fed in pieces: the message cut at the given offsets.
Bytes pieces(const Bytes& m, std::initializer_list<size_t> cuts) {
  // Cuts are absolute offsets in ascending order, none beyond the message, otherwise cut - at
  // would wrap. With {10, 30} and 100 bytes the updates get 10, 20 and 70 bytes.
  sha256_context ctx;
  sha256Init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    sha256Update(&ctx, m.data() + at, static_cast<uint32_t>(cut - at));
    at = cut;
  }
  sha256Update(&ctx, m.data() + at, static_cast<uint32_t>(m.size() - at));
  Bytes d(32);
  sha256Final(&ctx, d.data());
  return d;
}

}  // namespace

TEST_P(Sha256, Fips180Examples) {
  struct Case {
    const char* name;
    Bytes msg;
    const char* digest;
  };
  // The 448-bit message is 56 bytes; with the 0x80 byte and the 8-byte length it needs 65, so the
  // padding spills into a second block.
  const Case cases[] = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", text_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       text_bytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklm"
                  "nopqrlmnopqrsmnopqrstnopqrstu"),
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", Bytes(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hex(mhash(c.msg)), c.digest);
    EXPECT_EQ(to_hex(mhash_ecc(c.msg)), c.digest);
  }
  // One million 'a' fed 1000 bytes at a time.
  sha256_context ctx;
  sha256Init(&ctx);
  const Bytes chunk(1000, 'a');
  // 1000 is not a multiple of 64, so the first call leaves 40 bytes buffered and later calls start
  // with a partly filled block.
  for (int i = 0; i < 1000; ++i) sha256Update(&ctx, chunk.data(), 1000);
  Bytes d(32);
  sha256Final(&ctx, d.data());
  EXPECT_EQ(to_hex(d), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_P(Sha256, EveryLengthMatchesOpenSsl) {
  for (size_t len = 0; len <= 300; ++len) {
    SCOPED_TRACE(len);
    const Bytes m = pattern(len, static_cast<uint32_t>(len));
    const std::string want = to_hex(ossl_sha256(m));
    EXPECT_EQ(to_hex(mhash(m)), want);
    EXPECT_EQ(to_hex(mhash_ecc(m)), want);
  }
}

TEST_P(Sha256, SplitAtEveryOffset) {
  // 55 bytes plus 9 of padding fill exactly one block, 64 push the padding into a block of its
  // own, and 65 leave one byte over.
  for (size_t len : {55u, 64u, 65u, 100u, 200u}) {
    const Bytes m = pattern(len, static_cast<uint32_t>(len) + 7);
    const std::string want = to_hex(ossl_sha256(m));
    for (size_t cut = 0; cut <= len; ++cut) {
      SCOPED_TRACE(testing::Message() << len << " cut at " << cut);
      EXPECT_EQ(to_hex(pieces(m, {cut})), want);
    }
    // Byte by byte.
    sha256_context ctx;
    sha256Init(&ctx);
    // Each block is filled through the buffer alone, never straight from the message.
    for (uint8_t b : m) sha256Update(&ctx, &b, 1);
    Bytes d(32);
    sha256Final(&ctx, d.data());
    EXPECT_EQ(to_hex(d), want);
  }
  const Bytes m = pattern(100, 1);
  EXPECT_EQ(to_hex(pieces(m, {10, 30})), to_hex(ossl_sha256(m)));
}

TEST_P(Sha256, DigestOverItsOwnMessage) {
  // The shortest length is 32 because the digest has to fit in the message buffer.
  for (size_t len : {32u, 64u, 100u}) {
    SCOPED_TRACE(len);
    const Bytes m = pattern(len, 3);
    Bytes buf = m;
    EXPECT_EQ(mhash_sha256(buf.data(), static_cast<uint32_t>(len), buf.data()), 8);
    EXPECT_EQ(to_hex(buf.data(), 32), to_hex(ossl_sha256(m)));
    buf = m;
    EXPECT_EQ(mhash_sha256_ecc(buf.data(), static_cast<uint32_t>(len), buf.data()), 0);
    EXPECT_EQ(to_hex(buf.data(), 32), to_hex(ossl_sha256(m)));
  }
}

// The low half of the bit count carries into the high half, and the padding
// carries both (the count is kept modulo 2^64 of bits).
TEST_P(Sha256, BitCountCarries) {
  sha256_context ctx;
  sha256Init(&ctx);
  // Setting the counter directly stands for 536870911 bytes already hashed. One more byte adds 8
  // bits, which wraps the low half to 0 and carries 1 into the high half. No digest is taken, as
  // the data was never fed.
  ctx.count_lo = 0xfffffff8u;
  const uint8_t b = 'x';
  sha256Update(&ctx, &b, 1);
  EXPECT_EQ(ctx.count_lo, 0u);
  EXPECT_EQ(ctx.count_hi, 1u);
  sha256Update(&ctx, &b, 1);
  EXPECT_EQ(ctx.count_lo, 8u);
  EXPECT_EQ(ctx.count_hi, 1u);
}

TEST_P(Sha256, InitTransformEncodeDecode) {
  sha256_context ctx;
  // The junk fill proves that the zeros and constants checked below were written by sha256Init.
  std::memset(&ctx, 0xee, sizeof(ctx));
  sha256Init(&ctx);
  EXPECT_EQ(ctx.count_lo, 0u);
  EXPECT_EQ(ctx.count_hi, 0u);
  EXPECT_EQ(ctx.buffered, 0u);
  EXPECT_EQ(ctx.H[0], 0x6a09e667u);
  EXPECT_EQ(ctx.H[7], 0x5be0cd19u);
  EXPECT_EQ(ctx.K[0], 0x428a2f98u);
  EXPECT_EQ(ctx.K[63], 0xc67178f2u);

  // The padded one-block message "abc" compressed by hand.
  std::memset(ctx.block, 0, sizeof(ctx.block));
  std::memcpy(ctx.block, "abc\x80", 4);
  // The block ends in the message length in bits, big-endian: 3 bytes are 24 bits, which fits in
  // the last byte. The transform starts from the H values that sha256Init just set.
  ctx.block[63] = 24;
  sha256Transform(&ctx);
  Bytes d(32);
  // The length counts bytes, not words: 32 bytes are the eight words of H.
  sha256Encode(ctx.H, d.data(), 32);
  EXPECT_EQ(to_hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  uint32_t words[3] = {};
  // Words are big-endian, so 01 02 03 04 becomes 0x01020304. The other two begin with a byte above
  // 0x7f, which would go wrong if bytes were sign-extended.
  const Bytes bytes = from_hex("0102030480ffee00deadbeef");
  sha256Decode(bytes.data(), 12, words);
  EXPECT_EQ(words[0], 0x01020304u);
  EXPECT_EQ(words[1], 0x80ffee00u);
  EXPECT_EQ(words[2], 0xdeadbeefu);
  Bytes back(12);
  sha256Encode(words, back.data(), 12);
  EXPECT_EQ(back, bytes);
}

TEST_P(Sha256, MhashLogsItsLengthLine) {
  const Bytes m = pattern(40, 1);
  Bytes d(32);
  LogCapture log(2);
  mhash_sha256(m.data(), 40, d.data());
  mhash_sha256_ecc(m.data(), 40, d.data());
  // Only mhash_sha256 writes a line; the _ecc variant stays silent.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "mhash_sha256:489 +++ length = 40\n");
}

// HMAC and KD-HMAC-SHA256 run on the same compression: keys below, at and
// above the block size, short and multi-block texts.
TEST_P(Sha256, HmacAndKdMatchOpenSsl) {
  for (size_t klen : {0u, 16u, 64u, 65u, 200u}) {
    for (size_t tlen : {0u, 32u, 100u, 300u}) {
      SCOPED_TRACE(testing::Message() << "key " << klen << " text " << tlen);
      // Key and text use different seeds, so swapping the two arguments would change the result.
      const Bytes key = pattern(klen, static_cast<uint32_t>(klen) + 1);
      const Bytes text = pattern(tlen, static_cast<uint32_t>(tlen) + 2);
      Bytes mac(32);
      hmacSHA256(text.data(), static_cast<uint32_t>(tlen), key.data(), static_cast<uint32_t>(klen),
                 mac.data());
      EXPECT_EQ(to_hex(mac), to_hex(ossl_hmac(key, text)));
      Bytes kd(100);
      KD_hmac_sha256(text.data(), static_cast<uint32_t>(tlen), key.data(), static_cast<uint32_t>(klen),
                     kd.data(), 100);
      EXPECT_EQ(to_hex(kd), to_hex(ossl_kd(key, text, 100)));
    }
  }
}
