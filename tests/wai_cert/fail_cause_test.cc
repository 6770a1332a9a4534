// SPDX-License-Identifier: BSD-3-Clause
// fail_cause_test.cc - why a certificate association failed, as
// wapi_get_fail_cause tells the host: each cause the test ASU and AE
// (OpenSSL) can bring about, with the verdict or access result it carries,
// read in the deauth slot where the library gives up and after
// CONN_DISASSOC where the host ends the association. And wapi_build_ie
// against the element of the station's own unicast key negotiation
// response in certificate mode.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cert_fixture.h"

namespace quorv::test {
namespace {

// Takes the place of a cert_obj's sign: it returns 0 and leaves the output buffer untouched, which
// the station must treat as a failed signature and send no request.
int failing_sign(const u8*, int, const u8*, int, u8*) { return 0; }

class FailCause : public CertStation {
 protected:
  void disassociate() { wapi_set_msg(CONN_DISASSOC, kAeMac.data(), kStaMac.data(), nullptr, 0); }
  // respond_times - n responses to the request, each edited by opt.
  void respond_times(int n, const ResponseOptions& opt) {
    // Each pass answers the same req_, so activate() must have parsed a request first. The rows
    // that use this pass 3, the count at which the station gives up.
    for (int i = 0; i < n; ++i) respond(opt);
  }
  ResponseOptions fields(std::function<void(ResponseFields&)> f) {
    ResponseOptions opt;
    opt.edit_fields = std::move(f);
    return opt;
  }
  ResponseOptions body(std::function<void(ByteVec&, const ResponseLayout&)> f) {
    ResponseOptions opt;
    // The layout is read inside the edit, not here, because the body is only built later, in
    // respond(). f is captured by copy since the options outlive this call.
    opt.edit_body = [this, f](ByteVec& b) { f(b, asu_->last_layout()); };
    return opt;
  }
};

// One row of the table: drive starts from a fresh association with an empty host record, and cause
// and code must then be what wapi_get_fail_cause reports.
struct CauseCase {
  const char* name;
  std::function<void()> drive;  // from the association on
  bool deauth;                            // whether the library gives up itself
  int cause;
  // The verdict or access result behind the cause, 0 where the cause carries none.
  int code;
};

TEST_F(FailCause, EachCauseOfACertificateAssociation) {
  const std::vector<CauseCase> rows = {
      {"the ASU's signature does not verify, three times",
       [this] {
         this->activate();
         // The byte before the AE's signature attribute is the end of the ASU's signature.
         // Flipping one bit always changes it and keeps the length.
         this->respond_times(3, this->body([](ByteVec& b, const ResponseLayout& l) { b.at(l.ae_sig_attr - 1) ^= 1; }));
       },
       true, WAPI_FAIL_ASU_SIGNATURE, 0},
      {"the AE's signature does not verify, three times",
       [this] {
         this->activate();
         this->respond_times(3, this->body([](ByteVec& b, const ResponseLayout&) { b.back() ^= 1; }));
       },
       true, WAPI_FAIL_AE_SIGNATURE, 0},
      {"the response names another AE, three times",
       [this] {
         this->activate();
         // One bit in the middle of the identity changes, so its length stays as it was.
         this->respond_times(3, this->fields([](ResponseFields& f) { f.ae_id[f.ae_id.size() / 2] ^= 1; }));
       },
       true, WAPI_FAIL_IDENTITY_MISMATCH, 0},
      {"the verdict on another station certificate, three times",
       [this] {
         this->activate();
         this->respond_times(3, this->fields([](ResponseFields& f) { f.cert2 = CertStation::creds().asu.ae_cert; }));
       },
       true, WAPI_FAIL_IDENTITY_MISMATCH, 0},
      {"the ASU refuses the AE's certificate",
       [this] {
         this->activate();
         // A verdict ends the association at the first response, with no count to three, and its
         // value 3 comes back as the code.
         this->respond(this->fields([](ResponseFields& f) { f.result1 = 3; }));
       },
       true, WAPI_FAIL_AE_CERT_REFUSED, 3},
      {"the ASU refuses the station's certificate",
       [this] {
         this->activate();
         this->respond(this->fields([](ResponseFields& f) { f.result2 = 2; }));
       },
       true, WAPI_FAIL_STA_CERT_REFUSED, 2},
      {"the AE refuses access",
       [this] {
         this->activate();
         this->respond(this->fields([](ResponseFields& f) { f.access_result = 1; }));
       },
       true, WAPI_FAIL_ACCESS_REFUSED, 1},
      {"a bad response, then the right one, then no answer",
       [this] {
         this->activate();
         // One bad response is short of the three that end the association, so the station still
         // takes the next one.
         this->respond(this->body([](ByteVec& b, const ResponseLayout&) { b.back() ^= 1; }));
         this->respond();  // accepted: the AE's bad signature is history
         ASSERT_EQ(this->state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
         this->disassociate();
       },
       false, WAPI_FAIL_NONE, 0},
      {"the AE asks for another curve, then the host gives up",
       [this] {
         ByteVec act = this->asu_->activation_body(0);
         act.back() = 0x02;  // the last byte of the curve's identifier
         this->deliver(this->ae_.build(3, act));
         // An absolute count, which holds because the loop clears the host's record before drive
         // runs.
         ASSERT_EQ(this->sent(), 0u);
         EXPECT_EQ(wapi_get_fail_cause(nullptr), WAPI_FAIL_NONE) << "not failed before the host ends it";
         this->disassociate();
       },
       false, WAPI_FAIL_ECDH_PARAMETER, 0},
      {"the request cannot be signed, then the host gives up",
       [this] {
         cert_obj* obj = get_cert_obj(1);
         ASSERT_NE(obj, nullptr);
         const auto keep = obj->sign;
         obj->sign = failing_sign;
         // EXPECT rather than ASSERT, so that the real sign is put back even on failure; otherwise
         // later rows could not sign their requests.
         EXPECT_TRUE(this->activate().empty());
         obj->sign = keep;
         this->disassociate();
       },
       false, WAPI_FAIL_SIGN, 0},
      {"after the exchange, three requests under another BK",
       [this] {
         this->activate();
         this->respond();
         ASSERT_EQ(this->state(), static_cast<uint32_t>(WAPISM_AUTH_OK));
         // The station has derived the ASU's BK, so requests keyed with this one do not match. It
         // stays set in the AE until run_keys() installs the right one.
         this->ae_.set_bk(ByteVec(16, 0x5a));
         for (int i = 0; i < 3; ++i) this->deliver(this->ae_.unicast_request(false));
       },
       true, WAPI_FAIL_PROTOCOL, 0},
      {"the response without the station's key data, three times",
       [this] {
         this->activate();
         this->respond_times(3, this->fields([](ResponseFields& f) { f.asue_key.clear(); }));
       },
       true, WAPI_FAIL_PROTOCOL, 0},
      {"a completed association the host ends",
       [this] {
         this->full_association();
         this->disassociate();
       },
       false, WAPI_FAIL_NONE, 0},
  };
  // The rows share one station and one AE. An ASSERT inside drive leaves only that lambda, so the
  // checks below still run for the row.
  for (const CauseCase& row : rows) {
    SCOPED_TRACE(row.name);
    associate();
    // Drops the frames and deauths of earlier rows, so that the counts below belong to this row
    // alone.
    host_.clear();
    row.drive();
    // No row expects -1, so a call that left the code unwritten would fail even where 0 is
    // expected.
    int code = -1;
    EXPECT_EQ(wapi_get_fail_cause(&code), row.cause)
        << wapi_fail_cause_text(wapi_get_fail_cause(nullptr));
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(host_.deauths().size(), row.deauth ? 1u : 0u);
    if (row.deauth) {
      EXPECT_EQ(host_.causes_at_deauth(), std::vector<int>{row.cause});
    }
    disassociate();
    EXPECT_EQ(wapi_get_fail_cause(nullptr), row.cause) << "kept until the next association";
  }
}

TEST_F(FailCause, TheCertificateElementIsTheOneTheStationSends) {
  full_association();
  u8 ie[24];
  ASSERT_EQ(wapi_build_ie(AUTH_TYPE_WAPI_CERT, ie, sizeof ie), 24);
  EXPECT_EQ(ByteVec(ie, ie + 24), expected_asue_ie(false));
  size_t responses = 0;
  for (const ByteVec& f : host_.frames()) {
    // The size test comes first, as it keeps both f[3] and the end - 44 below within the frame.
    if (f.size() < 44 || f[3] != 9) continue;  // unicast key negotiation responses
    ++responses;
    // The element is followed by 20 more bytes, so it starts 24 + 20 = 44 from the end: in a
    // 100-byte frame, bytes 56 to 79.
    EXPECT_EQ(ByteVec(f.end() - 44, f.end() - 20), ByteVec(ie, ie + 24));
  }
  // Without this count the loop would pass even if no response had been found.
  EXPECT_EQ(responses, 1u);
}

}  // namespace
}  // namespace quorv::test
