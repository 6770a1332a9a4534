// SPDX-License-Identifier: BSD-3-Clause
// crypto_test_util.h - hex helpers, OpenSSL oracles and a tiny recording
// log slot for the tests of the symmetric cryptography.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/quorv_crypto.h"
#include "host/quorv.h"

namespace crypto_test {

using Bytes = std::vector<uint8_t>;

inline Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

inline Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A deterministic byte pattern (not random: reproducible failures).
inline Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// ---- OpenSSL oracles ----

inline Bytes ossl_sha256(const Bytes& m) {
  Bytes d(32);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha256(), nullptr), 1);
  return d;
}

inline Bytes ossl_hmac(const Bytes& key, const Bytes& text) {
  Bytes d(32);
  unsigned int n = 0;
  static const uint8_t empty = 0;
  EXPECT_NE(HMAC(EVP_sha256(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
                 text.empty() ? &empty : text.data(), text.size(), d.data(), &n),
            nullptr);
  EXPECT_EQ(n, 32u);
  return d;
}

// KD-HMAC-SHA256 chain built from OpenSSL's HMAC.
inline Bytes ossl_kd(const Bytes& key, const Bytes& text, size_t len) {
  Bytes out;
  Bytes block = text;
  while (out.size() < len) {
    block = ossl_hmac(key, block);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(len);
  return out;
}

// One pass of an EVP cipher without padding.
inline Bytes ossl_cipher(const EVP_CIPHER* c, const Bytes& key, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv.empty() ? nullptr : iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// ---- a tiny recording log slot ----
//
// LogCapture installs a context of its own with a callback table whose only
// filled slot is log, and the threshold 2, so every line the library logs is
// recorded; the destructor puts back the previous context and threshold.
class LogCapture {
 public:
  explicit LogCapture(int threshold = 2)
      : ctx_(std::make_unique<asue_context>()), cb_(std::make_unique<wapi_cb>()) {
    *ctx_ = asue_context{};
    *cb_ = wapi_cb{};
    cb_->log = &LogCapture::log_cb;
    ctx_->wapi_cb = cb_.get();
    saved_ctx_ = s_asue;
    saved_level_ = zel_debug_level;
    s_asue = ctx_.get();
    zel_debug_level = threshold;
    lines_ = &recorded_;
  }
  ~LogCapture() {
    s_asue = saved_ctx_;
    zel_debug_level = saved_level_;
    lines_ = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return recorded_; }
  void clear() { recorded_.clear(); }

 private:
  static void log_cb(int level, const char* format, ...) {
    if (!lines_) return;
    EXPECT_STREQ(format, "%s");
    EXPECT_EQ(level, 2);  // every line of the symmetric cryptography is a level-2 trace
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    lines_->push_back(buf);
  }

  static inline std::vector<std::string>* lines_ = nullptr;
  std::unique_ptr<asue_context> ctx_;
  std::unique_ptr<wapi_cb> cb_;
  asue_context* saved_ctx_ = nullptr;
  int saved_level_ = 3;
  std::vector<std::string> recorded_;
};

}  // namespace crypto_test
