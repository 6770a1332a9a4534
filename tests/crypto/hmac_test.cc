// SPDX-License-Identifier: BSD-3-Clause
// HMAC-SHA256 against RFC 4231 and against OpenSSL's HMAC, through the
// exported functions and the internal key context.
#include "crypto/crypto_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

// Runs each HMAC entry point on the same inputs and compares the results as hex strings, so a
// mismatch prints both digests. The wanted value comes from the vector table or from ossl_hmac,
// which shares no code with the library. Where bounds matter, the output buffer is larger than the
// request and pre-filled with the guard byte, so a write past the requested length shows up as a
// changed tail. The last test also swaps the library's global log context through LogCapture for
// its own scope.
constexpr uint8_t kGuard = 0xa5;

struct Rfc4231Case {
  const char* name;
  Bytes key;
  Bytes data;
  const char* mac;  // 64 hex digits, or 32 for the truncated case 5
};

const std::vector<Rfc4231Case>& rfc4231() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<Rfc4231Case> cases = {
      {"case 1", Bytes(20, 0x0b), text_bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", text_bytes("Jefe"), text_bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", Bytes(20, 0xaa), Bytes(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 5", Bytes(20, 0x0c), text_bytes("Test With Truncation"),
       "a3b6167473100ee06e0c796c2955552b"},
      {"case 6", Bytes(131, 0xaa), text_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7", Bytes(131, 0xaa),
       text_bytes("This is a test using a larger than block-size key and a larger than block-size "
                  "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  return cases;
}

uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

}  // namespace

TEST(Hmac, Rfc4231) {
  for (const auto& c : rfc4231()) {
    SCOPED_TRACE(c.name);
    // Two hex digits make one byte: 64 digits ask for 32 bytes, and the 32 digits of case 5 ask
    // for 16.
    const uint32_t want_len = u32(std::string(c.mac).size() / 2);
    // wapi_hmac_sha256 keeps the first out_len bytes (16 for case 5).
    Bytes out(want_len + 4, kGuard);
    EXPECT_EQ(wapi_hmac_sha256(c.data.data(), u32(c.data.size()), c.key.data(), u32(c.key.size()),
                               out.data(), want_len),
              static_cast<int>(want_len));
    EXPECT_EQ(to_hex(out.data(), want_len), c.mac);
    EXPECT_EQ(Bytes(out.begin() + want_len, out.end()), Bytes(4, kGuard));

    // hmacSHA256 takes no output length and writes the whole MAC, so the buffer is 32 bytes even
    // for case 5, where only the first 16 are compared.
    Bytes full(32);
    hmacSHA256(c.data.data(), u32(c.data.size()), c.key.data(), u32(c.key.size()), full.data());
    EXPECT_EQ(to_hex(full.data(), want_len), c.mac);

    Bytes ecc(32, kGuard);
    EXPECT_EQ(hmac_sha256_ecc(c.data.data(), u32(c.data.size()), c.key.data(),
                              static_cast<int>(c.key.size()), ecc.data(), want_len),
              0);
    EXPECT_EQ(to_hex(ecc.data(), want_len), c.mac);
    // Case 5 leaves 16 guard bytes to check; for a full 32-byte MAC both sides are empty.
    EXPECT_EQ(Bytes(ecc.begin() + want_len, ecc.end()), Bytes(32 - want_len, kGuard));
  }
}

// Key lengths around the block size (64 used directly, 65 hashed first) and
// the empty key, against OpenSSL.
TEST(Hmac, KeyLengthsMatchOpenSsl) {
  const Bytes text = pattern(77, 5);
  for (size_t klen = 0; klen <= 130; ++klen) {
    SCOPED_TRACE(klen);
    const Bytes key = pattern(klen, u32(klen) + 1);
    const std::string want = to_hex(ossl_hmac(key, text));
    Bytes mac(32);
    hmacSHA256(text.data(), u32(text.size()), key.data(), u32(klen), mac.data());
    EXPECT_EQ(to_hex(mac), want);
    EXPECT_EQ(hmac_sha256_ecc(text.data(), u32(text.size()), key.data(), static_cast<int>(klen),
                              mac.data(), 32),
              0);
    EXPECT_EQ(to_hex(mac), want);
    quorv::crypto::HmacSha256Key k(key);
    // The MAC parameter is a span of fixed extent 32, which a vector does not convert to
    // implicitly, hence the pointer and count.
    k.mac(text, std::span<uint8_t, 32>(mac.data(), 32));
    EXPECT_EQ(to_hex(mac), want);
  }
}

TEST(Hmac, EccKeyLengthZeroOrNegativeIsTheEmptyKey) {
  const Bytes text = text_bytes("message");
  const std::string want = to_hex(ossl_hmac({}, text));
  // The key holds real non-zero bytes, so reading any of them would give a MAC other than that of
  // the empty key.
  const Bytes key(16, 0x11);
  // Converted to unsigned, -1 would become a length of 4294967295, and INT32_MIN cannot be negated
  // in an int.
  for (int klen : {0, -1, -64, INT32_MIN}) {
    SCOPED_TRACE(klen);
    Bytes mac(32);
    EXPECT_EQ(hmac_sha256_ecc(text.data(), u32(text.size()), key.data(), klen, mac.data(), 32), 0);
    EXPECT_EQ(to_hex(mac), want);
  }
  Bytes mac(32);
  hmacSHA256(text.data(), u32(text.size()), nullptr, 0, mac.data());
  EXPECT_EQ(to_hex(mac), want);
}

TEST(Hmac, RefusalsWriteNothing) {
  const Bytes text(10, 1), key(10, 2);
  // All four refused calls share this buffer and are checked together, which has to happen before
  // the accepted call below fills its first 32 bytes.
  Bytes out(40, kGuard);
  // More than the MAC has.
  EXPECT_EQ(hmac_sha256_ecc(text.data(), 10, key.data(), 10, out.data(), 33), 1);
  // A missing text or key with a non-zero length.
  EXPECT_EQ(hmac_sha256_ecc(nullptr, 10, key.data(), 10, out.data(), 32), 1);
  // 65 is one byte above the block size, where the key would be hashed first; the next call has a
  // key short enough to be used directly.
  EXPECT_EQ(hmac_sha256_ecc(text.data(), 10, nullptr, 65, out.data(), 32), 1);
  EXPECT_EQ(hmac_sha256_ecc(text.data(), 10, nullptr, 10, out.data(), 32), 1);
  EXPECT_EQ(out, Bytes(40, kGuard));

  // wapi_hmac_sha256 serves an out_len above 32 with the whole MAC and says so.
  EXPECT_EQ(wapi_hmac_sha256(text.data(), 10, key.data(), 10, out.data(), 40), 32);
  EXPECT_EQ(to_hex(out.data(), 32), to_hex(ossl_hmac(key, text)));
  EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(8, kGuard));
}

TEST(Hmac, MacOverItsOwnText) {
  const Bytes text = pattern(50, 9), key = pattern(20, 10);
  // The input is also the output here, so text keeps the original for the oracle and for the
  // untouched tail.
  Bytes buf = text;
  hmacSHA256(buf.data(), u32(buf.size()), key.data(), u32(key.size()), buf.data());
  EXPECT_EQ(to_hex(buf.data(), 32), to_hex(ossl_hmac(key, text)));
  buf = text;
  EXPECT_EQ(wapi_hmac_sha256(buf.data(), u32(buf.size()), key.data(), u32(key.size()), buf.data(), 20),
            20);
  EXPECT_EQ(to_hex(buf.data(), 20), to_hex(ossl_hmac(key, text)).substr(0, 40));
  // Bytes 20 to 49 must still be message text: a full 32-byte MAC written in place would have
  // destroyed bytes 20 to 31.
  EXPECT_EQ(Bytes(buf.begin() + 20, buf.end()), Bytes(text.begin() + 20, text.end()));
}

TEST(Hmac, StreamedTextSplitAtEveryOffset) {
  const Bytes text = pattern(150, 11), key = pattern(32, 12);
  const std::string want = to_hex(ossl_hmac(key, text));
  // One const key context serves all 151 splits, so a stream that altered it would spoil the MACs
  // after the first.
  const quorv::crypto::HmacSha256Key k(key);
  // Cuts at 0 and 150 make one of the two updates empty.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    quorv::crypto::HmacSha256 h(k);
    h.update(quorv::Bytes(text).first(cut));
    h.update(quorv::Bytes(text).subspan(cut));
    Bytes mac(32);
    h.finish(std::span<uint8_t, 32>(mac.data(), 32));
    EXPECT_EQ(to_hex(mac), want);
  }
}

TEST(Hmac, WapiHmacLogsItsLine) {
  const Bytes text(10, 1), key(16, 2);
  Bytes out(32);
  LogCapture log(2);
  wapi_hmac_sha256(text.data(), 10, key.data(), 16, out.data(), 20);
  hmacSHA256(text.data(), 10, key.data(), 16, out.data());
  hmac_sha256_ecc(text.data(), 10, key.data(), 16, out.data(), 32);
  // Three calls leave one line, because hmacSHA256 and hmac_sha256_ecc log nothing; its digest_len
  // is the requested 20, not the MAC's 32.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "wapi_hmac_sha256:475 +++ text_len = 10, key_len = 16, digest_len = 20\n");
}
