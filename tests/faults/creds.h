// SPDX-License-Identifier: BSD-3-Clause
// creds.h - the test PKI of the fault tests, and a station set up in
// either mode behind the recording host.
#pragma once

#include <string>

#include "pki_creds.h"

namespace quorv::test {

using FaultCreds = PkiCreds;

// fault_creds - one PKI for the whole test program (made on first use).
const FaultCreds& fault_creds();

// set_psk_user / set_cert_user - wapi_set_user in the mode; returns its
// result.
int set_psk_user(const std::string& psk);
int set_cert_user();

}  // namespace quorv::test
