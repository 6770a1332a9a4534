// SPDX-License-Identifier: BSD-3-Clause
// creds.cc - the test PKI of the fault tests.
#include "creds.h"

#include <cstdlib>
#include <cstring>

#include "host/quorv.h"
#include "wapi_pki.h"

namespace quorv::test {

// Makes one PKI on first use and loads the station's credentials from it, or from a pre-shared
// key, through wapi_set_user. The PKI lives in a function-local static, so later calls share it;
// if it cannot be made the program aborts, as no caller checks for that.
const FaultCreds& fault_creds() {
  static const FaultCreds c = [] {
    auto made = make_pki_creds(nullptr, "station", "access point");
    if (!made) std::abort();
    return std::move(*made);
  }();
  return c;
}

int set_psk_user(const std::string& psk) {
  wapi_user_param p;
  std::memset(&p, 0, sizeof p);
  p.auth_type = AUTH_TYPE_WAPI_PSK;
  p.para.kl = static_cast<uint32_t>(psk.size());
  std::memcpy(p.para.kv, psk.data(), psk.size());
  return wapi_set_user(&p);
}

int set_cert_user() {
  const FaultCreds& c = fault_creds();
  static wapi_user_param p;  // two 2048-byte fields: off the stack
  // The record is static, so this clears what an earlier call left.
  std::memset(&p, 0, sizeof p);
  p.auth_type = AUTH_TYPE_WAPI_CERT;
  std::memcpy(p.para.asu_cert, c.asu_pem.data(), c.asu_pem.size());
  std::memcpy(p.para.user_cert, c.user_pem.data(), c.user_pem.size());
  return wapi_set_user(&p);
}

}  // namespace quorv::test
