// SPDX-License-Identifier: BSD-3-Clause
// abi_layout_test.cc - a host written in C and the library written in C++
// must lay out the shared records alike: the C compiler's offsets and sizes
// (abi_layout_c.c) against the C++ compiler's, member by member. Including
// abi_layout.h also asserts both against the table of the ABI.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "abi_layout.h"

extern "C" const size_t quorv_abi_c_layout[];
extern "C" const size_t quorv_abi_c_count;

namespace {

struct Entry {
  const char* what;
  size_t cxx;
};

#define QUORV_CXX_OFF(r, m, lp64, ilp32) {"offsetof(" #r ", " #m ")", offsetof(r, m)},
#define QUORV_CXX_SIZE(r, lp64, ilp32) {"sizeof(" #r ")", sizeof(r)},
constexpr Entry kCxxLayout[] = {{"sizeof(void *)", sizeof(void*)},
                                {"sizeof(size_t)", sizeof(size_t)},
                                QUORV_ABI_LAYOUT(QUORV_CXX_OFF, QUORV_CXX_SIZE)};

TEST(AbiLayout, CAndCxxCompilersAgree) {
  ASSERT_EQ(quorv_abi_c_count, std::size(kCxxLayout));
  for (size_t i = 0; i < std::size(kCxxLayout); ++i) {
    EXPECT_EQ(quorv_abi_c_layout[i], kCxxLayout[i].cxx) << kCxxLayout[i].what;
  }
}

TEST(AbiLayout, TableOfThisAbiAsserted) {
#ifndef QUORV_ABI_EXPECTED
  GTEST_SKIP() << "abi_layout.h has no table for this ABI; only the two compilers are compared";
#endif
}

}  // namespace
