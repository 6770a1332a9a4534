// SPDX-License-Identifier: BSD-3-Clause
// test_asu.h - the certificate side of a test access point and its
// authentication service unit, on OpenSSL only (never the library's ECC or
// hashing), so that the library's certificate exchange is checked against
// an independent implementation.
//
// TestAsu holds the ASU's and the AE's key pairs and certificates and the
// station's certificate. It builds authentication activations (subtype 3),
// parses and verifies the station's access authentication request
// (subtype 4: every field, and the ECDSA signature under the user
// certificate's key), and answers with an access authentication response
// (subtype 5): a fresh AE challenge and temporary ECDH key, the
// certificate verification result signed by the ASU key and the whole
// message signed by the AE key. From its own ECDH it derives the BK, the
// BKID and the identifier of the next BK rekeying, which the test AE uses
// for the unicast and multicast exchanges.
//
// ECDSA here is that of the library's peers: e = SHA-256(message) read as a
// 256-bit integer and reduced mod n (not cut to the leftmost 192 bits), on
// the explicit 192-bit curve of GB 15629.11.
//
// Typical use:
//
//   quorv::test::TestAsu asu(creds);
//   auto act = asu.activation_frame(seq, 0x00);        // to the station
//   quorv::test::AccessRequest req;
//   ASSERT_TRUE(asu.parse_request(sent_frame, req, &why));
//   auto rsp = asu.response_frame(req, seq + 1, {});    // to the station
//   asu.bk(); asu.bkid(bssid, own); asu.next_auth_id();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorv::test {

using ByteVec = std::vector<uint8_t>;

// ---- OpenSSL oracles on the 192-bit curve of GB 15629.11 ----

// The curve's object identifier as WAI carries it (DER, 11 bytes).
const ByteVec& wapi_curve_oid();
// A temporary key pair: 24-byte private scalar, 49-byte public point.
struct EcKeyPair {
  ByteVec priv;  // 24 bytes, big-endian
  ByteVec pub;   // 0x04 || x || y
};
EcKeyPair wapi_genkey();
// wapi_public_key - 0x04 || x || y of d*G for a 24-byte scalar d.
ByteVec wapi_public_key(const ByteVec& priv);
// wapi_sign - ECDSA (SHA-256, e mod n) with a 24-byte private key: r || s.
ByteVec wapi_sign(const ByteVec& priv, const uint8_t* msg, size_t len);
// wapi_verify - ECDSA verification under a 49-byte public key.
bool wapi_verify(const ByteVec& pub, const uint8_t* msg, size_t len, const ByteVec& sig);
// wapi_ecdh_x - x coordinate (24 bytes) of priv * peer; empty when the
// peer is not a point on the curve.
ByteVec wapi_ecdh_x(const ByteVec& priv, const ByteVec& peer_pub);
// wapi_on_curve - whether a 49-byte key is an uncompressed curve point.
bool wapi_on_curve(const ByteVec& pub);
// kd_hmac_sha256 - KD-HMAC-SHA256 of GB 15629.11: HMAC blocks chained on
// the previous block, cut to len bytes.
ByteVec kd_hmac_sha256(const ByteVec& text, const ByteVec& key, size_t len);
ByteVec sha256(const ByteVec& data);

// ---- certificates ----

// cert_identity - subject Name, issuer Name and serialNumber elements of a
// DER certificate, concatenated (the data of a WAI identity).
ByteVec cert_identity(const ByteVec& der);
// cert_public_key - the certificate's public key as 0x04 || x || y.
ByteVec cert_public_key(const ByteVec& der);

// The credentials of the network: the ASU (issuer of both certificates),
// the AE, and the station's certificate (its private key stays with the
// library under test; only its public key is needed here).
struct AsuCredentials {
  ByteVec asu_cert;   // DER
  ByteVec asu_priv;   // 24 bytes
  ByteVec ae_cert;    // DER
  ByteVec ae_priv;    // 24 bytes
  ByteVec user_cert;  // DER
};

// wai_frame - a WAI frame: version 1, type 1, the subtype, reserved 0,
// length, packets_sc, no fragmentation, then the body.
ByteVec wai_frame(uint8_t stype, uint16_t packets_sc, const ByteVec& body);

// The station's request, field by field.
struct AccessRequest {
  uint16_t packets_sc = 0;
  uint8_t flag = 0;
  ByteVec auth_id;       // 32
  ByteVec nasue;         // 32
  ByteVec asue_key;      // 49
  uint16_t ae_id_type = 0;
  ByteVec ae_id;
  uint16_t cert_type = 0;
  ByteVec cert;
  uint8_t ecdh_type = 0;
  ByteVec ecdh_param;
  uint16_t sig_attr_len = 0;
  uint16_t signer_id_type = 0;
  ByteVec signer_id;
  ByteVec sign_alg;      // the 18-byte algorithm block
  ByteVec signature;     // 48
  ByteVec signed_part;   // body bytes covered by the signature
};

// The response before it is serialised: every field can be changed by a
// test (edit_fields) before the signatures are computed.
struct ResponseFields {
  uint8_t flag = 0x08;
  ByteVec nasue;
  ByteVec nae;
  uint8_t access_result = 0;
  ByteVec asue_key;
  ByteVec ae_key;
  uint16_t ae_id_type = 1;
  ByteVec ae_id;
  uint16_t asue_id_type = 1;
  ByteVec asue_id;
  // Certificate verification result.
  uint8_t result_type = 2;
  ByteVec res_nae;
  ByteVec res_nasue;
  uint8_t result1 = 0;  // the AE's certificate
  uint16_t cert1_type = 1;
  ByteVec cert1;
  uint8_t result2 = 0;  // the station's certificate
  uint16_t cert2_type = 1;
  ByteVec cert2;
  // Signature attributes (signer identity, algorithm block).
  uint8_t asu_sig_type = 1;
  ByteVec asu_signer_id;
  uint8_t ae_sig_type = 1;
  ByteVec ae_signer_id;
  ByteVec sign_alg;
};

// Where the attributes of the last signed response start (body offsets).
struct ResponseLayout {
  size_t result_attr = 0;
  size_t asu_sig_attr = 0;
  size_t ae_sig_attr = 0;
};

struct ResponseOptions {
  // Called on the fields before signing (a test's deliberate errors that
  // the signatures then cover).
  std::function<void(ResponseFields&)> edit_fields;
  // Called on the signed body (errors the signatures do not cover).
  std::function<void(ByteVec& body)> edit_body;
  bool zero_asu_sig = false;
  bool zero_ae_sig = false;
};

class TestAsu {
 public:
  explicit TestAsu(AsuCredentials creds);

  const AsuCredentials& creds() const { return creds_; }
  const ByteVec& ae_identity() const { return ae_identity_; }
  const ByteVec& asu_identity() const { return asu_identity_; }
  const ByteVec& user_identity() const { return user_identity_; }

  // The authentication identifier the next activation carries: random at
  // first, then the one derived at the end of each accepted exchange.
  const ByteVec& auth_id() const { return auth_id_; }

  // activation_body / activation_frame - an activation with the given
  // flag, the current identifier, the ASU identity, the AE certificate and
  // the curve's ECDH parameter.
  ByteVec activation_body(uint8_t flag) const;
  ByteVec activation_frame(uint16_t packets_sc, uint8_t flag) const {
    return wai_frame(3, packets_sc, activation_body(flag));
  }

  // parse_request - reads a whole request frame (header included), checks
  // its shape, its fields against the activation (identifier, AE identity,
  // ECDH parameter, certificate and identity of the station) and its
  // signature under the user certificate's key. On failure `why` says
  // which check failed.
  bool parse_request(const ByteVec& frame, AccessRequest& req, std::string* why) const;

  // response_fields - the fields of a correct response to `req`, with a
  // fresh AE challenge and temporary key (kept for the BK derivation).
  ResponseFields response_fields(const AccessRequest& req);
  // sign_response - serialises the fields and signs them: the ASU over the
  // verification result attribute, the AE over everything before its own
  // attribute.
  ByteVec sign_response(const ResponseFields& f, bool zero_asu_sig = false,
                        bool zero_ae_sig = false) const;
  // response_body / response_frame - a signed response to `req`; also
  // derives the BK (see bk()) from this side's ECDH.
  ByteVec response_body(const AccessRequest& req, const ResponseOptions& opt);
  ByteVec response_frame(const AccessRequest& req, uint16_t packets_sc,
                         const ResponseOptions& opt) {
    return wai_frame(5, packets_sc, response_body(req, opt));
  }

  // The keys of the last response: BK, the identifier that a following BK
  // rekeying must carry, and the BKID for the two addresses.
  const ResponseLayout& last_layout() const { return layout_; }
  const ByteVec& bk() const { return bk_; }
  const ByteVec& next_auth_id() const { return next_auth_id_; }
  ByteVec bkid(const uint8_t bssid[6], const uint8_t own[6]) const;
  // accept - the station accepted the last response: the next activation
  // carries the derived identifier.
  void accept() { auth_id_ = next_auth_id_; }

 private:
  AsuCredentials creds_;
  ByteVec asu_pub_, ae_pub_, user_pub_;
  ByteVec asu_identity_, ae_identity_, user_identity_;
  ByteVec auth_id_;
  EcKeyPair ae_temp_;
  ByteVec nae_;
  ByteVec bk_, next_auth_id_;
  mutable ResponseLayout layout_;
};

}  // namespace quorv::test
