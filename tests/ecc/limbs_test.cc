// SPDX-License-Identifier: BSD-3-Clause
// limbs_test.cc - the 64-bit limb primitives (sum with carry, difference
// with borrow, the full 64x64-bit product, the product with two addends)
// against OpenSSL's BN_add, BN_sub and BN_mul, on the carry and column boundaries and on random limbs. The
// same test runs on every target and in the build without 128-bit
// integers, so it checks whichever bodies the build selected.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/limbs.h"

namespace {

using namespace quorv::ecc::limbs;

// Returns hi * 2^64 + lo as a new BIGNUM that the caller must free. Passing hi = 1 gives 2^64 +
// lo, which the subtraction test relies on.
BIGNUM* FromLimbs(uint64_t hi, uint64_t lo) {
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 8; ++i) {
    // BN_bin2bn reads big-endian, so the top byte of hi (shift 56 at i = 0) goes to b[0] and the
    // low limb fills b[8] to b[15].
    b[i] = static_cast<uint8_t>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<uint8_t>(lo >> (56 - 8 * i));
  }
  return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr);
}

// The value of x (0 <= x < 2^128) as (hi, lo).
void ToLimbs(const BIGNUM* x, uint64_t& hi, uint64_t& lo) {
  std::array<uint8_t, 16> b{};
  // Padding to 16 bytes keeps each limb at a fixed offset even for small values; a number of more
  // than 128 bits makes the call return -1. ASSERT_EQ needs a void function, hence the reference
  // outputs.
  ASSERT_EQ(BN_bn2binpad(x, b.data(), static_cast<int>(b.size())), 16);
  hi = lo = 0;
  for (int i = 0; i < 8; ++i) {
    hi = (hi << 8) | b[i];
    lo = (lo << 8) | b[8 + i];
  }
}

// Twelve values around 2^32, 2^63 and 2^64, where half-limb columns and carries turn over, plus 40
// random ones: 52 operands, so 2704 ordered pairs in each test.
std::vector<uint64_t> Operands() {
  std::vector<uint64_t> v = {0,
                             1,
                             2,
                             0xFFFFFFFFu,
                             0x100000000u,
                             0x1FFFFFFFFu,
                             0x7FFFFFFFFFFFFFFFu,
                             0x8000000000000000u,
                             0x80000000FFFFFFFFu,
                             0xFFFFFFFF00000000u,
                             0xFFFFFFFFFFFFFFFEu,
                             0xFFFFFFFFFFFFFFFFu};
  // The standard fixes the output of mt19937_64 for a given seed, so every target tests the same
  // operands.
  std::mt19937_64 rng(20111110);
  for (int i = 0; i < 40; ++i) v.push_back(rng());
  return v;
}

class LimbsTest : public testing::Test {
 protected:
  void SetUp() override { ctx_ = BN_CTX_new(); }
  void TearDown() override { BN_CTX_free(ctx_); }
  // Scratch space for BN_mul; the sum and difference tests do not need it.
  BN_CTX* ctx_ = nullptr;
  const std::vector<uint64_t> ops_ = Operands();
};

TEST_F(LimbsTest, AddCMatchesOpenSSL) {
  for (uint64_t a : ops_) {
    for (uint64_t b : ops_) {
      for (uint8_t c = 0; c <= 1; ++c) {
        SCOPED_TRACE(testing::Message() << std::hex << a << " + " << b << " + " << int{c});
        BIGNUM* want = FromLimbs(0, a);
        BIGNUM* bb = FromLimbs(0, b);
        BN_add(want, want, bb);
        BN_add_word(want, c);
        uint64_t hi, lo, r = 0;
        ToLimbs(want, hi, lo);
        // The return value is the carry out and r the low limb. With a and b both 2^64 - 1 and c =
        // 1 the sum is 2^65 - 1: carry 1, r all ones.
        EXPECT_EQ(AddC(c, a, b, r), hi);
        EXPECT_EQ(r, lo);
        BN_free(want);
        BN_free(bb);
      }
    }
  }
}

TEST_F(LimbsTest, SubBMatchesOpenSSL) {
  for (uint64_t a : ops_) {
    for (uint64_t b : ops_) {
      for (uint8_t c = 0; c <= 1; ++c) {
        SCOPED_TRACE(testing::Message() << std::hex << a << " - " << b << " - " << int{c});
        // 2^64 + a - b - c: the borrow is 1 exactly when this is below 2^64.
        BIGNUM* want = FromLimbs(1, a);
        BIGNUM* bb = FromLimbs(0, b);
        BN_sub(want, want, bb);
        // The added 2^64 keeps the result from going negative, which matters because BN_bn2binpad
        // drops the sign. The smallest case, a = 0, b = 2^64 - 1, c = 1, gives exactly 0.
        BN_sub_word(want, c);
        uint64_t hi, lo, r = 0;
        ToLimbs(want, hi, lo);
        // For 0 - 1 - 0 the shifted value is 2^64 - 1, so hi = 0 and the borrow is 1; for a = b
        // and c = 0 it is 2^64, so hi = 1 and the borrow is 0.
        EXPECT_EQ(SubB(c, a, b, r), 1 - hi);
        EXPECT_EQ(r, lo);
        BN_free(want);
        BN_free(bb);
      }
    }
  }
}

TEST_F(LimbsTest, Mul64MatchesOpenSSL) {
  for (uint64_t a : ops_) {
    for (uint64_t b : ops_) {
      SCOPED_TRACE(testing::Message() << std::hex << a << " * " << b);
      BIGNUM* want = FromLimbs(0, a);
      BIGNUM* bb = FromLimbs(0, b);
      BN_mul(want, want, bb, ctx_);
      uint64_t hi, lo, rlo = 0, rhi = 0;
      ToLimbs(want, hi, lo);
      // The low limb comes first in the outputs. The largest product, (2^64 - 1)^2 = 2^128 - 2^65
      // + 1, has high limb 2^64 - 2 and low limb 1.
      Mul64(a, b, rlo, rhi);
      EXPECT_EQ(rhi, hi);
      EXPECT_EQ(rlo, lo);
      BN_free(want);
      BN_free(bb);
    }
  }
}

TEST_F(LimbsTest, MulAdd2MatchesOpenSSL) {
  // Two addends are the most that always fit: (2^64 - 1)^2 + 2(2^64 - 1) = 2^128 - 1, which leaves
  // both limbs all ones.
  const uint64_t addends[] = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0x8000000000000001u};
  for (uint64_t a : ops_) {
    for (uint64_t b : ops_) {
      for (uint64_t c : addends) {
        for (uint64_t d : addends) {
          SCOPED_TRACE(testing::Message() << std::hex << a << " * " << b << " + " << c << " + " << d);
          BIGNUM* want = FromLimbs(0, a);
          BIGNUM* x = FromLimbs(0, b);
          BN_mul(want, want, x, ctx_);
          // x holds b, c and d in turn, so each number is freed before the pointer is reused.
          BN_free(x);
          x = FromLimbs(0, c);
          BN_add(want, want, x);
          BN_free(x);
          x = FromLimbs(0, d);
          BN_add(want, want, x);
          BN_free(x);
          uint64_t hi, lo, rlo = 0, rhi = 0;
          ToLimbs(want, hi, lo);
          MulAdd2(a, b, c, d, rlo, rhi);
          EXPECT_EQ(rhi, hi);
          EXPECT_EQ(rlo, lo);
          BN_free(want);
        }
      }
    }
  }
}

}  // namespace
