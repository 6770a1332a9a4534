// SPDX-License-Identifier: BSD-3-Clause
// x509_test.cc - the X.509 extractors and the DER walk, checked against
// OpenSSL's parser on certificates from the test PKI.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cert/der.h"
#include "cert/quorv_cert.h"
#include "cert_test_util.h"
#include "wapi_pki.h"

namespace {

using cert_test::Bytes;
using cert_test::field_bytes;
using cert_test::openssl_view;
using cert_test::wai_cert_of;

// Results of all extractors on one certificate.
struct Extracted {
  std::optional<Bytes> subject, issuer, serial, pubkey, signature;
  int inlen = 0;
};

std::optional<Bytes> take(cert_field* f) {
  if (!f) return std::nullopt;
  Bytes b = field_bytes(f->data, f->len);
  zel_free_buffer(f, sizeof(cert_field));
  return b;
}

Extracted extract(const wai_cert* c) {
  Extracted e;
  e.subject = take(zel_x509_get_subject_name(c));
  e.issuer = take(zel_x509_get_issuer_name(c));
  e.serial = take(zel_x509_get_serial_number(c));
  if (x509_pubkey* k = zel_x509_get_pubkey(c)) {
    e.pubkey = field_bytes(k->data, k->len);
    zel_free_buffer(k, sizeof(x509_pubkey));
  }
  Bytes sig(48);
  if (zel_x509_get_sign(c, sig.data(), 48) == 0) e.signature = sig;
  e.inlen = zel_x509_get_sign_inlen(c);
  return e;
}

const wapi_pki::Credential& asu() {
  static const wapi_pki::Credential c = *wapi_pki::make_asu();
  return c;
}

wapi_pki::Credential issue(wapi_pki::CertOptions o = {}) {
  auto c = wapi_pki::issue(asu(), std::move(o));
  EXPECT_TRUE(c.has_value());
  return c.value_or(wapi_pki::Credential{});
}

// Every field the library extracts equals what OpenSSL reports.
TEST(X509Extract, FieldsEqualOpenSsl) {
  struct Case {
    const char* name;
    wapi_pki::CertOptions opts;
  };
  std::vector<Case> cases(5);
  cases[0] = {"plain user", {}};
  cases[1].name = "GeneralizedTime";
  cases[1].opts.generalized_time = true;
  cases[2].name = "serial element of 255 bytes";
  cases[2].opts.serial_element_len = 255;
  cases[3].name = "long names";
  cases[3].opts.common_name = std::string(120, 'n');
  cases[3].opts.organization = std::string(70, 'o');
  cases[4].name = "one-byte serial";
  cases[4].opts.serial = {0x01};

  std::vector<std::pair<std::string, wapi_pki::Credential>> certs = {{"asu", asu()}};
  for (auto& c : cases) certs.emplace_back(c.name, issue(c.opts));
  for (const auto& [name, cred] : certs) {
    SCOPED_TRACE(name);
    const auto oracle = openssl_view(cred.der);
    ASSERT_TRUE(oracle.parsed);
    const Extracted e = extract(wai_cert_of(cred.der).get());
    ASSERT_TRUE(e.subject && e.issuer && e.serial && e.pubkey && e.signature);
    EXPECT_EQ(*e.subject, oracle.subject);
    EXPECT_EQ(*e.issuer, oracle.issuer);
    EXPECT_EQ(*e.serial, oracle.serial);
    EXPECT_EQ(*e.pubkey, oracle.pubkey);
    EXPECT_EQ(*e.pubkey, cred.key.pub);
    EXPECT_EQ(*e.signature, oracle.signature);
    EXPECT_EQ(static_cast<size_t>(e.inlen), oracle.tbs_len);
    EXPECT_EQ(e.subject->front(), 0x30);
    EXPECT_EQ(e.serial->front(), 0x02);
    EXPECT_EQ(e.pubkey->size(), 49u);
    if (name == "serial element of 255 bytes") {
      EXPECT_EQ(e.serial->size(), 255u);
    }
    EXPECT_TRUE(wapi_pki::verify(asu().key.pub, cred.tbs, *e.signature));
  }
}

TEST(X509Extract, SerialOf256BytesIsRefused) {
  wapi_pki::CertOptions o;
  o.serial_element_len = 256;
  const auto cred = issue(o);
  ASSERT_EQ(openssl_view(cred.der).serial.size(), 256u);  // the element is what was asked for
  const Extracted e = extract(wai_cert_of(cred.der).get());
  EXPECT_FALSE(e.subject);
  EXPECT_FALSE(e.issuer);
  EXPECT_FALSE(e.serial);
  EXPECT_FALSE(e.pubkey);
  // The signature and the signed portion do not pass the serial number.
  EXPECT_TRUE(e.signature);
  EXPECT_EQ(static_cast<size_t>(e.inlen), cred.tbs.size());
}

TEST(X509Extract, NameLongerThanAFieldIsRefused) {
  wapi_pki::CertOptions o;
  o.common_name = std::string(260, 'x');
  const auto cred = issue(o);
  const Extracted e = extract(wai_cert_of(cred.der).get());
  EXPECT_FALSE(e.subject);
  EXPECT_TRUE(e.issuer);
  EXPECT_TRUE(e.serial);
  ASSERT_TRUE(e.pubkey);  // the walk itself passes the long name
  EXPECT_EQ(*e.pubkey, cred.key.pub);
}

// Replace the tag of notBefore (the first UTCTime) in a certificate.
Bytes with_validity_tag(Bytes der, uint8_t tag) {
  for (size_t i = 0; i + 1 < der.size(); ++i) {
    if (der[i] == 0x17 && der[i + 1] == 13) {
      der[i] = tag;
      break;
    }
  }
  return der;
}

TEST(X509Extract, ValidityTags) {
  const auto cred = issue();
  {
    SCOPED_TRACE("GeneralizedTime notBefore, UTCTime notAfter");
    const Extracted e = extract(wai_cert_of(with_validity_tag(cred.der, 0x18)).get());
    EXPECT_TRUE(e.subject && e.pubkey);
  }
  {
    SCOPED_TRACE("OCTET STRING notBefore");
    const Extracted e = extract(wai_cert_of(with_validity_tag(cred.der, 0x04)).get());
    EXPECT_FALSE(e.subject);
    EXPECT_FALSE(e.pubkey);
    EXPECT_TRUE(e.issuer);
    EXPECT_TRUE(e.serial);
  }
}

// r and s INTEGER contents of several lengths, compared with OpenSSL's
// reading of the same signature.
TEST(X509Sign, IntegerLengths) {
  struct Case {
    size_t r_len, s_len;
    bool ok;
  };
  const Case cases[] = {{20, 20, true}, {23, 23, true}, {24, 24, true}, {25, 25, true},
                        {25, 20, true}, {20, 25, true}, {26, 24, false}, {24, 26, false},
                        {0, 24, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r_len << " s " << c.s_len);
    auto value = [](size_t n) {
      Bytes v(n);
      for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x11 * (i % 7) + 1);
      if (n > 24) v[0] = 0x00, v[1] = 0x9A;  // a positive INTEGER with its top bit set
      if (n == 24) v[0] = 0x7A;
      return v;
    };
    wapi_pki::CertOptions o;
    o.raw_r = value(c.r_len);
    o.raw_s = value(c.s_len);
    const auto cred = issue(o);
    const auto wc = wai_cert_of(cred.der);
    Bytes sig(48, 0xEE);
    ASSERT_EQ(zel_x509_get_sign(wc.get(), sig.data(), 48), c.ok ? 0 : -1);
    if (!c.ok) continue;
    Bytes expect(48, 0);
    const Bytes r = *o.raw_r, s = *o.raw_s;
    const size_t rl = r.size() > 24 ? 24 : r.size(), sl = s.size() > 24 ? 24 : s.size();
    std::copy(r.end() - static_cast<long>(rl), r.end(), expect.begin() + static_cast<long>(24 - rl));
    std::copy(s.end() - static_cast<long>(sl), s.end(), expect.begin() + static_cast<long>(48 - sl));
    EXPECT_EQ(sig, expect);
    if (c.r_len) {
      EXPECT_EQ(sig, openssl_view(cred.der).signature);
    }
  }
}

// Real signatures whose r and s need 23 and 25 bytes still verify.
TEST(X509Sign, DrawnLengthsVerify) {
  for (auto [rl, sl] : {std::pair<size_t, size_t>{23, 25}, {25, 24}}) {
    wapi_pki::CertOptions o;
    o.r_len = rl;
    o.s_len = sl;
    const auto cred = issue(o);
    Bytes sig(48);
    ASSERT_EQ(zel_x509_get_sign(wai_cert_of(cred.der).get(), sig.data(), 48), 0);
    EXPECT_EQ(sig, openssl_view(cred.der).signature);
    EXPECT_TRUE(wapi_pki::verify(asu().key.pub, cred.tbs, sig));
  }
}

TEST(X509Sign, Capacity) {
  const auto wc = wai_cert_of(issue().der);
  Bytes out(49);
  EXPECT_EQ(zel_x509_get_sign(wc.get(), out.data(), 47), -1);
  EXPECT_EQ(zel_x509_get_sign(wc.get(), out.data(), 48), 0);
  EXPECT_EQ(zel_x509_get_sign(wc.get(), out.data(), 49), 0);
  EXPECT_EQ(zel_x509_get_sign(wc.get(), nullptr, 48), -1);
  EXPECT_EQ(zel_x509_get_sign(nullptr, out.data(), 48), -1);
  EXPECT_EQ(zel_x509_get_sign_inlen(nullptr), 0);
}

// ParsePubKey over hand-built subjectPublicKeyInfo elements.
Bytes spki(const Bytes& params, const Bytes& bits) {
  using wapi_pki::der_element;
  Bytes alg = wapi_pki::kEcPublicKeyOid;
  alg.insert(alg.end(), params.begin(), params.end());
  Bytes content = der_element(0x30, alg);
  const Bytes b = der_element(0x03, bits);
  content.insert(content.end(), b.begin(), b.end());
  return der_element(0x30, content);
}

Bytes point_bits(uint8_t unused, uint8_t form, size_t len = 49) {
  Bytes b = {unused, form};
  for (size_t i = 1; i < len; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

TEST(X509PubKey, ParsePubKey) {
  struct Case {
    const char* name;
    Bytes der;
    int result;
  };
  const Case cases[] = {
      {"curve parameters", spki(wapi_pki::kCurveOid, point_bits(0, 0x04)), 0},
      {"NULL parameters", spki({0x05, 0x00}, point_bits(0, 0x04)), 0},
      {"49-byte BIT STRING", spki(wapi_pki::kCurveOid, point_bits(0, 0x04, 48)), 1},
      {"unused bits", spki(wapi_pki::kCurveOid, point_bits(1, 0x04)), 1},
      {"compressed 02", spki(wapi_pki::kCurveOid, point_bits(0, 0x02)), 1},
      {"compressed 03", spki(wapi_pki::kCurveOid, point_bits(0, 0x03)), 1},
      {"no parameters", spki({}, point_bits(0, 0x04)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u8* cur = c.der.data();
    const u8* end = c.der.data() + c.der.size();
    u8 out[64] = {};
    int len = sizeof(out);
    ASSERT_EQ(ParsePubKey(&cur, end, out, &len), c.result);
    if (c.result == 0) {
      EXPECT_EQ(len, 49);
      EXPECT_EQ(cur, end);
      EXPECT_EQ(Bytes(out, out + 49), Bytes(c.der.end() - 49, c.der.end()));
    } else {
      EXPECT_EQ(cur, c.der.data());
      EXPECT_EQ(len, static_cast<int>(sizeof(out)));
    }
  }
}

TEST(X509PubKey, SizeQuery) {
  const Bytes der = spki(wapi_pki::kCurveOid, point_bits(0, 0x04));
  const u8* end = der.data() + der.size();
  for (int cap : {0, 48}) {
    const u8* cur = der.data();
    u8 out[64] = {};
    int len = cap;
    EXPECT_EQ(ParsePubKey(&cur, end, cap ? out : nullptr, &len), 0);
    EXPECT_EQ(len, 50);
    EXPECT_EQ(cur, der.data());
  }
  const u8* cur = der.data();
  u8 out[49];
  int len = 49;
  EXPECT_EQ(ParsePubKey(&cur, end, out, &len), 0);
  EXPECT_EQ(len, 49);
  // A key that does not fit before `end` is refused, even as a size query.
  cur = der.data();
  len = 0;
  EXPECT_EQ(ParsePubKey(&cur, end - 1, nullptr, &len), 1);
}

// Changing a length field or cutting the certificate never lets a read
// pass the end, and the walk refuses the certificate.
TEST(X509BadInput, TruncatedAndLying) {
  const auto cred = issue();
  for (size_t n = 0; n < cred.der.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "len " << n);
    const Bytes cut(cred.der.begin(), cred.der.begin() + static_cast<long>(n));
    const Extracted e = extract(wai_cert_of(cut).get());
    EXPECT_FALSE(e.subject || e.issuer || e.serial || e.pubkey || e.signature);
    EXPECT_EQ(e.inlen, 0);
    // The same bytes in a record whose len lies about them.
    const Extracted lie = extract(wai_cert_of(cred.der, static_cast<uint16_t>(n)).get());
    EXPECT_FALSE(lie.subject || lie.issuer || lie.serial || lie.pubkey || lie.signature);
  }
  EXPECT_FALSE(take(zel_x509_get_subject_name(wai_cert_of(cred.der, 2049).get())));
  EXPECT_FALSE(take(zel_x509_get_subject_name(nullptr)));
  EXPECT_EQ(zel_x509_get_pubkey(nullptr), nullptr);
}

// Random bytes, with and without a SEQUENCE header in front, are refused.
TEST(X509BadInput, Garbage) {
  std::mt19937 rng(7);
  for (size_t n : {1u, 2u, 5u, 40u, 300u, 2048u}) {
    for (int round = 0; round < 20; ++round) {
      Bytes der(n);
      for (auto& b : der) b = static_cast<uint8_t>(rng());
      if (round % 2 && n > 4) {
        der[0] = 0x30;
        der[1] = 0x82;
        der[2] = static_cast<uint8_t>((n - 4) >> 8);
        der[3] = static_cast<uint8_t>(n - 4);
      }
      SCOPED_TRACE(testing::Message() << "n " << n << " round " << round);
      const Extracted e = extract(wai_cert_of(der).get());
      EXPECT_FALSE(e.subject || e.issuer || e.serial || e.pubkey);
    }
  }
}

TEST(X509BadInput, BrokenStructure) {
  const auto cred = issue();
  // Offsets inside the generated DER: outer header 4 bytes (30 82 xx xx),
  // TBS header 3 bytes (30 81 xx), then the version wrapper A0 03 02 01 02.
  ASSERT_EQ(cred.der[4], 0x30);
  ASSERT_EQ(cred.der[5], 0x81);
  ASSERT_EQ(cred.der[7], 0xA0);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"no [0] version wrapper", 7, 0xA1},
      {"version 2 (v2 certificate)", 11, 0x01},
      {"outer SEQUENCE indefinite", 1, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes der = cred.der;
    der[c.offset] = c.value;
    const Extracted e = extract(wai_cert_of(der).get());
    EXPECT_FALSE(e.subject || e.issuer || e.serial || e.pubkey);
  }
  // A subject Name that claims to run past the end of the TBSCertificate
  // (into the signature) is refused, though it stays within the bytes.
  const auto oracle = openssl_view(cred.der);
  Bytes der = cred.der;
  const auto at = std::search(der.begin(), der.end(), oracle.subject.begin(), oracle.subject.end());
  ASSERT_NE(at, der.end());
  ASSERT_EQ(oracle.subject[1], 0x31);  // short form: 49 content bytes
  const auto in_tbs = std::search(cred.tbs.begin(), cred.tbs.end(), oracle.subject.begin(),
                                  oracle.subject.end());
  // Only the 76-byte subjectPublicKeyInfo follows the subject.
  ASSERT_EQ(cred.tbs.end() - in_tbs, static_cast<long>(oracle.subject.size()) + 76);
  at[1] = 0x31 + 78;  // ends 2 bytes past the TBSCertificate
  EXPECT_FALSE(take(zel_x509_get_subject_name(wai_cert_of(der).get())));
}

TEST(DerReader, Lengths) {
  struct Case {
    const char* name;
    Bytes in;
    bool ok;
    size_t len;
    size_t consumed;
  };
  const Case cases[] = {
      {"short", {0x05}, true, 5, 1},
      {"indefinite read as 0", {0x80}, true, 0, 1},
      {"one octet", {0x81, 0xC8}, true, 200, 2},
      {"two octets", {0x82, 0x01, 0x2C}, true, 300, 3},
      {"non-minimal", {0x83, 0x00, 0x00, 0x07}, true, 7, 4},
      {"octets missing", {0x82, 0x01}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorv::ByteReader r(c.in.data(), c.in.size());
    size_t len = 99;
    ASSERT_EQ(quorv::cert::der_read_length(r, len), c.ok);
    if (c.ok) {
      EXPECT_EQ(len, c.len);
      EXPECT_EQ(c.in.size() - r.remaining(), c.consumed);
    } else {
      EXPECT_EQ(r.remaining(), c.in.size());
    }
  }
  // 127 length octets saturate and fail the element bounds test.
  Bytes huge = {0xFF};
  huge.insert(huge.end(), 127, 0xFF);
  quorv::ByteReader r(huge.data(), huge.size());
  size_t len = 0;
  ASSERT_TRUE(quorv::cert::der_read_length(r, len));
  EXPECT_EQ(len, SIZE_MAX);
  Bytes element = {0x04};
  element.insert(element.end(), huge.begin(), huge.end());
  quorv::ByteReader h(element.data(), element.size());
  EXPECT_FALSE(quorv::cert::der_read_header(h, len));
}

TEST(DerReader, HighTagNumber) {
  const Bytes in = {0x1F, 0x81, 0x01, 0x02, 0xAA, 0xBB};
  quorv::ByteReader r(in.data(), in.size());
  size_t len = 0;
  ASSERT_TRUE(quorv::cert::der_read_header(r, len));
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(r.remaining(), 2u);
  const Bytes cut = {0x1F, 0x81};
  quorv::ByteReader c(cut.data(), cut.size());
  EXPECT_FALSE(quorv::cert::der_read_header(c, len));
}

}  // namespace
