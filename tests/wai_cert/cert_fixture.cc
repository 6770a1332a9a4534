// SPDX-License-Identifier: BSD-3-Clause
// cert_fixture.cc - the station in certificate mode and its peers.
#include "cert_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace quorv::test {

NetCreds& CertStation::creds() {
  // One PKI for the whole test program: generating keys and certificates
  // is the slow part.
  static NetCreds c = make_creds();
  return c;
}

void CertStation::SetUp() {
  ASSERT_EQ(host_.init(), 0);
  wapi_set_log_level(2);  // the position and derivation lines are level 2
  wapi_user_param p;
  std::memset(&p, 0, sizeof p);
  p.auth_type = AUTH_TYPE_WAPI_CERT;
  const NetCreds& c = creds();
  ASSERT_LT(c.asu_pem.size(), sizeof p.para.asu_cert);
  ASSERT_LT(c.user_pem.size(), sizeof p.para.user_cert);
  std::memcpy(p.para.asu_cert, c.asu_pem.data(), c.asu_pem.size());
  std::memcpy(p.para.user_cert, c.user_pem.data(), c.user_pem.size());
  ASSERT_EQ(wapi_set_user(&p), 0);
  ASSERT_EQ(zel_eloop.cert_loaded, 1u);
  asu_ = std::make_unique<TestAsu>(c.asu);
  ae_.set_expected_sta_ie(expected_asue_ie(false));
  // The AE takes the requests in (so that it follows the station's
  // sequence numbers); the tests answer them through the ASU themselves.
  ae_.on_subtype(4, [](TestAe&, const WaiHeader&, const ByteVec&) { return std::vector<ByteVec>{}; });
  associate();
}

void CertStation::TearDown() {
  host_.exit();
  wapi_set_log_level(3);
}

void CertStation::associate() {
  const ByteVec& ie = ae_.ae_ie();
  wapi_set_msg(CONN_ASSOC, ae_.ae_mac().data(), ae_.sta_mac().data(), ie.empty() ? nullptr : ie.data(),
               static_cast<u8>(ie.size()));
  ae_.new_association();
}

ByteVec CertStation::activate(uint8_t flag) {
  const size_t before = sent();
  deliver(ae_.build(3, asu_->activation_body(flag)));
  if (sent() == before) return {};
  const ByteVec request = last_sent();
  (void)ae_.receive(request);
  why_.clear();
  ok_ = asu_->parse_request(request, req_, &why_);
  return request;
}

void CertStation::respond(const ResponseOptions& opt) {
  deliver(ae_.build(5, asu_->response_body(req_, opt)));
}

void CertStation::run_keys() {
  ae_.set_bk(asu_->bk());
  std::vector<ByteVec> queue = {ae_.unicast_request(false)};
  // Play the AE until the station has nothing more to say.
  for (int round = 0; round < 8 && !queue.empty(); ++round) {
    std::vector<ByteVec> next;
    for (const ByteVec& f : queue) {
      const size_t before = sent();
      deliver(f);
      for (size_t i = before; i < sent(); ++i) {
        std::vector<ByteVec> answers = ae_.receive(host_.frames()[i]);
        next.insert(next.end(), answers.begin(), answers.end());
      }
    }
    queue = std::move(next);
  }
}

void CertStation::full_association(uint8_t flag) {
  ASSERT_FALSE(activate(flag).empty());
  ASSERT_TRUE(ok_) << why_;
  finish_association();
}

void CertStation::finish_association() {
  respond();
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
  asu_->accept();
  run_keys();
  ASSERT_TRUE(ae_.errors().empty()) << ae_.errors().front();
  ASSERT_EQ(state(), static_cast<uint32_t>(WAPISM_FINISH));
}

}  // namespace quorv::test

namespace quorv::test {

NetCreds make_creds() {
  auto c = make_pki_creds(nullptr, "station", "access point");
  if (!c) std::abort();
  return std::move(*c);
}

}  // namespace quorv::test
