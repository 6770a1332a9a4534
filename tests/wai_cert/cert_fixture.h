// SPDX-License-Identifier: BSD-3-Clause
// cert_fixture.h - a station in certificate mode between the recording
// host and the test AE / test ASU (OpenSSL), for the tests of the
// certificate exchange.
#pragma once

#include "pki_creds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cert/quorv_cert.h"
#include "host/quorv.h"
#include "test_ae.h"
#include "test_asu.h"
#include "test_host.h"
#include "wapi_pki.h"

namespace quorv::test {

inline const Mac kAeMac = {0x00, 0x14, 0x72, 0x0a, 0x0b, 0x0c};
inline const Mac kStaMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// The station's and the network's credentials from the test PKI.
using NetCreds = PkiCreds;

NetCreds make_creds();

class CertStation : public ::testing::Test {
 public:
  // creds - the PKI shared by every test of the program.
  static NetCreds& creds();

 protected:
  void SetUp() override;
  void TearDown() override;

  // associate - CONN_ASSOC with the AE (state 1, sequence counters reset).
  void associate();
  // deliver - one frame to the station.
  void deliver(const ByteVec& f) { wapi_set_rx_wai(f.data(), static_cast<int>(f.size())); }
  // sent - frames the station has sent so far.
  size_t sent() const { return host_.frames().size(); }
  const ByteVec& last_sent() const { return host_.frames().back(); }

  // activate - an activation with the flag; returns the request it
  // produced and parses it into req_ (ok_ tells whether the ASU accepted
  // it), or an empty vector when the station did not answer.
  ByteVec activate(uint8_t flag = 0);
  // respond - the ASU's answer to req_ delivered to the station.
  void respond(const ResponseOptions& opt = {});
  // run_keys - the unicast key negotiation and multicast announcement
  // after an accepted response, played by the test AE with the ASU's BK.
  void run_keys();
  // full_association - activation (with the flag), request, then
  // finish_association: state 7.
  void full_association(uint8_t flag = 0);
  // finish_association - after an accepted request: the ASU's response,
  // then the keys: state 7.
  void finish_association();

  uint32_t state() const { return s_asue ? s_asue->wapi_state : 0xffffffffu; }

  RecordingHost host_;
  TestAe ae_{kAeMac, kStaMac, ByteVec(16, 0)};
  std::unique_ptr<TestAsu> asu_;
  AccessRequest req_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace quorv::test
