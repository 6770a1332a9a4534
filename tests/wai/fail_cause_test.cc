// SPDX-License-Identifier: BSD-3-Clause
// fail_cause_test.cc - why a pre-shared-key association failed, as
// wapi_get_fail_cause tells the host: each cause the test AE (OpenSSL) can
// bring about, read in the deauth slot where the library gives up and
// after CONN_DISASSOC where the host ends the association; nothing after a
// completed association, and nothing left from a failed one at the next.
// And wapi_build_ie: the element the station sends, against the AE's
// expectation and the station's own responses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session.h"

namespace quorv::test {
namespace {

// The confirmation of a negotiation the AE has answered, taken off the
// queue (with the announcement behind it).
ByteVec take_confirmation(Session& s) {
  s.associate();
  s.start();
  EXPECT_TRUE(s.step());  // request -> response; the AE confirms and announces
  EXPECT_FALSE(s.to_station.empty());
  const ByteVec confirm = s.to_station.front();
  s.to_station.clear();
  return confirm;
}

struct CauseCase {
  const char* name;
  const char* sta_psk;  // nullptr: the AE's
  // drive - the association up to its failure (or its end).
  std::function<void(Session&)> drive;
  bool deauth;  // whether the library gives up itself
  int cause;
};

const std::vector<CauseCase>& cause_cases() {
  static const std::vector<CauseCase> rows = {
      {"three requests under another BKID", "incorrect horse",
       [](Session& s) {
         s.associate();
         for (int i = 0; i < 3; ++i) s.deliver(s.ae.unicast_request(false));
       },
       true, WAPI_FAIL_WRONG_PSK},
      {"the driver refuses the unicast key", nullptr,
       [](Session& s) {
         s.host.set_key_result(-1);
         s.associate_and_run();  // each confirmation: refused, the response resent
       },
       true, WAPI_FAIL_KEY_REFUSED},
      {"the driver refuses the multicast key", nullptr,
       [](Session& s) {
         s.associate();
         s.start();
         ASSERT_TRUE(s.step());  // request -> response
         ASSERT_TRUE(s.step());  // confirmation: the unicast key installed
         s.host.set_key_result(-1);
         s.run();  // the announcement: answered, its key refused
         EXPECT_EQ(s.state(), static_cast<uint32_t>(WAPISM_MSK_RSP));
         EXPECT_EQ(wapi_get_fail_cause(nullptr), WAPI_FAIL_NONE) << "not failed before the host ends it";
         s.disassociate();
       },
       false, WAPI_FAIL_KEY_REFUSED},
      {"no confirmation: the resends run out", nullptr,
       [](Session& s) {
         s.auto_ae = false;
         s.associate();
         s.deliver(s.ae.unicast_request(false));
         while (s.tick()) {
         }
       },
       true, WAPI_FAIL_NO_ANSWER},
      {"three confirmations with a wrong MIC", nullptr,
       [](Session& s) {
         ByteVec bad = take_confirmation(s);
         bad.back() ^= 0x01;
         s.auto_ae = false;
         for (int i = 0; i < 3; ++i) s.deliver(bad);
       },
       true, WAPI_FAIL_MIC},
      {"a wrong MIC, then no answer", nullptr,
       [](Session& s) {
         ByteVec bad = take_confirmation(s);
         bad.back() ^= 0x01;
         s.auto_ae = false;
         s.deliver(bad);
         while (s.tick()) {
         }
       },
       true, WAPI_FAIL_MIC},
      {"an announcement with a wrong MIC, then the host gives up", nullptr,
       [](Session& s) {
         s.associate();
         s.start();
         ASSERT_TRUE(s.step());  // request -> response
         ASSERT_TRUE(s.step());  // confirmation
         ASSERT_FALSE(s.to_station.empty());
         ByteVec bad = s.to_station.front();
         s.to_station.clear();
         bad.back() ^= 0x01;
         s.deliver(bad);
         s.disassociate();
       },
       false, WAPI_FAIL_MIC},
      {"a confirmation in another form, three times", nullptr,
       [](Session& s) {
         ByteVec bad = take_confirmation(s);
         bad[12] ^= 0x01;  // the flag
         s.auto_ae = false;
         for (int i = 0; i < 3; ++i) s.deliver(bad);
       },
       true, WAPI_FAIL_PROTOCOL},
      {"a completed association the host ends", nullptr,
       [](Session& s) {
         s.associate_and_run();
         EXPECT_EQ(s.state(), static_cast<uint32_t>(WAPISM_FINISH));
         s.disassociate();
       },
       false, WAPI_FAIL_NONE},
  };
  return rows;
}

TEST(FailCause, EachCauseOfAPreSharedKeyAssociation) {
  for (const CauseCase& row : cause_cases()) {
    SCOPED_TRACE(row.name);
    const ByteVec sta = row.sta_psk ? psk_bytes(row.sta_psk) : psk_bytes("correct horse battery");
    Session s(psk_bytes("correct horse battery"), &sta);
    row.drive(s);
    int code = -1;
    EXPECT_EQ(wapi_get_fail_cause(&code), row.cause)
        << wapi_fail_cause_text(wapi_get_fail_cause(nullptr));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(s.host.deauths().size(), row.deauth ? 1u : 0u);
    if (row.deauth) {
      // The cause must be readable in the deauth slot already.
      EXPECT_EQ(s.host.causes_at_deauth(), std::vector<int>{row.cause});
    }
    // The host's disassociation keeps the cause; the next association
    // starts without one.
    s.disassociate();
    EXPECT_EQ(wapi_get_fail_cause(nullptr), row.cause);
    s.associate();
    EXPECT_EQ(wapi_get_fail_cause(&code), WAPI_FAIL_NONE);
    EXPECT_EQ(code, 0);
  }
}

TEST(FailCause, EveryCauseHasItsOwnText) {
  std::vector<std::string> seen;
  for (int c = WAPI_FAIL_NONE; c <= WAPI_FAIL_PROTOCOL; ++c) {
    const std::string text = wapi_fail_cause_text(c);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "unknown cause") << c;
    for (const std::string& other : seen) EXPECT_NE(text, other) << c;
    seen.push_back(text);
  }
  EXPECT_STREQ(wapi_fail_cause_text(WAPI_FAIL_WRONG_PSK), "the pre-shared key differs from the AE's");
  EXPECT_STREQ(wapi_fail_cause_text(-1), "unknown cause");
  EXPECT_STREQ(wapi_fail_cause_text(WAPI_FAIL_PROTOCOL + 1), "unknown cause");
}

TEST(FailCause, NothingWithoutAContext) {
  int code = -1;
  EXPECT_EQ(wapi_get_fail_cause(&code), WAPI_FAIL_NONE);
  EXPECT_EQ(code, 0);
}

// ---- the station's WAPI element ----

TEST(BuildIe, TheElementTheAeExpectsAndTheStationSends) {
  for (const bool psk : {true, false}) {
    SCOPED_TRACE(psk ? "psk" : "cert");
    u8 ie[32];
    std::fill(std::begin(ie), std::end(ie), 0xee);
    ASSERT_EQ(wapi_build_ie(psk ? AUTH_TYPE_WAPI_PSK : AUTH_TYPE_WAPI_CERT, ie, sizeof ie), 24);
    EXPECT_EQ(ByteVec(ie, ie + 24), expected_asue_ie(psk));
    EXPECT_EQ(ie[24], 0xee) << "nothing written after the element";
  }
  // The pre-shared-key element in the station's own unicast key
  // negotiation response: the 24 bytes before its 20-byte MIC.
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), static_cast<uint32_t>(WAPISM_FINISH));
  u8 ie[24];
  ASSERT_EQ(wapi_build_ie(AUTH_TYPE_WAPI_PSK, ie, sizeof ie), 24);
  const ByteVec& response = s.host.frames().front();
  ASSERT_EQ(response[3], kStypeUskResponse);
  ASSERT_GE(response.size(), 44u);
  EXPECT_EQ(ByteVec(response.end() - 44, response.end() - 20), ByteVec(ie, ie + 24));
  EXPECT_EQ(ByteVec(s_asue->sa->asue_ie, s_asue->sa->asue_ie + s_asue->sa->asue_ie_len),
            ByteVec(ie, ie + 24));
}

TEST(BuildIe, RefusesWhatItCannotBuild) {
  u8 ie[24];
  std::fill(std::begin(ie), std::end(ie), 0xee);
  EXPECT_EQ(wapi_build_ie(AUTH_TYPE_NONE, ie, sizeof ie), -1);
  EXPECT_EQ(wapi_build_ie(3, ie, sizeof ie), -1);
  EXPECT_EQ(wapi_build_ie(AUTH_TYPE_WAPI_PSK, ie, 23), -1);
  EXPECT_EQ(wapi_build_ie(AUTH_TYPE_WAPI_PSK, nullptr, 24), -1);
  EXPECT_EQ(ByteVec(ie, ie + 24), ByteVec(24, 0xee));
}

}  // namespace
}  // namespace quorv::test
