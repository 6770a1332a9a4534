// SPDX-License-Identifier: BSD-3-Clause
// random.cc - the station's challenges (GB 15629.11: the ASUE challenges of
// the unicast key negotiation and of the access authentication request).
//
// Raw bytes come from the platform's secure random source; they are then
// whitened with KD-HMAC-SHA256 under the fixed public key kWhiteningKey
// (crypto_internal.h), so what leaves the station is always the output of
// that derivation and never the generator's raw output.
//
// Where the source is a system call on every use (glibc's arc4random_buf
// and getrandom on Linux), the raw bytes are drawn kRandomPoolLen at a
// time into a pool and handed out in order, each byte once, wiped as it
// leaves, the way bionic's and the BSDs' arc4random keep their state in
// user space. The pool lives in a page of its own that the kernel zeroes
// in a forked child (MADV_WIPEONFORK), so parent and child never hand out
// the same bytes, and that is left out of core dumps (MADV_DONTDUMP). A
// kernel without MADV_WIPEONFORK (before Linux 4.14) gets no pool: every
// draw is then a call of the source, as on the other platforms.
#include <stdlib.h>

#include <atomic>
#include <cstring>

#include "crypto/crypto_internal.h"
#include "base/ct.h"
#include "base/secure.h"

#ifdef QUORV_RANDOM_GETRANDOM
#include <errno.h>
#include <sys/random.h>
#endif
#ifdef QUORV_RANDOM_POOL
#include <sys/mman.h>
#include <unistd.h>

#include <new>
// The same values on every Linux architecture; older C library headers
// may lack the names.
#ifndef MADV_DONTDUMP
#define MADV_DONTDUMP 16
#endif
#ifndef MADV_WIPEONFORK
#define MADV_WIPEONFORK 18
#endif
#endif

namespace quorv::crypto {
namespace {

// secure_random - n bytes from the platform's secure random source:
// arc4random_buf (Android's bionic, the BSDs, glibc from 2.36 on), else the
// getrandom system call. A source that cannot deliver ends the process:
// handing out a predictable challenge would be worse. Nothing is drawn
// for n == 0 (p may then be null).
void secure_random(uint8_t* p, size_t n) {
  if (n == 0) return;
#ifdef QUORV_RANDOM_GETRANDOM
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
#else
  arc4random_buf(p, n);
#endif
}

#ifdef QUORV_RANDOM_POOL

// The pool page. All zero is the state of a fresh page and of a forked
// child's copy: unlocked and empty.
struct Pool {
  std::atomic<uint32_t> busy;  // 0 free, 1 held
  uint32_t left;               // bytes not yet handed out, at the end of `bytes`
  uint8_t bytes[kRandomPoolLen];
};
static_assert(sizeof(Pool) <= 4096, "the pool fits the smallest page");

// 0 not tried yet, 1 being set up, 2 ready, 3 unavailable.
std::atomic<int> g_pool_state{0};
Pool* g_pool = nullptr;

size_t page_len() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 && static_cast<size_t>(page) >= sizeof(Pool) ? static_cast<size_t>(page) : 4096;
}

// pool - the pool page, mapped on first use; null where the kernel cannot
// wipe it on fork.
Pool* pool() {
  int state = g_pool_state.load(std::memory_order_acquire);
  if (state == 2) return g_pool;
  if (state == 3) return nullptr;
  int expected = 0;
  if (g_pool_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    const size_t len = page_len();
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED && madvise(p, len, MADV_WIPEONFORK) != 0) {
      munmap(p, len);
      p = MAP_FAILED;
    }
    if (p != MAP_FAILED) {
      (void)madvise(p, len, MADV_DONTDUMP);  // best effort
      g_pool = new (p) Pool{};
    }
    g_pool_state.store(p != MAP_FAILED ? 2 : 3, std::memory_order_release);
    return g_pool;
  }
  // Another thread is mapping it.
  while ((state = g_pool_state.load(std::memory_order_acquire)) == 1) {
  }
  return state == 2 ? g_pool : nullptr;
}

class PoolLock {
 public:
  explicit PoolLock(Pool& p) : p_(p) {
    uint32_t free = 0;
    while (!p_.busy.compare_exchange_weak(free, 1, std::memory_order_acquire)) free = 0;
  }
  ~PoolLock() { p_.busy.store(0, std::memory_order_release); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  Pool& p_;
};

// from_pool - n bytes from the pool in the order the source gave them,
// refilling it with one draw whenever it runs empty.
void from_pool(Pool& pool, uint8_t* out, size_t n) {
  const PoolLock lock(pool);
  while (n > 0) {
    if (pool.left == 0) {
      secure_random(pool.bytes, kRandomPoolLen);
      pool.left = kRandomPoolLen;
    }
    uint8_t* at = pool.bytes + (kRandomPoolLen - pool.left);
    const size_t m = n < pool.left ? n : pool.left;
    std::memcpy(out, at, m);
    secure_wipe(at, m);
    pool.left -= static_cast<uint32_t>(m);
    out += m;
    n -= m;
  }
}

// The page is wiped and unmapped when the library is unloaded.
[[gnu::destructor]] void pool_unmap() {
  if (g_pool_state.load(std::memory_order_acquire) != 2) return;
  secure_wipe(g_pool->bytes, kRandomPoolLen);
  munmap(g_pool, page_len());
  g_pool = nullptr;
  g_pool_state.store(3, std::memory_order_release);
}

#endif  // QUORV_RANDOM_POOL

}  // namespace

size_t random_pool_len() {
#ifdef QUORV_RANDOM_POOL
  return pool() != nullptr ? kRandomPoolLen : 0;
#else
  return 0;
#endif
}

void random_pool_forget() {
#ifdef QUORV_RANDOM_POOL
  if (g_pool_state.load(std::memory_order_acquire) != 2) return;
  const PoolLock lock(*g_pool);
  secure_wipe(g_pool->bytes, kRandomPoolLen);
  g_pool->left = 0;
#endif
}

void random_bytes(MutBytes buf) {
#ifdef QUORV_RANDOM_POOL
  if (Pool* p = buf.empty() ? nullptr : pool()) {
    from_pool(*p, buf.data(), buf.size());
  } else {
    secure_random(buf.data(), buf.size());
  }
#else
  secure_random(buf.data(), buf.size());
#endif
  // The raw bytes are secret: private keys, nonces and challenges before
  // their whitening (taint build).
  ct::mark_secret(buf.data(), buf.size());
}

namespace {

uint8_t rand_byte() {
  uint8_t b = 0;
  random_bytes(MutBytes(&b, 1));
  return b;
}

}  // namespace

// Every byte of the source is uniform and independent of the others, so
// one draw of n bytes has the distribution of n draws of one byte each.
void random_fill_raw(MutBytes buf) { random_bytes(buf); }

void whiten_random(MutBytes buf) {
  kd_hmac_sha256_traced(Bytes(kWhiteningKey), buf, buf);
}

void random_challenge(MutBytes buf) {
  random_fill_raw(buf);
  whiten_random(buf);
  // The whitened bytes are a challenge, sent in the clear.
  ct::mark_public(buf.data(), buf.size());
}

}  // namespace quorv::crypto

// ---- exported shims (see crypto/quorv_crypto.h) ----

extern "C" {

// WIFI_get_rand_byte - one random byte (0 to 255) from the secure source.
QUORV_API int WIFI_get_rand_byte(void) { return quorv::crypto::rand_byte(); }

// get_random - len whitened random bytes into buf. A length of 0 writes
// nothing; a negative length or a null buffer with a positive length does
// nothing at all.
QUORV_API void get_random(u8* buf, int len) {
  if (len < 0 || (!buf && len > 0)) return;
  quorv::crypto::random_challenge(quorv::MutBytes(buf, static_cast<size_t>(len)));
}

}  // extern "C"
