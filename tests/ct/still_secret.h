// SPDX-License-Identifier: BSD-3-Clause
// still_secret.h - whether bytes the library keeps are still marked secret
// (undefined for memcheck) in the taint build, read without a memcheck
// report. Outside valgrind, and in other builds, there is nothing to read:
// true.
#pragma once

#include <cstddef>
#include <vector>

#if defined(QUORV_CT_TAINT)
#include <valgrind/memcheck.h>
#endif

namespace quorv::test {

inline bool still_secret([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#if defined(QUORV_CT_TAINT)
  std::vector<unsigned char> vbits(n);
  const unsigned r = VALGRIND_GET_VBITS(p, vbits.data(), n);
  if (r == 0) return true;  // not running under valgrind
  if (r != 1) return false;
  for (unsigned char v : vbits) {
    if (v != 0xff) return false;
  }
#endif
  return true;
}

}  // namespace quorv::test
