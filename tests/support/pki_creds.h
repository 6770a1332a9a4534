// SPDX-License-Identifier: BSD-3-Clause
// pki_creds.h - the station's and the network's credentials from the test
// PKI, and the PEM reading the tools need for credentials given as files.
#pragma once

#include <optional>
#include <string>

#include "test_asu.h"

namespace quorv::test {

// PkiCreds - what the station is handed (the PEM texts) and what the ASU
// and the AE hold.
struct PkiCreds {
  std::string asu_pem;   // the ASU certificate
  std::string user_pem;  // the user certificate and its EC private key
  AsuCredentials asu;    // what the ASU and the AE hold
};

// make_pki_creds - a fresh ASU, and a station and an AE certificate issued
// by it, with the given common names (a null ASU name keeps the test PKI's
// default). Empty when the test PKI fails.
std::optional<PkiCreds> make_pki_creds(const char* asu_name, const char* station_name,
                                       const char* ae_name);

// pem_block - the DER of the first PEM block with the given label in text;
// false when there is none or its Base64 is malformed.
bool pem_block(const std::string& text, const std::string& label, ByteVec& der);

// ec_private_scalar - the 24-byte private key of an RFC 5915 ECPrivateKey
// (SEQUENCE { INTEGER 1, OCTET STRING d, ... }).
bool ec_private_scalar(const ByteVec& der, ByteVec& d);

}  // namespace quorv::test
