// SPDX-License-Identifier: BSD-3-Clause
// credentials_test.cc - loading the PEM credentials: a good load and what
// it leaves in the certificate object and zel_eloop, every failure of the
// load with its log line, and bad input in the PEM fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cert/quorv_cert.h"
#include "cert_test_util.h"
#include "test_host.h"
#include "wapi_pki.h"

namespace {

using cert_test::Bytes;
using cert_test::cert_param;
using wapi_pki::cert_pem;
using wapi_pki::Credential;
using wapi_pki::key_pem;

// The shared credentials: user is issued by asu, while other_asu is an unrelated issuer whose key
// signs the certificates that must not verify.
struct Pki {
  Credential asu, user, other_asu;
};

// Built once, on first use, and const from then on, so every test sees the same keys and can
// compare loaded bytes with them.
const Pki& pki() {
  static const Pki p = [] {
    Pki k;
    k.asu = *wapi_pki::make_asu();
    k.user = *wapi_pki::issue(k.asu);
    k.other_asu = *wapi_pki::make_asu();
    return k;
  }();
  return p;
}

// Issues a user certificate under the shared ASU. A failure is recorded without ending the test,
// since ASSERT cannot be used in a function that returns a value; the empty Credential avoids
// reading an empty optional.
Credential issue(wapi_pki::CertOptions o) {
  auto c = wapi_pki::issue(pki().asu, std::move(o));
  EXPECT_TRUE(c.has_value());
  return c.value_or(Credential{});
}

// The user field carries two PEM blocks, certificate and private key; TextVariantsLoad shows that
// their order does not matter.
std::string user_text(const Credential& c) { return cert_pem(c) + key_pem(c.key); }

// The texts of the load failures.
const char* const kFailureLines[] = {
    "[WAPI-DEBUG]get prikey error. \n",
    "[WAPI-DEBUG]Base64 decode prikey error\n",
    "[WAPI-DEBUG]malloc prikey fail \n",
    "[WAPI-DEBUG]get user cert error. \n",
    "[WAPI-DEBUG]Base64 decode user cert error\n",
    "[WAPI-DEBUG]malloc user cert error. \n",
    "[WAPI-DEBUG]get asu cert error. \n",
    "[WAPI-DEBUG]Base64 decode asu cert error\n",
    "[WAPI-DEBUG]malloc asu cert error. \n",
    "[WAPI-DEBUG]get asu public key fial. \n",
    "[WAPI-DEBUG]verify_key the public_private_key fail. \n",
    "[WAPI-DEBUG]user cert public key does not match the private key. \n",
    "in x509_verify_cert X509_verify(asu_cert) failure\n",
    "in x509_verify_cert X509_verify(user_cert) failure\n",
    "[WAPI libquorv.so] in init_cert: no station identity in the user certificate\n",
};

// Fixture for loading credentials into a freshly initialised library. Tests call load() and then
// check the object in slot 1, zel_eloop and the log lines of that one load.
class CertLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    wapi_set_log_level(0);
    ASSERT_EQ(host_.init(), 0);
  }
  void TearDown() override {
    host_.exit();
    wapi_set_log_level(3);
  }
  // Clears the log but not the credentials of an earlier load, which
  // FailedReloadReleasesEarlierCredentials depends on. The parameter record is gone when this
  // returns, so whatever the tests read afterwards must be the library's own copy.
  int load(const std::string& asu, const std::string& user) {
    host_.clear();
    return init_cert(cert_param(asu, user).get());
  }
  int load(const Credential& user) { return load(cert_pem(pki().asu), user_text(user)); }

  // expect_loaded - what a good load leaves behind for `user`.
  void expect_loaded(const Credential& user) {
    EXPECT_EQ(zel_eloop.cert_loaded, 1u);
    cert_obj* obj = get_cert_obj(1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(zel_eloop.cert, obj);
    // Fatal, because the lines below dereference all four pointers. It leaves only this helper,
    // not the calling test.
    ASSERT_TRUE(obj->user_cert_st && obj->asu_cert_st && obj->asu_pubkey && obj->private_key);
    EXPECT_EQ(Bytes(obj->user_cert_st->data, obj->user_cert_st->data + obj->user_cert_st->len), user.der);
    EXPECT_EQ(Bytes(obj->asu_cert_st->data, obj->asu_cert_st->data + obj->asu_cert_st->len), pki().asu.der);
    EXPECT_EQ(Bytes(obj->asu_pubkey->data, obj->asu_pubkey->data + obj->asu_pubkey->len), pki().asu.key.pub);
    EXPECT_EQ(Bytes(obj->private_key->data, obj->private_key->data + obj->private_key->len), user.key.priv);
    ASSERT_NE(obj->cert_bin, nullptr);
    ASSERT_NE(obj->cert_bin->data, nullptr);
    // The user certificate is held twice, in user_cert_st and again in cert_bin; both must be the
    // exact DER.
    EXPECT_EQ(Bytes(obj->cert_bin->data, obj->cert_bin->data + obj->cert_bin->len), user.der);
    // The identity: subject, issuer and serial number as OpenSSL sees them.
    const auto oracle = cert_test::openssl_view(user.der);
    // The expected identity is subject, issuer and serial number joined in that order, taken from
    // OpenSSL's parser so that the library's extractors are not checked against themselves.
    Bytes id = oracle.subject;
    id.insert(id.end(), oracle.issuer.begin(), oracle.issuer.end());
    id.insert(id.end(), oracle.serial.begin(), oracle.serial.end());
    EXPECT_EQ(zel_eloop.asue_id.id_type, 1);
    ASSERT_EQ(zel_eloop.asue_id.id_len, id.size());
    EXPECT_EQ(Bytes(zel_eloop.asue_id.id_data, zel_eloop.asue_id.id_data + id.size()), id);
    EXPECT_FALSE(has_failure_line());
  }
  // Compares whole lines, so a failure text that is missing from kFailureLines would go unnoticed
  // here.
  bool has_failure_line() const {
    for (const char* line : kFailureLines) {
      if (host_.count_log_exact(line)) return true;
    }
    return false;
  }

  quorv::test::RecordingHost host_;
};

TEST_F(CertLoad, Loads) {
  ASSERT_EQ(load(pki().user), 0);
  expect_loaded(pki().user);
  // This line marks the end of reading the credentials, not success: the Failures test expects it
  // exactly once as well.
  EXPECT_EQ(host_.count_log_exact("[WAPI-DEBUG]get_x509_cert over\n"), 1u);
}

TEST_F(CertLoad, LoadsThroughSetUser) {
  // This test bypasses load(), so it clears the log itself; expect_loaded() searches the log for
  // failure lines.
  host_.clear();
  ASSERT_EQ(wapi_set_user(cert_param(cert_pem(pki().asu), user_text(pki().user)).get()), 0);
  expect_loaded(pki().user);
}

TEST_F(CertLoad, TextVariantsLoad) {
  const Credential& u = pki().user;
  // Turns each newline into blank, CR, LF, tab, so that every line but the first begins with a tab
  // and every line ends with a blank before its CR.
  auto crlf = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += " \r\n\t";
      else out += c;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string asu, user;
  };
  std::string padded = user_text(u);
  // The filler goes in front, so the PEM text runs up to the field's last byte: a text of 900
  // characters gets 1148 '#'. The text must not exceed 2048 characters, or the unsigned
  // subtraction wraps.
  padded.insert(0, std::string(WAPI_CERT_FIELD_LEN - padded.size(), '#'));  // exactly 2048, no NUL
  const Case cases[] = {
      {"key before certificate", cert_pem(pki().asu), key_pem(u.key) + cert_pem(u)},
      {"blanks and CRLF in the bodies", crlf(cert_pem(pki().asu)), crlf(user_text(u))},
      {"text around the blocks", "ASU:\n" + cert_pem(pki().asu) + "end", "x" + user_text(u) + "y"},
      {"user field of 2048 characters without a NUL", cert_pem(pki().asu), padded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load(c.asu, c.user), 0);
    expect_loaded(u);
  }
}

TEST_F(CertLoad, CertificateVariantsLoad) {
  std::vector<std::pair<const char*, wapi_pki::CertOptions>> cases(4);
  cases[0].first = "expired";
  // The validity period ended in 2001 and the load must still succeed: dates are not a reason for
  // refusal here.
  cases[0].second.not_before = "20000101000000Z";
  cases[0].second.not_after = "20010101000000Z";
  cases[1].first = "GeneralizedTime";
  cases[1].second.generalized_time = true;
  cases[2].first = "r of 23 bytes, s of 25";
  // DER integers vary in length: a leading zero byte is dropped (23), and a zero is put in front
  // when the top bit is set (25). The loader has to bring both back to 24 bytes before it can
  // verify.
  cases[2].second.r_len = 23;
  cases[2].second.s_len = 25;
  cases[3].first = "serial element of 255 bytes";
  cases[3].second.serial_element_len = 255;
  for (auto& [name, opts] : cases) {
    SCOPED_TRACE(name);
    const Credential u = issue(opts);
    ASSERT_EQ(load(u), 0);
    expect_loaded(u);
  }
}

// Each failure of the load, with the line that names it.
TEST_F(CertLoad, Failures) {
  // Every case starts from these good parts and spoils one thing, so the line that is logged can
  // be put down to that one change.
  const Credential& u = pki().user;
  const std::string asu = cert_pem(pki().asu);
  const std::string ucert = cert_pem(u), ukey = key_pem(u.key);
  // Removing one character leaves a Base64 body of 4k - 1 characters, while both marker lines stay
  // intact; the block is found but cannot be decoded.
  auto drop_char = [](std::string pem) {
    pem.erase(pem.find('\n') + 5, 1);  // one Base64 character of the first line
    return pem;
  };
  // Exchanges the BEGIN and END markers. After the first replacement the text holds two END lines,
  // so rfind is needed to reach the original one; find would hit the line just written and undo
  // the swap.
  auto swap_lines = [](const std::string& pem, const std::string& label) {
    const std::string b = "-----BEGIN " + label + "-----", e = "-----END " + label + "-----";
    std::string s = pem;
    const size_t bp = s.find(b);
    s.replace(bp, b.size(), e);
    const size_t ep = s.rfind(e);
    s.replace(ep, e.size(), b);
    return s;
  };
  wapi_pki::CertOptions bad_point;
  auto point = wapi_pki::generate_key();
  // 0x02 is the prefix of a compressed point, whereas the loader needs the uncompressed form of 49
  // bytes.
  point.pub[0] = 0x02;
  bad_point.key = point;
  const Credential asu_bad_key = *wapi_pki::make_asu(bad_point);
  // One foreign key serves two cases. Its private half beside the user's public key fails the
  // check of the key block itself; the complete pair passes that check and fails only against the
  // certificate's public key.
  const auto other = wapi_pki::generate_key();
  wapi_pki::CertOptions by_other;
  // Signing with the other ASU's key breaks the ASU certificate's self-signature in one case and
  // the user certificate's signature in the other.
  by_other.sign_with = pki().other_asu.key;
  const Credential asu_not_self = *wapi_pki::make_asu(by_other);
  const Credential user_by_other = issue(by_other);
  wapi_pki::CertOptions corrupt;
  corrupt.corrupt_signature = true;
  wapi_pki::CertOptions long_r;
  // 26 bytes starting with 0x01 have no leading zero to strip, so r cannot fit its 24-byte half of
  // the signature.
  long_r.raw_r = Bytes(26, 0x01);
  wapi_pki::CertOptions long_name;  // verifies, but no identity fits
  long_name.common_name = std::string(260, 'n');

  struct Case {
    const char* name;
    std::string asu, user;
    const char* line;  // null: no failure line of its own
    int level;
  };
  const Case cases[] = {
      {"no key block", asu, ucert, "[WAPI-DEBUG]get prikey error. \n", 2},
      {"key END before BEGIN", asu, ucert + swap_lines(ukey, "EC PRIVATE KEY"),
       "[WAPI-DEBUG]get prikey error. \n", 2},
      {"key body not a multiple of 4", asu, ucert + drop_char(ukey),
       "[WAPI-DEBUG]Base64 decode prikey error\n", 2},
      {"key DER size beyond its bytes", asu,
       ucert + wapi_pki::pem("EC PRIVATE KEY", {0x30, 0x82, 0x01, 0x00, 0x02, 0x01}),
       "[WAPI-DEBUG]Base64 decode prikey error\n", 2},
      {"key DER too short", asu, ucert + wapi_pki::pem("EC PRIVATE KEY", {0x30, 0x03, 0x02, 0x01, 0x01}),
       nullptr, 0},
      {"no certificate block", asu, ukey, "[WAPI-DEBUG]get user cert error. \n", 2},
      {"user certificate body not a multiple of 4", asu, drop_char(ucert) + ukey,
       "[WAPI-DEBUG]Base64 decode user cert error\n", 2},
      {"no ASU block", "", user_text(u), "[WAPI-DEBUG]get asu cert error. \n", 2},
      {"ASU END before BEGIN", swap_lines(asu, "CERTIFICATE"), user_text(u),
       "[WAPI-DEBUG]get asu cert error. \n", 2},
      {"ASU body not a multiple of 4", drop_char(asu), user_text(u),
       "[WAPI-DEBUG]Base64 decode asu cert error\n", 2},
      {"ASU key compressed", cert_pem(asu_bad_key), user_text(u),
       "[WAPI-DEBUG]get asu public key fial. \n", 2},
      {"key block pair mismatch", asu, ucert + key_pem({other.priv, u.key.pub}),
       "[WAPI-DEBUG]verify_key the public_private_key fail. \n", 2},
      {"key block of another certificate", asu, ucert + key_pem(other),
       "[WAPI-DEBUG]user cert public key does not match the private key. \n", 2},
      {"ASU signed by another key", cert_pem(asu_not_self), user_text(u),
       "in x509_verify_cert X509_verify(asu_cert) failure\n", 5},
      {"user issued by another ASU", asu, user_text(user_by_other),
       "in x509_verify_cert X509_verify(user_cert) failure\n", 5},
      {"user signature corrupted", asu, user_text(issue(corrupt)),
       "in x509_verify_cert X509_verify(user_cert) failure\n", 5},
      {"user signature not extractable", asu, user_text(issue(long_r)), nullptr, 0},
      {"user subject too long for an identity", asu, user_text(issue(long_name)),
       "[WAPI libquorv.so] in init_cert: no station identity in the user certificate\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured for every case, because the key pair check prints to stdout; the text is collected
    // right after the load, before any check can leave the loop body.
    testing::internal::CaptureStdout();
    const int r = load(c.asu, c.user);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(zel_eloop.cert_loaded, 0u);
    EXPECT_EQ(host_.count_log_exact("[WAPI-DEBUG]get_x509_cert over\n"), 1u);
    size_t failure_lines = 0;
    // Counts all the listed lines, not only the expected one: a load must stop at its first
    // failure and name just that.
    for (const char* line : kFailureLines) failure_lines += host_.count_log_exact(line);
    // Some failures are told only by the return value. For them none of the listed lines may
    // appear, and the checks below, which need a line, are skipped.
    if (!c.line) {
      EXPECT_EQ(failure_lines, 0u);
      continue;
    }
    EXPECT_EQ(failure_lines, 1u);
    bool found = false;
    for (const auto& l : host_.logs()) {
      if (l.text == c.line) {
        found = true;
        // The level is part of what is checked: 2 for parsing and key failures, 5 for a failed
        // signature or identity.
        EXPECT_EQ(l.level, c.level);
      }
    }
    EXPECT_TRUE(found);
    if (std::string(c.name) == "ASU key compressed") {
      // The key extractor logs a line of its own besides the loader's; it is not in kFailureLines
      // and so does not upset the count of one.
      EXPECT_TRUE(host_.has_log("zel_x509_get_pubkey: 'external/wapi/cert', '"));
    }
    if (std::string(c.name) == "user subject too long for an identity") {
      EXPECT_EQ(get_cert_obj(1)->private_key, nullptr);  // the refused credentials are released
    }
    if (std::string(c.name) == "key block pair mismatch") {
      EXPECT_EQ(out, "ecc192_verify call fail \n");
    }
  }
}

// Nothing past a field's 2048 bytes is read: an ASU block whose end marker
// is cut at the end of its field is not completed by the next field.
TEST_F(CertLoad, FieldEndIsTheTextEnd) {
  const std::string asu = cert_pem(pki().asu);
  const std::string end = "-----END CERTIFICATE-----\n";
  // Ten characters, "-----END C", close the ASU field, and the remaining "ERTIFICATE-----" opens
  // the user field. A scan that ran over the boundary would see a complete marker and accept the
  // block.
  const size_t cut = 10;
  std::string field = asu.substr(0, asu.size() - end.size()) + end.substr(0, cut);
  // Padding in front pushes the cut marker against the field's last byte, leaving no NUL to stop a
  // scan.
  field.insert(0, std::string(WAPI_CERT_FIELD_LEN - field.size(), ' '));
  ASSERT_EQ(field.size(), static_cast<size_t>(WAPI_CERT_FIELD_LEN));
  auto p = cert_param(field, "");
  const std::string user = end.substr(cut) + user_text(pki().user);
  // Copied straight into the field, which cert_param has already zeroed, so the text ends in a
  // NUL.
  std::memcpy(p->para.user_cert, user.data(), user.size());
  host_.clear();
  EXPECT_EQ(init_cert(p.get()), -1);
  EXPECT_EQ(host_.count_log_exact("[WAPI-DEBUG]get asu cert error. \n"), 1u);
}

TEST_F(CertLoad, FailedReloadReleasesEarlierCredentials) {
  ASSERT_EQ(load(pki().user), 0);
  ASSERT_EQ(zel_eloop.cert_loaded, 1u);
  // The user field has a key but no certificate, so this load fails after a good one has filled
  // the object.
  EXPECT_EQ(load(cert_pem(pki().asu), key_pem(pki().user.key)), -1);
  EXPECT_EQ(zel_eloop.cert_loaded, 0u);
  for (const char* member : {"asu_cert_st", "user_cert_st", "asu_pubkey", "private_key", "cert_bin->data"}) {
    SCOPED_TRACE(member);
    // load() cleared the log, so these lines come from the failed reload alone; exactly one each
    // means that no member is freed twice or left out.
    EXPECT_EQ(host_.count_log(std::string(" free ") + member + "\n"), 1u);
  }
  const cert_obj* obj = get_cert_obj(1);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->user_cert_st, nullptr);
  EXPECT_EQ(obj->asu_cert_st, nullptr);
  // Only the data is released. The cert_bin holder belongs to the registration and stays, which is
  // why it can be dereferenced here.
  EXPECT_EQ(obj->cert_bin->data, nullptr);
  // The load after it works again.
  ASSERT_EQ(load(pki().user), 0);
  expect_loaded(pki().user);
}

TEST_F(CertLoad, CleanupReleases) {
  ASSERT_EQ(load(pki().user), 0);
  // The call returns -1 although the checks below find everything released, so the value does not
  // tell whether the cleanup worked.
  EXPECT_EQ(cleanup_cert(), -1);
  const cert_obj* obj = get_cert_obj(1);
  ASSERT_NE(obj, nullptr);
  EXPECT_FALSE(obj->asu_cert_st || obj->asu_pubkey || obj->user_cert_st || obj->private_key ||
               obj->cert_bin->data);
  EXPECT_EQ(obj->cert_bin->len, 0);
  EXPECT_EQ(zel_eloop.cert_loaded, 0u);
}

// With every level let through, the private key shows in no log line,
// neither as bytes nor as the hex of any four consecutive key bytes.
TEST_F(CertLoad, PrivateKeyNeverLogged) {
  const Credential& u = pki().user;
  ASSERT_EQ(load(u), 0);
  const Bytes& d = u.key.priv;
  EXPECT_FALSE(host_.log_contains_bytes(d.data(), d.size()));
  // Shows that the load does dump decoded buffers to this log; without it the searches for key
  // bytes could pass simply because nothing was logged.
  EXPECT_TRUE(host_.has_log("***hexdump Base64Dec buffer=(len=98,0x62)"));
  const std::string log = host_.log_text();
  // Slides a four-byte window over the key: 24 bytes give 21 windows, starting at 0 to 20. A
  // shorter window could match unrelated hex by chance.
  for (size_t i = 0; i + 4 <= d.size(); ++i) {
    // Eight hex digits and the terminating NUL.
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%02X%02X%02X%02X", d[i], d[i + 1], d[i + 2], d[i + 3]);
    EXPECT_EQ(log.find(hex), std::string::npos) << "key bytes at " << i;
  }
}

// A plain TEST without the fixture, so no init() has run here; fixture tests that ran earlier
// closed the library in TearDown, which leaves slot 1 empty.
TEST(CertLoadEdge, NullAndUnregistered) {
  EXPECT_EQ(init_cert(nullptr), -1);
  EXPECT_EQ(get_x509_cert(nullptr, nullptr), -1);
  EXPECT_EQ(x509_verify_cert(nullptr), -1);
  // Nothing to compare: the call passes if it returns on a null object.
  x509_free_obj_data(nullptr);
  // Before wapi_lib_init no object is registered: the load fails cleanly.
  EXPECT_EQ(init_cert(cert_param(cert_pem(pki().asu), user_text(pki().user)).get()), -1);
  EXPECT_EQ(zel_eloop.cert_loaded, 0u);
}

}  // namespace
