// SPDX-License-Identifier: BSD-3-Clause
// planted_leak.cc - a deliberate secret-dependent branch and a deliberate
// secret-indexed load, in test code, so that the check beside it can show
// that memcheck reports both in the taint build. A third branch on a value
// declared public must not be reported.
#include <sys/random.h>

#include <cstdint>
#include <cstdio>

#include "base/ct.h"

namespace {

uint8_t g_table[256];

// The branch: taken or not depending on a secret bit.
__attribute__((noinline)) int planted_branch(const uint8_t* secret) {
  if (secret[0] & 1) {
    std::puts("planted branch: odd");
    return 1;
  }
  std::puts("planted branch: even");
  return 0;
}

// The load: its address is a secret byte.
__attribute__((noinline)) int planted_load(const uint8_t* secret) {
  return *static_cast<volatile uint8_t*>(&g_table[secret[1]]);
}

// A secret byte declared public, then branched on: no report.
__attribute__((noinline)) int declassified_branch(const uint8_t* secret) {
  const uint8_t v = quorv::ct::declassify(secret[2]);
  if (v & 1) {
    std::puts("declassified branch: odd");
    return 1;
  }
  std::puts("declassified branch: even");
  return 0;
}

}  // namespace

int main() {
  for (int i = 0; i < 256; ++i) g_table[i] = static_cast<uint8_t>(i * 7);
  uint8_t secret[3] = {};
  if (getrandom(secret, sizeof(secret), 0) != static_cast<ssize_t>(sizeof(secret))) return 2;
  quorv::ct::mark_secret(secret, sizeof(secret));
  int r = planted_branch(secret);
  r += planted_load(secret);
  r += declassified_branch(secret);
  std::printf("done %d\n", r & 1);
  return 0;
}
