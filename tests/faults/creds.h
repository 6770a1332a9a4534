// creds.h - the test PKI of the fault tests, and a station set up in
// either mode behind the recording host.
#pragma once

#include <string>

#include "test_asu.h"

namespace quorv::test {

struct FaultCreds {
  std::string asu_pem;   // the ASU certificate
  std::string user_pem;  // the user certificate and its EC private key
  AsuCredentials asu;    // what the ASU and the AE hold
};

// fault_creds - one PKI for the whole test program (made on first use).
const FaultCreds& fault_creds();

// set_psk_user / set_cert_user - wapi_set_user in the mode; returns its
// result.
int set_psk_user(const std::string& psk);
int set_cert_user();

}  // namespace quorv::test
