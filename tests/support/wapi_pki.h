// SPDX-License-Identifier: BSD-3-Clause
// wapi_pki.h - a test PKI of the WAPI profile, built on OpenSSL's BN and EC
// arithmetic (not on the library's own ECC).
//
// It makes a self-signed ASU certificate, user and AE certificates issued
// by it, and their EC private keys, all on the 192-bit curve of
// GB 15629.11 (OID 1.2.156.11235.1.1.2.1):
//   subjectPublicKeyInfo  id-ecPublicKey 1.2.840.10045.2.1, parameters = the
//                         curve OID, key = 0x04 || x || y
//   signature algorithm   1.2.156.11235.1.1.1, parameters = the curve OID
//   signature             ECDSA over SHA-256, the whole 256-bit digest
//                         reduced mod n (not cut to 192 bits), DER
//                         SEQUENCE { INTEGER r, INTEGER s }
//   EC private key        RFC 5915 DER of 98 bytes under the PEM label
//                         "EC PRIVATE KEY"
// OpenSSL does not know the curve's identifier, so the DER is written here;
// OpenSSL does key generation, point multiplication and the modular
// arithmetic of signing on the explicit curve (EC_GROUP_new_curve_GFp).
//
// Options cover the edge cases the tests need: serial numbers of a given
// element size, GeneralizedTime validity, a certificate signed by another
// key than its issuer's, a corrupted signature, r and s of chosen INTEGER
// lengths (by re-drawing the nonce) or raw r / s contents.
#pragma once

#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wapi_pki {

using Bytes = std::vector<uint8_t>;

// The curve and algorithm identifiers, as complete DER elements.
extern const Bytes kCurveOid;       // 06 09 2A 81 1C D7 63 01 01 02 01
extern const Bytes kEcPublicKeyOid; // 06 07 2A 86 48 CE 3D 02 01
extern const Bytes kSignatureOid;   // 06 08 2A 81 1C D7 63 01 01 01

// curve_group - the 192-bit curve as an OpenSSL group with its base point,
// order and cofactor 1; made and checked once, never freed.
const EC_GROUP* curve_group();

// KeyPair - a key on the curve: priv = 24-byte big-endian d, pub = 49-byte
// 0x04 || x || y.
struct KeyPair {
  Bytes priv;
  Bytes pub;
};

// generate_key - a fresh key pair (d uniform in 1 .. n-1).
KeyPair generate_key();
// key_from_private - the key pair of a given 24-byte d.
KeyPair key_from_private(const Bytes& priv);

// sign - ECDSA with SHA-256 as the WAPI profile uses it: r || s, 24 bytes
// each. With r_len / s_len non-zero, nonces are drawn until the DER INTEGER
// contents of r and s have exactly those lengths (feasible for 23 to 25;
// std::nullopt after too many draws).
std::optional<Bytes> sign(const KeyPair& key, const Bytes& msg, size_t r_len = 0,
                          size_t s_len = 0);
// verify - textbook ECDSA verification of r || s with e = SHA-256 mod n.
bool verify(const Bytes& pub, const Bytes& msg, const Bytes& sig);

struct CertOptions {
  // Subject name: C, O, CN (a long CN makes a long Name).
  std::string country = "CN";
  std::string organization = "Quorv Test";
  std::string common_name = "user";
  // Serial number: its INTEGER content (empty: 8 random bytes, positive);
  // or, with serial_element_len non-zero, a positive random INTEGER whose
  // complete element (tag, length octets, content) has exactly that size
  // (any size from 3 to 65539 but 130, which DER cannot give).
  Bytes serial;
  size_t serial_element_len = 0;
  // Validity as "YYYYMMDDHHMMSSZ"; written as UTCTime unless
  // generalized_time is set.
  std::string not_before = "20250101000000Z";
  std::string not_after = "20450101000000Z";
  bool generalized_time = false;
  // The subject's key; empty: a fresh one is generated.
  std::optional<KeyPair> key;
  // Sign with this key instead of the issuer's (the issuer name stays).
  std::optional<KeyPair> sign_with;
  // Flip one bit of s after signing.
  bool corrupt_signature = false;
  // Re-draw the nonce until r and s have these INTEGER content lengths.
  size_t r_len = 0;
  size_t s_len = 0;
  // Write these INTEGER contents verbatim as r and s (no valid signature).
  std::optional<Bytes> raw_r;
  std::optional<Bytes> raw_s;
  // basicConstraints cA = TRUE (set for an ASU).
  bool ca = false;
};

// Credential - a certificate with its key and its pieces.
struct Credential {
  Bytes der;      // the whole Certificate
  Bytes tbs;      // the TBSCertificate element
  Bytes subject;  // the subject Name element
  Bytes issuer;   // the issuer Name element
  Bytes serial;   // the serialNumber INTEGER element
  KeyPair key;    // the subject's key
};

// make_asu - a self-signed ASU certificate (common_name defaults to "asu"
// when the options leave "user").
std::optional<Credential> make_asu(CertOptions opts = {});
// issue - a certificate for opts' subject, issued (and signed) by issuer.
std::optional<Credential> issue(const Credential& issuer, CertOptions opts = {});

// der_element - tag, DER length octets and content.
Bytes der_element(uint8_t tag, const Bytes& content);
// key_der - the 98-byte RFC 5915 DER of a key pair (priv and pub taken as
// given, so a mismatched pair can be written on purpose).
Bytes key_der(const KeyPair& key);
// pem - a PEM block (RFC 7468) with 64-character lines.
std::string pem(const std::string& label, const Bytes& der);
std::string cert_pem(const Credential& c);
std::string key_pem(const KeyPair& key);

}  // namespace wapi_pki
