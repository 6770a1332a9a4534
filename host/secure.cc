#include "host/secure.h"

#include <cstring>

#include "host/ct.h"

namespace quorv {

namespace {
void* (*volatile g_memset)(void*, int, size_t) = std::memset;
}

void secure_wipe(void* p, size_t n) {
  if (p && n) g_memset(p, 0, n);
}

bool ct_equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  // Turn "any bit set" into 0/1 without a data-dependent branch.
  const uint32_t d = diff;
  // The outcome is acted on (a frame accepted or dropped, a key installed
  // or not), so it is public; the bytes compared stay secret.
  return ct::declassify(((d - 1u) >> 31) == 1u);
}

}  // namespace quorv
