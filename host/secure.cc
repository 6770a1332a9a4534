// SPDX-License-Identifier: BSD-3-Clause
#include "host/secure.h"

#include <cstring>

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
