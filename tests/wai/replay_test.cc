// SPDX-License-Identifier: BSD-3-Clause
// replay_test.cc - replayed and forged key messages of a completed
// association, and the counters that outlive one association: each is
// refused without a response, a key or a change of state.
#include <gtest/gtest.h>

#include <cstdio>

#include "session.h"
#include "wai_offsets.h"

namespace quorv::test {
namespace {

// id_minus - a 16-byte big-endian identifier less d.
ByteVec id_minus(ByteVec id, unsigned d) {
  while (d--) {
    for (size_t i = id.size(); i-- > 0;) {
      if (id[i]-- != 0) break;
    }
  }
  return id;
}

struct Snapshot {
  uint32_t state;
  ByteVec msk;
  uint8_t mskid;
  explicit Snapshot(const Session& s)
      : state(s.state()),
        msk(s_asue->sa->msk, s_asue->sa->msk + 32),
        mskid(s_asue->sa->mskid) {}
  void expect_unchanged(const Session& s) const {
    EXPECT_EQ(s.state(), state);
    EXPECT_EQ(ByteVec(s_asue->sa->msk, s_asue->sa->msk + 32), msk);
    EXPECT_EQ(s_asue->sa->mskid, mskid);
  }
};

// After an MSK renewal, an announcement that verifies but does not carry
// a new identifier is refused with one level-5 line.
TEST(Replay, AnnouncementWithoutANewIdentifierIsRefused) {
  struct Case {
    const char* name;
    // the frame to deliver, made after the renewal
    std::function<ByteVec(Session&, const ByteVec& first_body)> make;
    const char* line;
  };
  const Case cases[] = {
      {"the first announcement framed again with a higher packets_sc",
       [](Session& s, const ByteVec& first) { return s.ae.build(kStypeMskAnnounce, first); },
       "WPA: Key announcement identifier is older than the last one"},
      {"a new key under an identifier one below the last",
       [](Session& s, const ByteVec&) {
         s.ae.set_ann_id(id_minus(s.ae.ann_id(), 2));
         return s.ae.multicast_announce();
       },
       "WPA: Key announcement identifier is older than the last one"},
      {"a new key under the last identifier",
       [](Session& s, const ByteVec&) {
         s.ae.set_ann_id(id_minus(s.ae.ann_id(), 1));
         return s.ae.multicast_announce(true);
       },
       "WPA: Key announcement identifier repeated with another key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.associate_and_run();
    ASSERT_EQ(s.state(), WAPISM_FINISH);
    const ByteVec first = s.ae.last_announce_body();
    s.queue_from_ae({s.ae.multicast_announce()});
    s.run();
    ASSERT_EQ(s.host.set_keys().size(), 3u);
    const Snapshot before(s);
    s.host.clear();
    s.deliver(c.make(s, first));
    EXPECT_EQ(s.host.count_log_exact(c.line), 1u) << s.host.log_text();
    for (const LogLine& l : s.host.logs()) {
      if (l.text == c.line) {
        EXPECT_EQ(l.level, 5);
      }
    }
    EXPECT_TRUE(s.host.frames().empty());
    EXPECT_TRUE(s.host.set_keys().empty());
    EXPECT_TRUE(s.host.states().empty());
    before.expect_unchanged(s);
  }
}

// A frame the station drops does not raise the packets_sc it requires:
// the header is not authenticated, and a forged high number must not lock
// the AE out. Each forgery is dropped, and the association completes.
TEST(Replay, DroppedFrameDoesNotRaiseThePacketNumberBar) {
  struct Case {
    const char* name;
    ByteVec frame;
  };
  const ByteVec addid = cat({ByteVec(kAeMac.begin(), kAeMac.end()), ByteVec(kStaMac.begin(), kStaMac.end())});
  const ByteVec wrong_bkid = cat({{0}, ByteVec(16, 0xee), {0}, addid, ByteVec(32, 1)});
  const Case cases[] = {
      {"unknown subtype", make_frame(13, 65535, {})},
      {"confirmation before any request", make_frame(kStypeUskConfirm, 65535, ByteVec(106, 0))},
      {"announcement before any request", make_frame(kStypeMskAnnounce, 65535, ByteVec(84, 0))},
      {"request under another BKID", make_frame(kStypeUskRequest, 65535, wrong_bkid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.associate();
    s.deliver(c.frame);
    EXPECT_TRUE(s.host.frames().empty());
    EXPECT_EQ(s_asue->rx_seq, 0u);
    s.start();
    s.run();
    EXPECT_FALSE(s.host.has_log("WPA: WAI frame packets_sc("));
    EXPECT_EQ(s.state(), WAPISM_FINISH);
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  }
}

// The identifier is kept for one association: after a new association
// (with or without a disassociation first) the AE may start lower again.
TEST(Replay, IdentifierIsForgottenAtAssociationAndDisassociation) {
  for (bool disassociate : {false, true}) {
    SCOPED_TRACE(disassociate ? "disassociation, association" : "association again");
    Session s;
    s.ae.set_ann_id(ByteVec(16, 0x40));
    s.associate_and_run();
    ASSERT_EQ(s.state(), WAPISM_FINISH);
    if (disassociate) s.disassociate();
    s.ae.new_association();
    s.ae.set_ann_id(ByteVec(16, 0x10));  // below the last one
    s.host.clear();
    s.seen = 0;
    s.associate_and_run();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    EXPECT_EQ(s.state(), WAPISM_FINISH);
    ASSERT_EQ(s.host.set_keys().size(), 2u);
    EXPECT_EQ(s.host.set_keys()[1].key, s.ae.msk());
  }
}

// The test AE counts its identifier up by one for each new announcement
// and keeps it for a retransmission.
TEST(Replay, TestAeCountsItsIdentifierUp) {
  Session s;
  s.associate_and_run();
  const ByteVec first = s.ae.ann_id();
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(ByteVec(s.ae.last_announce_body().begin() + 31, s.ae.last_announce_body().begin() + 47),
            first);
  (void)s.ae.multicast_announce();
  EXPECT_EQ(id_minus(s.ae.ann_id(), 1), first);
  (void)s.ae.multicast_announce_again();
  EXPECT_EQ(id_minus(s.ae.ann_id(), 1), first);
}

// Two stray BKID mismatches on one association do not count towards the
// wrong-key verdict of the next one, nor after a completed negotiation.
TEST(Replay, BkidMismatchesAreCountedPerAssociationAndNegotiation) {
  struct Case {
    const char* name;
    bool reassociate;  // else: the negotiation completes in between
  };
  for (const Case& c : {Case{"new association", true}, Case{"completed negotiation", false}}) {
    SCOPED_TRACE(c.name);
    Session s;
    s.associate();
    for (int i = 0; i < 2; ++i) {
      ByteVec bad = s.ae.unicast_request(false);
      bad[wai_at::kBody + wai_at::usk::kBkid] ^= 1;  // BKID
      s.deliver(bad);
    }
    ASSERT_EQ(s.host.count_log("WPA: BKID is wrong"), 2u);
    if (c.reassociate) {
      s.associate();
    } else {
      s.start();
      s.run();
      ASSERT_EQ(s.state(), WAPISM_FINISH);
    }
    ByteVec bad = s.ae.unicast_request(!c.reassociate);
    bad[wai_at::kBody + wai_at::usk::kBkid] ^= 1;
    s.deliver(bad);
    EXPECT_EQ(s.host.count_log("WPA: BKID is wrong"), 3u);
    EXPECT_TRUE(s.host.msgs().empty());
    EXPECT_TRUE(s.host.deauths().empty());
    EXPECT_NE(s.state(), WAPISM_UNASSOC);
  }
}

// Once a negotiation under the current BK has completed, a rekeying
// request under another BKID (anyone in range can send one with the AE's
// address) is dropped with one level-2 line: not counted, no password
// message, no deauthentication. Ten of them leave the association as it
// was, and the AE's real rekeying then succeeds.
TEST(Replay, ForgedRekeyingRequestsAfterCompletionAreNotCounted) {
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  const ByteVec addid = cat({ByteVec(kAeMac.begin(), kAeMac.end()), ByteVec(kStaMac.begin(), kStaMac.end())});
  s.host.clear();
  s.seen = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const uint8_t other_uskid = static_cast<uint8_t>((s_asue->sa->uskid & 1) ^ 1);
    const ByteVec forged = cat({{0x10}, ByteVec(16, static_cast<uint8_t>(0xe0 + i)), {other_uskid},
                                addid, ByteVec(32, static_cast<uint8_t>(i))});
    s.deliver(make_frame(kStypeUskRequest, 65535, forged));
  }
  EXPECT_EQ(s.host.count_log_exact("WPA: BKID is wrong"), 10u);
  for (const LogLine& l : s.host.logs()) {
    if (l.text == "WPA: BKID is wrong") {
      EXPECT_EQ(l.level, 2);
    }
  }
  EXPECT_FALSE(s.host.has_log("Your Password is wrong"));
  EXPECT_FALSE(s.host.has_log("BKID is wrong !!!!"));
  EXPECT_FALSE(s.host.has_log("AE BKID"));
  EXPECT_EQ(host::station().bkid_mismatch_count, 0);
  EXPECT_TRUE(s.host.msgs().empty());
  EXPECT_TRUE(s.host.deauths().empty());
  EXPECT_TRUE(s.host.frames().empty());
  EXPECT_EQ(s.state(), WAPISM_FINISH);

  s.queue_from_ae({s.ae.unicast_request(true)});
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_USK_DONE);
  ASSERT_EQ(s.host.set_keys().size(), 1u);
  EXPECT_EQ(s.host.set_keys()[0].key, s.ae.unicast_key(1));
}

// A rekeying request with a wrong challenge shows the challenge it carried
// but only the length of the one the station expects: that value is what
// authenticates the next request, which has no MIC.
TEST(Replay, ExpectedRekeyingChallengeIsLoggedByLengthOnly) {
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  const ByteVec expected = s.ae.usksa(s.ae.uskid()).next_challenge;
  ByteVec bad = s.ae.unicast_request(true);
  for (size_t i = 0; i < 32; ++i) bad[12 + 30 + i] ^= 0xff;  // unlike it in every byte
  s.host.clear();
  s.deliver(bad);
  EXPECT_EQ(s.host.count_log_exact("\nchallenge_a(len=32,0x20)\n"), 2u);
  const std::string log = s.host.log_text();
  for (size_t at = 0; at + 4 <= expected.size(); at += 4) {
    char h[9];
    std::snprintf(h, sizeof h, "%02X%02X%02X%02X", expected[at], expected[at + 1],
                  expected[at + 2], expected[at + 3]);
    EXPECT_EQ(log.find(h), std::string::npos) << "bytes " << at << " of the expected challenge";
  }
  EXPECT_FALSE(s.host.log_contains_bytes(expected.data() + 4, 8));
  EXPECT_TRUE(s.host.frames().empty());
}

}  // namespace
}  // namespace quorv::test
