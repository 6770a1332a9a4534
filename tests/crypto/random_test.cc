// SPDX-License-Identifier: BSD-3-Clause
// get_random and WIFI_get_rand_byte: exact length, fresh values, one draw
// of the secure source per call, and the whitening of the drawn bytes
// checked against OpenSSL's HMAC.
#include <dlfcn.h>
#include <sys/types.h>

#include "crypto/crypto_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;

namespace {

constexpr uint8_t kGuard = 0xa5;
const Bytes kWhiteningKey(quorv::crypto::kWhiteningKey.begin(), quorv::crypto::kWhiteningKey.end());

// The library's secure source is interposed by this program (the static
// archive's reference binds to the definition below): every draw is
// counted, and while `scripted` holds bytes the draws are served from it
// in order instead of from the platform.
struct SourceLog {
  size_t calls = 0;
  size_t bytes = 0;
  Bytes scripted;
  size_t next = 0;
};
SourceLog g_source;

// Serves a draw from the script; false when no script is set.
bool scripted_draw(void* p, size_t n) {
  ++g_source.calls;
  g_source.bytes += n;
  if (g_source.scripted.empty()) return false;
  auto* out = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) out[i] = g_source.scripted[g_source.next++ % g_source.scripted.size()];
  return true;
}

// Counts the draws of a block of code, optionally serving them from raw.
class SourceSpy {
 public:
  explicit SourceSpy(Bytes raw = {}) {
    g_source = SourceLog{};
    g_source.scripted = std::move(raw);
  }
  ~SourceSpy() { g_source = SourceLog{}; }
  SourceSpy(const SourceSpy&) = delete;
  SourceSpy& operator=(const SourceSpy&) = delete;
  size_t calls() const { return g_source.calls; }
  size_t bytes() const { return g_source.bytes; }
};

}  // namespace

#ifdef QUORV_RANDOM_GETRANDOM
extern "C" ssize_t getrandom(void* p, size_t n, unsigned int flags) {
  if (scripted_draw(p, n)) return static_cast<ssize_t>(n);
  using Fn = ssize_t (*)(void*, size_t, unsigned int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getrandom"));
  return real(p, n, flags);
}
#else
extern "C" void arc4random_buf(void* p, size_t n) noexcept {
  if (scripted_draw(p, n)) return;
  using Fn = void (*)(void*, size_t);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "arc4random_buf"));
  real(p, n);
}
#endif

// Every call draws from the source itself: a challenge is one draw of its
// length, WIFI_get_rand_byte one draw of one byte, a length of 0 no draw.
TEST(Random, EveryCallDrawsFromTheSource) {
  for (int len : {1, 32, 48, 100}) {
    SCOPED_TRACE(len);
    Bytes buf(static_cast<size_t>(len));
    SourceSpy spy;
    get_random(buf.data(), len);
    get_random(buf.data(), len);
    EXPECT_EQ(spy.calls(), 2u);
    EXPECT_EQ(spy.bytes(), 2 * static_cast<size_t>(len));
  }
  SourceSpy spy;
  Bytes buf(4);
  get_random(buf.data(), 0);
  EXPECT_EQ(spy.calls(), 0u);
  (void)WIFI_get_rand_byte();
  EXPECT_EQ(spy.calls(), 1u);
  EXPECT_EQ(spy.bytes(), 1u);
}

// The drawn bytes, in the order drawn, are the text of the whitening: the
// output is the KD-HMAC-SHA256 chain of exactly those bytes under the
// whitening key, for 32 bytes one HMAC of the raw bytes, for 16 its first
// half, for 48 that HMAC followed by 16 bytes of the HMAC of it.
TEST(Random, OutputIsTheWhiteningOfTheDrawnBytes) {
  for (size_t len : {16u, 32u, 48u}) {
    SCOPED_TRACE(len);
    const Bytes raw = pattern(len, static_cast<uint32_t>(len) + 99);
    Bytes buf(len + 8, kGuard);
    {
      SourceSpy spy(raw);
      get_random(buf.data(), static_cast<int>(len));
    }
    const Bytes h1 = ossl_hmac(kWhiteningKey, raw);
    Bytes want(h1.begin(), h1.begin() + static_cast<long>(std::min<size_t>(len, 32)));
    if (len > 32) {
      const Bytes h2 = ossl_hmac(kWhiteningKey, h1);
      want.insert(want.end(), h2.begin(), h2.begin() + static_cast<long>(len - 32));
    }
    EXPECT_EQ(to_hex(buf.data(), len), to_hex(want));
    EXPECT_EQ(Bytes(buf.end() - 8, buf.end()), Bytes(8, kGuard));
  }
  // WIFI_get_rand_byte hands out the drawn byte itself.
  SourceSpy spy(Bytes{0x00, 0xff, 0x5a});
  EXPECT_EQ(WIFI_get_rand_byte(), 0x00);
  EXPECT_EQ(WIFI_get_rand_byte(), 0xff);
  EXPECT_EQ(WIFI_get_rand_byte(), 0x5a);
}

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
