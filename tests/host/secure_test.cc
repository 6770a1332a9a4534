// SPDX-License-Identifier: BSD-3-Clause
// ct_equal: equal spans, a difference in any one byte (every position of
// the word-sized steps and of the tail, every bit), and unequal lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/secure.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

TEST(CtEqual, EveryPositionAndBitOfADifferenceIsSeen) {
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 517u}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> a = pattern(n);
    std::vector<uint8_t> b = a;
    EXPECT_TRUE(quorv::ct_equal(a, b));
    for (size_t i = 0; i < n; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        b[i] ^= static_cast<uint8_t>(1u << bit);
        EXPECT_FALSE(quorv::ct_equal(a, b)) << "byte " << i << " bit " << bit;
        b[i] ^= static_cast<uint8_t>(1u << bit);
      }
    }
  }
}

TEST(CtEqual, LengthsMustMatch) {
  const std::vector<uint8_t> a = pattern(24);
  EXPECT_FALSE(quorv::ct_equal(std::span(a).first(16), std::span(a).first(17)));
  EXPECT_FALSE(quorv::ct_equal(std::span(a).first(0), std::span(a).first(1)));
  EXPECT_TRUE(quorv::ct_equal(std::span(a).first(0), std::span(a).subspan(3, 0)));
}

}  // namespace
