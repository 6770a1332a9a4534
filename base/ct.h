// SPDX-License-Identifier: BSD-3-Clause
// ct.h - the constant-time vocabulary and the secret-taint marks.
//
// A mask is a full word that is either all ones (true) or all zeros
// (false). Masks are made only by the functions below, from 0/1 bits or by
// comparisons written in plain unsigned arithmetic, and each result passes
// a value barrier so that the compiler cannot prove its value and turn a
// select back into a branch. Nothing here branches on, or indexes memory
// by, its arguments: the running time depends on the sizes alone.
//
// mark_secret / mark_public are the secret-taint marks of the valgrind
// test (build option QUORV_CT_TAINT). mark_secret tells memcheck that the
// bytes are undefined, so any branch or address that depends on them is
// reported; mark_public makes them defined again where a value becomes
// public by design (a public key, a signature, a MIC, a ciphertext, a key
// handed to the driver). In every other build both compile to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(QUORV_CT_TAINT)
#include <valgrind/memcheck.h>
#endif

namespace quorv::ct {

// value_barrier - returns x unchanged, opaque to the optimiser.
inline uint32_t value_barrier(uint32_t x) {
  __asm__("" : "+r"(x));
  return x;
}
inline uint64_t value_barrier(uint64_t x) {
#if UINTPTR_MAX == UINT64_MAX
  __asm__("" : "+r"(x));
  return x;
#else
  uint32_t lo = static_cast<uint32_t>(x), hi = static_cast<uint32_t>(x >> 32);
  __asm__("" : "+r"(lo), "+r"(hi));
  return (uint64_t{hi} << 32) | lo;
#endif
}

// mask_from_bit - all ones when the lowest bit of b is 1, else zero.
inline uint64_t mask_from_bit(uint64_t b) { return value_barrier(0 - (b & 1u)); }
// is_zero - all ones when x == 0.
inline uint64_t is_zero(uint64_t x) { return mask_from_bit((~x & (x - 1)) >> 63); }
// eq - all ones when a == b.
inline uint64_t eq(uint64_t a, uint64_t b) { return is_zero(a ^ b); }
// lt - all ones when a < b (unsigned).
inline uint64_t lt(uint64_t a, uint64_t b) {
  return mask_from_bit((a ^ ((a ^ b) | ((a - b) ^ b))) >> 63);
}
// select - a where m is all ones, b where it is zero.
inline uint64_t select(uint64_t m, uint64_t a, uint64_t b) { return (a & m) | (b & ~m); }

// cmov - copies n bytes of src over dst where m is all ones; with m zero,
// dst is read and written back unchanged (the same accesses either way).
inline void cmov(void* dst, const void* src, size_t n, uint64_t m) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const auto m8 = static_cast<uint8_t>(m);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] ^ (m8 & (d[i] ^ s[i])));
}

// mark_secret - the n bytes at p hold a secret (taint build only).
inline void mark_secret([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#if defined(QUORV_CT_TAINT)
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
}
// mark_public - the n bytes at p are public from here on (taint build only).
inline void mark_public([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#if defined(QUORV_CT_TAINT)
  VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
}

// declassify - v itself, public from here on (taint build only): for a
// value computed from secrets that is public by design, such as the
// outcome of a comparison or a length. The caller says why it is public.
template <typename T>
inline T declassify(T v) {
  mark_public(&v, sizeof(v));
  return v;
}

}  // namespace quorv::ct
