// SPDX-License-Identifier: BSD-3-Clause
// counter_test.cc - the packet number against a third endpoint on the
// segment: genuine AE frames sent again with a raised packets_sc, racing
// copies, and a request captured in an earlier association. None of them
// locks the AE out: its next exchange completes. Older frames are still
// dropped unless they repeat the frame in force.
#include <gtest/gtest.h>

#include <functional>

#include "session.h"
#include "wai_offsets.h"

namespace quorv::test {
namespace {

// with_seq - the frame under another packets_sc (the header is outside
// every MIC: anyone can do this).
ByteVec with_seq(ByteVec f, uint16_t seq) {
  f.at(8) = static_cast<uint8_t>(seq >> 8);
  f.at(9) = static_cast<uint8_t>(seq);
  return f;
}

constexpr uint16_t kRaised = 0xffff;

// request_of_an_earlier_association - runs an association, keeps the body
// of the AE's unicast request, and starts a new association with an AE
// that counts from 0 again: what a third endpoint could have captured.
ByteVec request_of_an_earlier_association(Session& s) {
  s.associate_and_run();
  ByteVec captured = s.ae.last_request_body();
  s.disassociate();
  s.ae.new_association();
  s.ae.set_seq(0);
  s.host.clear();
  s.seen = 0;
  s.associate();
  return captured;
}

TEST(Counter, RaisedCopiesAndReplaysDoNotLockTheAeOut) {
  struct Case {
    const char* name;
    // Sets the association up and attacks; afterwards run() completes
    // what the AE has started.
    std::function<void(Session&)> attack;
  };
  const Case cases[] = {
      {"announcement answered, sent again at 0xffff after completion",
       [](Session& s) {
         s.associate_and_run();
         ASSERT_EQ(s.state(), WAPISM_FINISH);
         const size_t sent = s.host.frames().size();
         s.auto_ae = false;  // the AE has nothing pending: it ignores the answer
         s.deliver(make_frame(kStypeMskAnnounce, kRaised, s.ae.last_announce_body()));
         s.auto_ae = true;
         s.ae.lost_station_frame();
         EXPECT_EQ(s.host.frames().size(), sent + 1);  // answered again
         EXPECT_TRUE(s.host.has_log("WPA: MSK unchanged, not installed again"));
       }},
      {"confirmation raced by a copy at 0xffff",
       [](Session& s) {
         s.associate();
         s.start();
         ASSERT_TRUE(s.step());  // request -> response; confirmation and announcement queued
         s.deliver(with_seq(s.to_station.front(), kRaised));
         EXPECT_EQ(s.state(), WAPISM_USK_DONE);
       }},
      {"announcement raced by a copy at 0xffff",
       [](Session& s) {
         s.associate();
         s.start();
         ASSERT_TRUE(s.step());
         ASSERT_TRUE(s.step());  // the confirmation
         s.auto_ae = false;
         s.deliver(with_seq(s.to_station.front(), kRaised));
         s.auto_ae = true;
         s.ae.lost_station_frame();  // the AE sees the answer to its own frame only
         EXPECT_EQ(s.state(), WAPISM_FINISH);
       }},
      {"request of an earlier association replayed at 0xffff",
       [](Session& s) {
         const ByteVec captured = request_of_an_earlier_association(s);
         s.auto_ae = false;
         // Its BKID depends on the key and the addresses only: answered.
         s.deliver(make_frame(kStypeUskRequest, kRaised, captured));
         s.auto_ae = true;
         s.ae.lost_station_frame();
         EXPECT_EQ(s.host.frames().size(), 1u);
         EXPECT_EQ(s.state(), WAPISM_USK_RSP);
         s.start();  // the AE's own request
       }},
      {"requests made from one of an earlier association, each answered, before the AE's",
       [](Session& s) {
         ByteVec captured = request_of_an_earlier_association(s);
         s.auto_ae = false;
         // A request carries no MIC: each new challenge makes a new request,
         // which the station acts on. None of them may raise the bound.
         for (uint8_t i = 1; i <= 3; ++i) {
           captured.at(wai_at::usk::kChallenge) ^= i;
           s.deliver(make_frame(kStypeUskRequest, kRaised, captured));
         }
         s.auto_ae = true;
         for (int i = 0; i < 3; ++i) s.ae.lost_station_frame();
         EXPECT_EQ(s.host.frames().size(), 3u);
         s.start();  // the AE's own request
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    c.attack(s);
    s.run();
    EXPECT_EQ(s.state(), WAPISM_FINISH);
    // The AE's next exchange: a USK rekeying, then an MSK renewal.
    s.ae.announce_after_rekey(true);
    s.queue_from_ae({s.ae.unicast_request(true)});
    s.run();
    EXPECT_FALSE(s.host.has_log("WPA: WAI frame packets_sc(")) << s.host.log_text();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    EXPECT_TRUE(s.host.deauths().empty());
    EXPECT_EQ(s.state(), WAPISM_FINISH);
    const auto& keys = s.host.set_keys();
    EXPECT_GE(keys.size(), 2u);
    if (keys.size() >= 2) {
      EXPECT_EQ(keys[keys.size() - 2].key, s.ae.unicast_key(s.ae.uskid()));
      EXPECT_EQ(keys.back().key, s.ae.msk());
    }
  }
}

// After a completed association (request 1, confirmation 2, announcement
// 3), a frame below the bound is dropped at the header unless it repeats
// the frame in force, the last announcement, which is answered again.
TEST(Counter, OlderFrameIsDroppedUnlessItRepeatsTheFrameInForce) {
  Session s;
  s.associate();
  s.start();
  const ByteVec request = s.to_station.front();
  ASSERT_TRUE(s.step());
  const ByteVec confirmation = s.to_station.front();
  s.run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  ASSERT_EQ(s_asue->rx_seq, 2u);
  s.auto_ae = false;

  struct Case {
    const char* name;
    ByteVec frame;
    const char* line;  // the line it must produce
    bool answered;
  };
  const Case cases[] = {
      {"the confirmation at 1", with_seq(confirmation, 1), "WPA: WAI frame packets_sc(1) is wrong",
       false},
      {"the request at 0", with_seq(request, 0), "WPA: WAI frame packets_sc(0) is wrong", false},
      {"the announcement in force at 0", make_frame(kStypeMskAnnounce, 0, s.ae.last_announce_body()),
       "WPA: MSK unchanged, not installed again", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.host.clear();
    s.deliver(c.frame);
    EXPECT_TRUE(s.host.has_log(c.line)) << s.host.log_text();
    EXPECT_EQ(s.host.frames().size(), c.answered ? 1u : 0u);
    EXPECT_TRUE(s.host.set_keys().empty());
    EXPECT_EQ(s.state(), WAPISM_FINISH);
    EXPECT_EQ(s_asue->rx_seq, 2u);
  }
}

}  // namespace
}  // namespace quorv::test
