// SPDX-License-Identifier: BSD-3-Clause
// secure.h - wiping, secret buffers and constant-time comparison.
//
// Secret<N> is a fixed array that wipes itself on destruction; it does not
// convert to a plain span, so it cannot be handed to the plain hex dump by
// accident (use .span() deliberately where the bytes are needed).
// SecureBuffer owns a block from zel_get_buffer and returns it through
// zel_free_buffer, which wipes it, on every path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/quorv_base.h"

namespace quorv {

// secure_wipe - memset through a volatile function pointer, so the
// optimiser cannot drop it.
void secure_wipe(void* p, size_t n);

// ct_equal - constant-time comparison. Its running time depends only on
// the length; it returns false when the lengths differ. The result says
// equal / not equal, never an order.
[[nodiscard]] bool ct_equal(std::span<const uint8_t> a, std::span<const uint8_t> b);

template <size_t N>
class Secret {
 public:
  Secret() { data_.fill(0); }
  ~Secret() { secure_wipe(data_.data(), N); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  static constexpr size_t size() { return N; }
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }
  std::span<uint8_t, N> span() { return std::span<uint8_t, N>(data_); }
  std::span<const uint8_t, N> span() const { return std::span<const uint8_t, N>(data_); }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

 private:
  std::array<uint8_t, N> data_;
};

// SecureBuffer - a move-only block from zel_get_buffer, wiped and released
// by zel_free_buffer over its whole size.
class SecureBuffer {
 public:
  SecureBuffer() = default;
  explicit SecureBuffer(size_t n)
      : p_(static_cast<uint8_t*>(zel_get_buffer(static_cast<int>(n)))), n_(p_ ? n : 0) {}
  ~SecureBuffer() { reset(); }
  SecureBuffer(SecureBuffer&& o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = nullptr;
    o.n_ = 0;
  }
  SecureBuffer& operator=(SecureBuffer&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      n_ = o.n_;
      o.p_ = nullptr;
      o.n_ = 0;
    }
    return *this;
  }
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;

  explicit operator bool() const { return p_ != nullptr; }
  uint8_t* data() { return p_; }
  const uint8_t* data() const { return p_; }
  size_t size() const { return n_; }
  std::span<uint8_t> span() { return {p_, n_}; }
  void reset() {
    if (p_) zel_free_buffer(p_, static_cast<int>(n_));
    p_ = nullptr;
    n_ = 0;
  }

 private:
  uint8_t* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace quorv
