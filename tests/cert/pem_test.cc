// SPDX-License-Identifier: BSD-3-Clause
// pem_test.cc - PEM framing, Base64 decoding (against OpenSSL's decoder)
// and the positional EC private key reader.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "cert/cert_internal.h"
#include "cert/quorv_cert.h"
#include "cert_test_util.h"
#include "wapi_pki.h"

namespace {

using cert_test::Bytes;

quorv::Bytes as_bytes(const std::string& s) {
  return quorv::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(Pem, FindMarker) {
  struct Case {
    const char* buf;
    const char* marker;
    int32_t pos;
  };
  const Case cases[] = {
      {"abcdef", "abc", 0}, {"abcdef", "def", 3}, {"abcabc", "bc", 1},
      {"abc", "abcd", -1},  {"abcdef", "xyz", -1}, {"ab", "ab", 0},
      // Every position is compared in full: a partial match just before
      // the real one, a match at the very end, a prefix cut off by the end.
      {"--abc", "-abc", 1}, {"xyzabc", "abc", 3}, {"xyzab", "abc", -1}, {"abab", "abc", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buf);
    EXPECT_EQ(quorv::cert::find_marker(as_bytes(c.buf), as_bytes(c.marker)), c.pos);
  }
  EXPECT_EQ(quorv::cert::find_marker(quorv::Bytes(), as_bytes("a")), -1);
}

std::optional<std::string> realinfo(const std::string& text, const char* begin, const char* end) {
  std::vector<char> out(text.size() + 1, 0);
  if (!get_realinfo_from_cert(out.data(), text.data(), static_cast<uint32_t>(text.size()), begin, end)) {
    return std::nullopt;
  }
  return std::string(out.data());
}

TEST(Pem, RealInfo) {
  const char* b = "-----BEGIN CERTIFICATE-----";
  const char* e = "-----END CERTIFICATE-----";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"plain", std::string(b) + "\nQUJD\nREVG\n" + e + "\n", "QUJDREVG"},
      {"blanks, CRLF, padding", std::string("junk ") + b + "\r\n QU JD\r\n RA==\t\r\n" + e, "QUJDRA=="},
      {"other characters dropped", std::string(b) + "QU-J.D*" + e, "QUJD"},
      {"empty body", std::string(b) + e, ""},
      {"markers overlapping", "-----BEGIN CERTIFICATE-----END CERTIFICATE-----", ""},
      {"end before begin", std::string(e) + "QUJD" + b, std::nullopt},
      {"no end", std::string(b) + "QUJD", std::nullopt},
      {"no begin", std::string("QUJD") + e, std::nullopt},
      {"first end stands before the begin", std::string(e) + b + "QUJD" + e, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(realinfo(c.text, b, e), c.body);
  }
  char out[8];
  EXPECT_EQ(get_realinfo_from_cert(out, nullptr, 0, b, e), nullptr);
}

// Blanks, tabs and line ends are dropped wherever they stand in the body.
TEST(Pem, WhitespaceAnywhereInTheBody) {
  const char* b = "-----BEGIN EC PRIVATE KEY-----";
  const char* e = "-----END EC PRIVATE KEY-----";
  const std::string body = "QUJDRA==";
  for (size_t at = 0; at <= body.size(); ++at) {
    for (const char* ws : {" ", "\t", "\r\n", "\n", "\r"}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(ws[0]));
      std::string text = body;
      text.insert(at, ws);
      EXPECT_EQ(realinfo(std::string(b) + text + e, b, e), body);
    }
  }
}

std::string b64(const Bytes& d) {
  std::string s(4 * ((d.size() + 2) / 3) + 1, '\0');
  s.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), d.data(),
                                               static_cast<int>(d.size()))));
  return s;
}

int dec(const std::string& in, Bytes& out) {
  out.assign(in.size() / 4 * 3 + 1, 0xEE);
  return Base64Dec(out.data(), in.data(), static_cast<uint32_t>(in.size()));
}

// The value of every byte against the RFC 4648 alphabet (section 4): its
// position there, 0 for every other byte ("=" included).
TEST(Base64, CharValueOfEveryByte) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const size_t at = alphabet.find(static_cast<char>(c));
    const int want = (c != 0 && at != std::string::npos) ? static_cast<int>(at) : 0;
    EXPECT_EQ(quorv::cert::base64_char_value(static_cast<uint8_t>(c)), want);
  }
}

// The padding forms, "=" in other places, and bytes outside the alphabet
// at every position of a quantum: each counts as the value 0 there.
TEST(Base64, PaddingAndInvalidCharactersInEveryPosition) {
  struct Case {
    std::string in;
    Bytes out;
  };
  const Case cases[] = {
      {"QQ==", {0x41, 0x00, 0x00}},  {"QUI=", {0x41, 0x42, 0x00}}, {"QUJD", {0x41, 0x42, 0x43}},
      {"====", {0x00, 0x00, 0x00}},  {"=UJD", {0x01, 0x42, 0x43}}, {"Q=JD", {0x40, 0x02, 0x43}},
      {"QQ==QUJD", {0x41, 0x00, 0x00, 0x41, 0x42, 0x43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Bytes out;
    ASSERT_EQ(dec(c.in, out), static_cast<int>(c.out.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.out.size())), c.out);
  }
  // "////" decodes to ff ff ff; a byte outside the alphabet in position i
  // of the quantum clears exactly the six bits that position carries.
  const uint32_t bits_of_position[4] = {0xfc0000, 0x03f000, 0x000fc0, 0x00003f};
  for (int pos = 0; pos < 4; ++pos) {
    for (const int bad : {0x00, 0x20, 0x2d, 0x2e, 0x2a, 0x40, 0x5b, 0x60, 0x7b, 0x7f, 0x80, 0xff}) {
      SCOPED_TRACE(std::to_string(pos) + " " + std::to_string(bad));
      std::string in = "////";
      in[static_cast<size_t>(pos)] = static_cast<char>(bad);
      const uint32_t want = 0xffffff & ~bits_of_position[pos];
      Bytes out;
      ASSERT_EQ(dec(in, out), 3);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 3),
                (Bytes{uint8_t(want >> 16), uint8_t(want >> 8), uint8_t(want)}));
    }
  }
}

// Data that does not start with a SEQUENCE decodes as OpenSSL decodes it
// (EVP_DecodeBlock also writes 3 bytes per 4 characters, padding included).
TEST(Base64, MatchesOpenSsl) {
  for (size_t n = 1; n < 80; ++n) {
    SCOPED_TRACE(n);
    Bytes data(n);
    RAND_bytes(data.data(), static_cast<int>(n));
    if (data[0] == 0x30) data[0] = 0x31;
    const std::string text = b64(data);
    Bytes oracle(text.size() / 4 * 3);
    ASSERT_EQ(EVP_DecodeBlock(oracle.data(), reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size())),
              static_cast<int>(oracle.size()));
    Bytes out;
    ASSERT_EQ(dec(text, out), static_cast<int>(oracle.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(oracle.size())), oracle);
    EXPECT_EQ(out.back(), 0xEE);  // nothing written past 3 bytes per group
  }
}

TEST(Base64, DerSize) {
  auto seq = [](Bytes head, size_t total) {
    head.resize(total, 0x41);
    return head;
  };
  struct Case {
    const char* name;
    Bytes data;
    int result;
  };
  const Case cases[] = {
      {"long form 0x82", seq({0x30, 0x82, 0x01, 0x2C}, 304), 304},
      {"long form 0x82, more written", seq({0x30, 0x82, 0x01, 0x2C}, 310), 304},
      {"long form 0x81", seq({0x30, 0x81, 0xC8}, 203), 203},
      {"short form", seq({0x30, 0x10}, 20), 18},
      {"other length octet", seq({0x30, 0x83, 0x00}, 300), 0x83 + 2},
      {"size beyond the bytes", seq({0x30, 0x82, 0x01, 0x2C}, 300), -1},
      {"0x82 with three bytes", {0x30, 0x82, 0x00}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(dec(b64(c.data), out), c.result);
  }
  // The 98-byte key: 132 characters, one "=", 99 bytes written, 98 returned.
  const Bytes key = wapi_pki::key_der(wapi_pki::generate_key());
  ASSERT_EQ(key.size(), 98u);
  const std::string text = b64(key);
  ASSERT_EQ(text.size(), 132u);
  Bytes out;
  EXPECT_EQ(dec(text, out), 98);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 98), key);
  EXPECT_EQ(out[99], 0xEE);

  EXPECT_EQ(dec("QUJ", out), -1);
  EXPECT_EQ(dec("QUJDR", out), -1);
  EXPECT_EQ(dec("", out), 0);
}

TEST(UnpackKey, Layout) {
  const auto kp = wapi_pki::generate_key();
  const Bytes der = wapi_pki::key_der(kp);
  unpacked_key k;
  ASSERT_EQ(unpack_private_key(&k, der.data(), static_cast<int16_t>(der.size())), 98);
  EXPECT_EQ(k.version_tag, 0x02);
  EXPECT_EQ(k.version_len, 1);
  EXPECT_EQ(k.version[0], 1);
  EXPECT_EQ(k.prikey_tag, 0x04);
  ASSERT_EQ(k.prikey_len, 24);
  EXPECT_EQ(Bytes(k.prikey, k.prikey + 24), kp.priv);
  EXPECT_EQ(k.params_tag, 0xA0);
  EXPECT_EQ(k.params_len, 11);
  EXPECT_EQ(k.oid_tag, 0x06);
  ASSERT_EQ(k.oid_len, 9);
  EXPECT_EQ(Bytes(k.oid, k.oid + 9), Bytes(wapi_pki::kCurveOid.begin() + 2, wapi_pki::kCurveOid.end()));
  EXPECT_EQ(k.pubkey_tag, 0xA1);
  EXPECT_EQ(k.pubkey_len, 0x34);
  EXPECT_EQ(k.bitstring_tag, 0x03);
  ASSERT_EQ(k.bitstring_len, 50);
  EXPECT_EQ(k.bitstring[0], 0);
  EXPECT_EQ(Bytes(k.bitstring + 1, k.bitstring + 50), kp.pub);

  // Trailing bytes are not used; every shorter input is refused.
  Bytes longer = der;
  longer.push_back(0x00);
  EXPECT_EQ(unpack_private_key(&k, longer.data(), static_cast<int16_t>(longer.size())), 98);
  for (size_t n = 0; n < der.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(unpack_private_key(&k, der.data(), static_cast<int16_t>(n)), -1);
  }
  EXPECT_EQ(unpack_private_key(&k, der.data(), -1), -1);
  EXPECT_EQ(unpack_private_key(nullptr, der.data(), 98), -1);

  // A version longer than its two-byte field is refused.
  Bytes v3 = {0x30, 0x05, 0x02, 0x03, 0x00, 0x00, 0x01};
  EXPECT_EQ(unpack_private_key(&k, v3.data(), static_cast<int16_t>(v3.size())), -1);
}

}  // namespace
