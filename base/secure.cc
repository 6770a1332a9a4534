// SPDX-License-Identifier: BSD-3-Clause
// secure.cc - the zero-filling allocator (zel_get_buffer, zel_free_buffer)
// with its test-only failure hook, the wipe and the constant-time
// comparison.
#include "base/secure.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/alloc_faults.h"
#include "base/ct.h"

namespace quorv {

namespace {
void* (*volatile g_memset)(void*, int, size_t) = std::memset;
}

void secure_wipe(void* p, size_t n) {
  if (p && n) g_memset(p, 0, n);
}

bool ct_equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Eight bytes a step (certificates of several hundred bytes are compared
  // on every exchange), then the tail; every byte is read whatever it holds.
  const size_t n = a.size();
  uint64_t diff = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    diff |= x ^ y;
  }
  for (; i < n; ++i) diff |= static_cast<uint64_t>(a[i] ^ b[i]);
  // Turn "any bit set" into 0/1 without a data-dependent branch.
  const uint64_t any = (diff | (0 - diff)) >> 63;
  // The outcome is acted on (a frame accepted or dropped, a key installed
  // or not), so it is public; the bytes compared stay secret.
  return ct::declassify(any == 0);
}

}  // namespace quorv

#ifdef QUORV_HAVE_ALLOC_FAULTS
namespace quorv {
namespace {
struct AllocFaults {
  bool armed = false;
  bool and_later = false;
  uint64_t nth = 0;
  uint64_t calls = 0;
  uint64_t failed = 0;
};
AllocFaults g_faults;
int64_t g_live = 0;

// fail_this_allocation - counts one zel_get_buffer call and says whether
// it is to fail.
bool fail_this_allocation() {
  if (!g_faults.armed) return false;
  const uint64_t n = ++g_faults.calls;
  const bool fail = g_faults.nth != 0 && (n == g_faults.nth || (g_faults.and_later && n > g_faults.nth));
  if (fail) ++g_faults.failed;
  return fail;
}
}  // namespace

void alloc_faults_arm(uint64_t nth, bool and_later) {
  g_faults = AllocFaults{true, and_later, nth, 0, 0};
}
void alloc_faults_disarm() { g_faults.armed = false; }
uint64_t alloc_faults_calls() { return g_faults.calls; }
uint64_t alloc_faults_failed() { return g_faults.failed; }
int64_t alloc_faults_live() { return g_live; }
void alloc_faults_count(int64_t d) { g_live += d; }
}  // namespace quorv
#endif

extern "C" {

void* zel_get_buffer(int size) {
  // A negative size would become a huge unsigned one.
  if (size < 0) return nullptr;
#ifdef QUORV_HAVE_ALLOC_FAULTS
  if (quorv::fail_this_allocation()) return nullptr;
#endif
  const size_t n = static_cast<size_t>(size);
  void* p = std::malloc(n != 0 ? n : 1);
  if (p != nullptr) std::memset(p, 0, n);
#ifdef QUORV_HAVE_ALLOC_FAULTS
  if (p != nullptr) quorv::alloc_faults_count(1);
#endif
  return p;
}

int zel_free_buffer(void* ptr, int size) {
  if (ptr == nullptr) return 0;
#ifdef QUORV_HAVE_ALLOC_FAULTS
  quorv::alloc_faults_count(-1);
#endif
  if (size > 0) quorv::secure_wipe(ptr, static_cast<size_t>(size));
  std::free(ptr);
  return 0;
}

}  // extern "C"
