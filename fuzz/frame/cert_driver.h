// SPDX-License-Identifier: BSD-3-Clause
// cert_driver.h - the certificate side of the frame fuzz target: a test AE
// and ASU with fixed test credentials, on the library's own exported ECC
// and hashing (the harness only needs to be deterministic; the tests check
// the exchange against OpenSSL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzcert {

using Bytes = std::vector<uint8_t>;

// use_credentials - hands the station the test certificates (certificate
// mode); returns false when the library refuses them.
bool use_credentials();

// CertAe - the AE's and the ASU's part of the exchange.
class CertAe {
 public:
  // activation - an authentication activation frame (subtype 3) with the
  // given flag and the identifier in force.
  Bytes activation(uint16_t seq, uint8_t flag);
  // response - a correct access authentication response frame (subtype 5)
  // to the station's request, signed by the ASU and the AE; false when the
  // request is too short to be answered.
  bool response(uint16_t seq, const Bytes& request, Bytes& out);
  // accepted - the station took the last response: the next activation
  // carries the identifier derived from it.
  void accepted();

 private:
  uint8_t auth_id_[32] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t temp_priv_[24] = {};
  uint8_t temp_pub_[49] = {};
};

// ae_certificate - the AE's certificate (DER) of the test credentials.
Bytes ae_certificate();

// sign_as_asu / sign_as_ae - the 48-byte signature (r || s) of the test
// ASU or AE over len bytes of msg.
void sign_as_asu(const uint8_t* msg, size_t len, uint8_t sig[48]);
void sign_as_ae(const uint8_t* msg, size_t len, uint8_t sig[48]);

// fix_frame - helps a mutated frame past the checks that random bytes
// cannot pass. With fix_echoes: an activation (subtype 3) gets the
// identifier the station holds; a response (subtype 5) gets the station's
// challenge and key data and matching nonces in its verification result.
// With resign: a response whose layout can still be followed gets valid
// ASU and AE signatures over its (mutated) contents, so the checks after
// the signatures are reached. Other frames stay as they are.
void fix_frame(Bytes& frame, bool resign, bool fix_echoes);

}  // namespace fuzzcert
