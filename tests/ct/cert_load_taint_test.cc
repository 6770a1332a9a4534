// SPDX-License-Identifier: BSD-3-Clause
// cert_load_taint_test.cc - the private-key path of the credential load
// under memcheck in the taint build: the PEM text of the key (and, through
// wapi_set_user, the whole user field that carries it) is secret; only the
// framing (boundaries, line layout, DER tags and lengths), the key's public
// part and the certificates are declared public by the library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../cert/cert_test_util.h"
#include "cert/cert_internal.h"
#include "cert/quorv_cert.h"
#include "base/ct.h"
#include "test_host.h"
#include "wapi_pki.h"

namespace {

namespace ct = quorv::ct;
using cert_test::Bytes;

struct Pki {
  wapi_pki::Credential asu, user;
};
const Pki& pki() {
  static const Pki p = [] {
    Pki k;
    k.asu = *wapi_pki::make_asu();
    k.user = *wapi_pki::issue(k.asu);
    return k;
  }();
  return p;
}

Bytes public_copy(const uint8_t* p, size_t n) {
  ct::mark_public(p, n);
  return Bytes(p, p + n);
}

// The steps one by one: PEM body, Base64 (Base64Dec), the key's DER
// (unpack_private_key).
TEST(TaintCertLoad, KeyBlockDecoding) {
  const wapi_pki::KeyPair& key = pki().user.key;
  // Line ends of both kinds and a blank: the layout is public, the
  // characters secret.
  std::string text = "junk\r\n" + wapi_pki::key_pem(key) + " \n";
  ct::mark_secret(text.data(), text.size());
  std::string body(text.size(), '\0');
  size_t chars = 0;  // public: the number of alphabet characters
  ASSERT_TRUE(quorv::cert::pem_body(
      quorv::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      quorv::cert::kKeyBegin, quorv::cert::kKeyEnd, std::span<char>(body.data(), body.size()),
      chars));
  Bytes der(chars / 4 * 3);
  const int n = Base64Dec(der.data(), body.c_str(), static_cast<uint32_t>(chars));
  ASSERT_EQ(n, 98);
  unpacked_key k{};
  ASSERT_EQ(unpack_private_key(&k, der.data(), static_cast<int16_t>(n)), 98);
  ASSERT_EQ(k.prikey_len, 24);
  EXPECT_EQ(public_copy(k.prikey, k.prikey_len), key.priv);
  ASSERT_EQ(k.bitstring_len, 50);
  EXPECT_EQ(Bytes(k.bitstring + 1, k.bitstring + 50), key.pub);  // public already
  EXPECT_EQ(Bytes(k.oid, k.oid + k.oid_len),
            Bytes(wapi_pki::kCurveOid.begin() + 2, wapi_pki::kCurveOid.end()));
}

// The whole load as the host starts it, key-pair test and certificate
// verification included.
TEST(TaintCertLoad, ThroughSetUser) {
  quorv::test::RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  auto p = cert_test::cert_param(wapi_pki::cert_pem(pki().asu),
                                 wapi_pki::key_pem(pki().user.key) + wapi_pki::cert_pem(pki().user));
  ASSERT_EQ(wapi_set_user(p.get()), 0);
  EXPECT_EQ(zel_eloop.cert_loaded, 1);
  const cert_obj* obj = zel_eloop.cert;
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->private_key, nullptr);
  EXPECT_EQ(public_copy(obj->private_key->data, obj->private_key->len), pki().user.key.priv);
  EXPECT_EQ(Bytes(obj->user_cert_st->data, obj->user_cert_st->data + obj->user_cert_st->len),
            pki().user.der);
}

}  // namespace
