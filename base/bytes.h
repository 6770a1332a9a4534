// SPDX-License-Identifier: BSD-3-Clause
// bytes.h - the one bounds-checked reader of received bytes, and the
// fixed-capacity writer of outgoing frames.
//
// Every byte that comes from the air or from the host is read through a
// ByteReader. Its single bounds test is in take(); no other code does offset
// arithmetic on received bytes. A failed read leaves the reader where it was.
// A ByteWriter refuses to write past its buffer, and once a write has failed
// every later write fails too (sticky error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorv {

using Bytes = std::span<const uint8_t>;
using MutBytes = std::span<uint8_t>;

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(Bytes data) : data_(data) {}
  ByteReader(const uint8_t* p, size_t n) : data_(p, p ? n : 0) {}

  [[nodiscard]] size_t remaining() const { return data_.size(); }
  [[nodiscard]] bool empty() const { return data_.empty(); }
  [[nodiscard]] Bytes rest() const { return data_; }

  [[nodiscard]] bool u8(uint8_t& out) {
    Bytes b;
    if (!take(1, b)) return false;
    out = b[0];
    return true;
  }
  [[nodiscard]] bool u16be(uint16_t& out) {
    Bytes b;
    if (!take(2, b)) return false;
    out = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return true;
  }
  [[nodiscard]] bool u16le(uint16_t& out) {
    Bytes b;
    if (!take(2, b)) return false;
    out = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  [[nodiscard]] bool u32be(uint32_t& out) {
    Bytes b;
    if (!take(4, b)) return false;
    out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
  }
  // bytes - the next n bytes as a sub-span.
  [[nodiscard]] bool bytes(size_t n, Bytes& out) { return take(n, out); }
  // copy - the next n bytes copied into dst (which must hold n bytes).
  [[nodiscard]] bool copy(MutBytes dst) {
    Bytes b;
    if (!take(dst.size(), b)) return false;
    if (!b.empty()) std::memcpy(dst.data(), b.data(), b.size());
    return true;
  }
  [[nodiscard]] bool skip(size_t n) {
    Bytes b;
    return take(n, b);
  }
  // u8_prefixed / u16_prefixed - a child reader over exactly the bytes that
  // a length prefix announces.
  [[nodiscard]] bool u8_prefixed(ByteReader& child) {
    ByteReader copy = *this;
    uint8_t n;
    Bytes b;
    if (!copy.u8(n) || !copy.take(n, b)) return false;
    child = ByteReader(b);
    *this = copy;
    return true;
  }
  [[nodiscard]] bool u16_prefixed(ByteReader& child) {
    ByteReader copy = *this;
    uint16_t n;
    Bytes b;
    if (!copy.u16be(n) || !copy.take(n, b)) return false;
    child = ByteReader(b);
    *this = copy;
    return true;
  }
  // nonempty_u8_prefixed / nonempty_u16_prefixed - the same for a child
  // that must hold at least one byte: a zero length fails as a short field
  // does, and the reader does not move.
  [[nodiscard]] bool nonempty_u8_prefixed(ByteReader& child) {
    ByteReader copy = *this;
    ByteReader c;
    if (!copy.u8_prefixed(c) || c.empty()) return false;
    child = c;
    *this = copy;
    return true;
  }
  [[nodiscard]] bool nonempty_u16_prefixed(ByteReader& child) {
    ByteReader copy = *this;
    ByteReader c;
    if (!copy.u16_prefixed(c) || c.empty()) return false;
    child = c;
    *this = copy;
    return true;
  }

 private:
  // The only bounds test of received bytes.
  [[nodiscard]] bool take(size_t n, Bytes& out) {
    if (n > data_.size()) return false;
    out = data_.first(n);
    data_ = data_.subspan(n);
    return true;
  }

  Bytes data_;
};

class ByteWriter {
 public:
  explicit ByteWriter(MutBytes buf) : buf_(buf) {}

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] size_t size() const { return pos_; }

  bool u8(uint8_t v) { return put(&v, 1); }
  bool u16be(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return put(b, 2);
  }
  bool u16le(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return put(b, 2);
  }
  bool bytes(Bytes b) { return put(b.data(), b.size()); }
  bool zeros(size_t n) {
    if (!reserve(n)) return false;
    std::memset(buf_.data() + pos_, 0, n);
    pos_ += n;
    return true;
  }
  // placeholder - reserves n bytes to be filled later (a length, a MIC);
  // returns their offset.
  [[nodiscard]] bool placeholder(size_t n, size_t& offset) {
    offset = pos_;
    return zeros(n);
  }
  // patch_u16be - fills a 2-byte placeholder.
  bool patch_u16be(size_t offset, uint16_t v) {
    if (!ok_ || offset > pos_ || pos_ - offset < 2) return fail();
    buf_[offset] = static_cast<uint8_t>(v >> 8);
    buf_[offset + 1] = static_cast<uint8_t>(v);
    return true;
  }
  // written - the bytes written so far.
  [[nodiscard]] MutBytes written() const { return buf_.first(pos_); }
  // finish - the written bytes, or an empty span after any failed write.
  [[nodiscard]] MutBytes finish() const { return ok_ ? buf_.first(pos_) : MutBytes{}; }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  bool reserve(size_t n) {
    if (!ok_ || n > buf_.size() - pos_) return fail();
    return true;
  }
  bool put(const uint8_t* p, size_t n) {
    if (!reserve(n)) return false;
    if (n) std::memcpy(buf_.data() + pos_, p, n);
    pos_ += n;
    return true;
  }

  MutBytes buf_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace quorv
