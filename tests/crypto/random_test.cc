// SPDX-License-Identifier: BSD-3-Clause
// get_random: exact length, fresh values, the whitening step checked
// against OpenSSL's HMAC through the white-box seam whiten_random, and the
// draws from the secure source counted.
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
  // Scripted bytes left in the pool never reach a later draw.
  ~SourceSpy() {
    g_source = SourceLog{};
    quorv::crypto::random_pool_forget();
  }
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

// Where every use of the source is a system call, the raw bytes come
// through a pool refilled kRandomPoolLen bytes at a time; elsewhere a
// challenge is one draw of its length and WIFI_get_rand_byte one draw of
// one byte.
size_t pool_len() { return quorv::crypto::random_pool_len(); }

TEST(Random, DrawsOfTheSource) {
  if (pool_len() == 0) {
    for (int len : {1, 32, 48, 100}) {
      SCOPED_TRACE(len);
      Bytes buf(static_cast<size_t>(len));
      SourceSpy spy;
      get_random(buf.data(), len);
      EXPECT_EQ(spy.calls(), 1u);
      EXPECT_EQ(spy.bytes(), static_cast<size_t>(len));
    }
    SourceSpy spy;
    Bytes buf(4);
    get_random(buf.data(), 0);
    EXPECT_EQ(spy.calls(), 0u);
    (void)WIFI_get_rand_byte();
    EXPECT_EQ(spy.calls(), 1u);
    EXPECT_EQ(spy.bytes(), 1u);
    return;
  }
  ASSERT_EQ(pool_len(), quorv::crypto::kRandomPoolLen);
  quorv::crypto::random_pool_forget();
  SourceSpy spy;
  Bytes buf(100);
  get_random(buf.data(), 0);
  EXPECT_EQ(spy.calls(), 0u);
  // The first challenge fills the pool; the pool serves the next ones.
  const size_t per_fill = pool_len() / 32;
  for (size_t i = 0; i < per_fill; ++i) get_random(buf.data(), 32);
  EXPECT_EQ(spy.calls(), 1u);
  EXPECT_EQ(spy.bytes(), pool_len());
  (void)WIFI_get_rand_byte();
  EXPECT_EQ(spy.calls(), 2u);
  // A request longer than what is left takes the rest and a new fill.
  get_random(buf.data(), 100);
  for (size_t i = 0; i < pool_len() / 100; ++i) get_random(buf.data(), 100);
  EXPECT_EQ(spy.calls(), 3u);
  EXPECT_EQ(spy.bytes(), 3 * pool_len());
}

// The pool hands out the source's bytes in the order drawn, each once,
// across its refills, and wipes what it has handed out.
TEST(Random, PoolServesEachDrawnByteOnceInOrder) {
  if (pool_len() == 0) GTEST_SKIP() << "every draw calls the source here";
  Bytes stream(3 * pool_len() + 7);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 131 + i / 256);
  quorv::crypto::random_pool_forget();
  SourceSpy spy(stream);
  Bytes got;
  for (size_t len : {1u, 31u, 480u, 1u, 100u, 511u, 200u, 212u}) {
    Bytes part(len);
    quorv::crypto::random_fill_raw(quorv::MutBytes(part.data(), len));
    got.insert(got.end(), part.begin(), part.end());
  }
  ASSERT_EQ(got.size(), 1536u);
  EXPECT_EQ(to_hex(got), to_hex(Bytes(stream.begin(), stream.begin() + 1536)));
  EXPECT_EQ(spy.calls(), 3u);
}

// A forked child never hands out what the parent hands out next: the
// pool's page is zeroed in the child and refilled there from the source.
TEST(Random, ForkedChildDrawsOtherBytes) {
  const char* emulator = std::getenv("QUORV_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') {
    GTEST_SKIP() << "a forked child hangs under the user-mode emulator " << emulator;
  }
  Bytes warm(16);
  get_random(warm.data(), 16);  // the pool now holds bytes not yet handed out
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uint8_t child[64];
    quorv::crypto::random_fill_raw(quorv::MutBytes(child, sizeof child));
    const bool ok = write(fds[1], child, sizeof child) == static_cast<ssize_t>(sizeof child);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  Bytes parent(64), child(64);
  quorv::crypto::random_fill_raw(quorv::MutBytes(parent.data(), parent.size()));
  size_t got = 0;
  while (got < child.size()) {
    const ssize_t n = read(fds[0], child.data() + got, child.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, child.size());
  EXPECT_NE(to_hex(parent), to_hex(child));
}

// wapi_lib_exit leaves nothing drawn ahead in the pool: the next draw
// calls the source again.
TEST(Random, LibraryExitEmptiesThePool) {
  if (pool_len() == 0) GTEST_SKIP() << "every draw calls the source here";
  Bytes buf(32);
  get_random(buf.data(), 32);
  wapi_lib_exit();  // no context: only the process-wide state is released
  SourceSpy spy;
  get_random(buf.data(), 32);
  EXPECT_EQ(spy.calls(), 1u);
}

// The drawn bytes, in the order drawn, are the text of the whitening: the
// output is the KD-HMAC-SHA256 chain of exactly those bytes.
TEST(Random, OutputIsTheWhiteningOfTheDrawnBytes) {
  for (size_t len : {16u, 32u, 48u}) {
    SCOPED_TRACE(len);
    const Bytes raw = pattern(len, static_cast<uint32_t>(len) + 99);
    Bytes buf(len + 8, kGuard);
    quorv::crypto::random_pool_forget();  // the next draw is the script's first byte
    {
      SourceSpy spy(raw);
      get_random(buf.data(), static_cast<int>(len));
    }
    EXPECT_EQ(to_hex(buf.data(), len), to_hex(ossl_kd(kWhiteningKey, raw, len)));
    EXPECT_EQ(Bytes(buf.end() - 8, buf.end()), Bytes(8, kGuard));
  }
  // WIFI_get_rand_byte hands out the drawn byte itself.
  quorv::crypto::random_pool_forget();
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
