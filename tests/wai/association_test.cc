// SPDX-License-Identifier: BSD-3-Clause
// association_test.cc - pre-shared-key associations end to end between the
// library (behind the recording host) and the independent test AE.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session.h"
#include "wai_offsets.h"

namespace quorv::test {
namespace {

const ByteVec kZero16(16, 0);
const Mac kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

void expect_unicast_key(const SetKeyCall& k, const TestAe& ae, int idx) {
  EXPECT_EQ(k.alg, 7);
  EXPECT_EQ(k.addr, ae.ae_mac());
  EXPECT_EQ(k.key_idx, idx);
  EXPECT_EQ(k.set_tx, 1);
  EXPECT_EQ(k.seq, kZero16);
  EXPECT_EQ(k.key, ae.unicast_key(idx)) << "the AE's own UEK||UCK";
}

void expect_group_key(const SetKeyCall& k, const TestAe& ae) {
  EXPECT_EQ(k.alg, 7);
  EXPECT_EQ(k.addr, kBroadcast);
  EXPECT_EQ(k.key_idx, ae.mskid());
  EXPECT_EQ(k.set_tx, 1);
  EXPECT_EQ(k.seq, ae.packet_number());
  EXPECT_EQ(k.key, ae.msk()) << "the AE's own MSK";
}

TEST(Association, FullExchangeInstallsTheKeysTheAeDerived) {
  Session s;
  s.associate_and_run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.ae.accepted(), 2);  // unicast response and multicast response
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_EQ(wapi_get_state(), WAPISM_FINISH);
  EXPECT_EQ(s.host.states(), (std::vector<int>{7, 8, 9}));
  ASSERT_EQ(s.host.set_keys().size(), 2u);
  expect_unicast_key(s.host.set_keys()[0], s.ae, 0);
  expect_group_key(s.host.set_keys()[1], s.ae);
  // The station's frames carry 2 and 3.
  ASSERT_EQ(s.host.frames().size(), 2u);
  EXPECT_EQ(s.host.frames()[0][9], 2);
  EXPECT_EQ(s.host.frames()[1][9], 3);
  // No key material in the log.
  const ByteVec secrets[] = {s.ae.bk(), s.ae.usksa(0).uek, s.ae.usksa(0).uck, s.ae.usksa(0).mak,
                             s.ae.usksa(0).kek, s.ae.nmk(), s.ae.msk()};
  ASSERT_TRUE(s.host.has_log("outkey"));  // the dumps ran
  // The frames as built: the whole 150-byte unicast response (element and
  // MIC not yet filled in), the 31 bytes the multicast response's MIC covers.
  EXPECT_EQ(s.host.count_log_exact("\nWPA: tbuf(len=150,0x96)\n"), 1u);
  EXPECT_EQ(s.host.count_log_exact("\nWPA: tbuf(len=31,0x1F)\n"), 1u);
  const std::string log = s.host.log_text();
  for (const ByteVec& k : secrets) {
    // Neither the raw bytes nor the hex of a dump row (first four bytes).
    EXPECT_FALSE(s.host.log_contains_bytes(k.data(), 8)) << hex(k);
    char h[9];
    std::snprintf(h, sizeof(h), "%02X%02X%02X%02X", k[0], k[1], k[2], k[3]);
    EXPECT_EQ(log.find(h), std::string::npos) << hex(k);
  }
}

TEST(Association, UskRekeyingAlternatesUskidWithTheHashedChallenge) {
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const int want = round % 2;  // 1, 0, 1
    s.queue_from_ae({s.ae.unicast_request(true)});
    s.run();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    EXPECT_EQ(s.ae.uskid(), want);
    EXPECT_EQ(s_asue->sa->uskid, want);
    EXPECT_EQ(s.state(), WAPISM_USK_DONE);
    EXPECT_EQ(s_asue->usk_rekeyed, 1u);
    EXPECT_EQ(wapi_get_state(), 7);  // rekeyed, state 5
    expect_unicast_key(s.host.set_keys().back(), s.ae, want);
  }
  // No further state reports after the first association.
  EXPECT_EQ(s.host.states(), (std::vector<int>{7, 8, 9}));

  // A rekeying request whose challenge is the unhashed value, or that keeps
  // the current USKID, is dropped without an answer.
  const size_t frames = s.host.frames().size();
  ByteVec bad = s.ae.unicast_request(true);
  bad[wai_at::kBody + wai_at::usk::kChallenge] ^= 1;
  s.deliver(bad);
  EXPECT_TRUE(s.host.has_log("challenge_a"));
  bad = s.ae.unicast_request(true);
  bad[wai_at::kBody + wai_at::usk::kUskid] ^= 1;  // the USKID in force
  s.deliver(bad);
  EXPECT_TRUE(s.host.has_log("WPA: USKID  is not invalid"));
  EXPECT_EQ(s.host.frames().size(), frames);
  EXPECT_EQ(s.state(), WAPISM_USK_DONE);
}

TEST(Association, MskRenewalAndReplayedAnnouncement) {
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.host.set_keys().size(), 2u);

  // A new MSK under the other index is installed without a state report.
  s.queue_from_ae({s.ae.multicast_announce()});
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  ASSERT_EQ(s.host.set_keys().size(), 3u);
  expect_group_key(s.host.set_keys()[2], s.ae);
  EXPECT_TRUE(s.host.has_log("No Set Wpa_supplicant state in WPA_COMPLETED due to rekey"));

  // The same announcement again: answered, state through 6 to 7, but the
  // driver keeps its key (and its replay counter).
  const size_t sent = s.host.frames().size();
  s.queue_from_ae({s.ae.multicast_announce_again()});
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.host.frames().size(), sent + 1);
  EXPECT_EQ(s.host.set_keys().size(), 3u);
  EXPECT_EQ(s.state(), WAPISM_FINISH);

  // A different MSK under the same index is installed as usual.
  s.queue_from_ae({s.ae.multicast_announce(true)});
  s.run();
  ASSERT_EQ(s.host.set_keys().size(), 4u);
  expect_group_key(s.host.set_keys()[3], s.ae);
  EXPECT_EQ(s.host.states(), (std::vector<int>{7, 8, 9}));
}

const SetKeyCall& last_unicast_key(const RecordingHost& host, const TestAe& ae) {
  for (auto it = host.set_keys().rbegin(); it != host.set_keys().rend(); ++it)
    if (it->addr == ae.ae_mac()) return *it;
  static const SetKeyCall kNone{};
  ADD_FAILURE() << "no unicast key installed";
  return kNone;
}

// The AE repeats its request when the station's response is lost. The
// repetition is answered with a new ASUE challenge and so a new USK; the
// AE's confirmation of that second response installs the key the AE
// derived from it.
TEST(Association, RepeatedRequestIsAnsweredAgain) {
  struct Case {
    const char* name;
    bool rekey;
    int uskid;
    uint32_t end_state;
  };
  const Case cases[] = {
      {"first negotiation", false, 0, WAPISM_FINISH},
      {"rekeying", true, 1, WAPISM_USK_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.rekey) {
      s.associate_and_run();
      ASSERT_EQ(s.state(), WAPISM_FINISH);
    } else {
      s.associate();
    }
    const ByteVec request = s.ae.unicast_request(c.rekey);
    const size_t before = s.host.frames().size();
    s.auto_ae = false;
    s.deliver(request);  // the response is lost on its way to the AE
    ASSERT_EQ(s.host.frames().size(), before + 1);
    const ByteVec lost = s.host.frames().back();
    s.ae.lost_station_frame();
    s.auto_ae = true;
    s.deliver(request);  // the AE's repetition, same packets_sc
    ASSERT_EQ(s.host.frames().size(), before + 2);
    const ByteVec again = s.host.frames().back();
    EXPECT_EQ(again[wai_at::kStype], kStypeUskResponse);
    EXPECT_EQ(again[wai_at::kBody + wai_at::usk::kUskid], c.uskid);
    EXPECT_NE(ByteVec(lost.begin() + 42, lost.begin() + 74),
              ByteVec(again.begin() + 42, again.begin() + 74))
        << "a new ASUE challenge";
    s.run();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    EXPECT_EQ(s.state(), c.end_state);
    EXPECT_EQ(s_asue->sa->uskid, c.uskid);
    expect_unicast_key(last_unicast_key(s.host, s.ae), s.ae, c.uskid);
  }
}

// The response keeps only flag bit 4 (USK rekeying) of the request's flag;
// the AE checks it and confirms with exactly that flag.
TEST(Association, ResponseFlagKeepsOnlyTheRekeyingBit) {
  struct Case {
    bool rekey;
    uint8_t extra;
    uint8_t want;
  };
  const Case cases[] = {{false, 0x01, 0x00}, {false, 0xef, 0x00}, {true, 0x01, 0x10},
                        {true, 0xef, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rekey " << c.rekey << " extra " << int{c.extra});
    Session s;
    if (c.rekey) {
      s.associate_and_run();
      ASSERT_EQ(s.state(), WAPISM_FINISH);
    } else {
      s.associate();
    }
    const size_t keys = s.host.set_keys().size();
    s.queue_from_ae({s.ae.unicast_request(c.rekey, c.extra)});
    s.run();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    EXPECT_EQ(s_asue->sa->usk_flag, c.want);
    EXPECT_GT(s.host.set_keys().size(), keys);
    EXPECT_EQ(s.state(), c.rekey ? WAPISM_USK_DONE : WAPISM_FINISH);
  }
}

// The multicast key response copies the announcement's flag, MSKID and
// USKID bytes as they are (the AE compares them); the driver gets the key
// index MSKID AND 1.
TEST(Association, MulticastResponseCopiesTheBytesTheKeyIndexIsBitZero) {
  struct Case {
    uint8_t flag;
    uint8_t mskid_extra;
  };
  const Case cases[] = {{0x01, 0x02}, {0xdf, 0xfe}, {0x40, 0x80}};
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int{c.flag} << " MSKID extra " << int{c.mskid_extra});
    const size_t keys = s.host.set_keys().size();
    s.queue_from_ae({s.ae.multicast_announce(false, c.flag, c.mskid_extra)});
    s.run();
    EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
    const ByteVec& response = s.host.frames().back();
    EXPECT_EQ(response[3], kStypeMskResponse);
    EXPECT_EQ(response[12], c.flag);
    EXPECT_EQ(response[13], s.ae.mskid() | (c.mskid_extra & 0xfe));
    ASSERT_EQ(s.host.set_keys().size(), keys + 1);
    expect_group_key(s.host.set_keys().back(), s.ae);
    EXPECT_EQ(s.state(), WAPISM_FINISH);
  }
}

// A frame that went through reassembly and was dispatched as an error frame
// leaves no reassembly behind.
TEST(Association, FragmentedErrorFrameReleasesTheReassembly) {
  Session s;
  s.associate();
  const auto fragments = fragment_frame(make_frame(kStypeUskResponse, 5, ByteVec(100, 0x5a)), 40);
  ASSERT_EQ(fragments.size(), 3u);
  for (size_t i = 0; i + 1 < fragments.size(); ++i) {
    s.deliver(fragments[i]);
    EXPECT_NE(s_asue->defrag, nullptr);
  }
  s.deliver(fragments.back());
  EXPECT_EQ(s.host.count_log_exact("WPA: receive error frame stype 9"), 1u);
  EXPECT_EQ(s_asue->defrag, nullptr);
  EXPECT_TRUE(s.host.frames().empty());
}

TEST(Association, WrongPreSharedKeyGivesUpAtTheThirdBkidMismatch) {
  const ByteVec wrong = psk_bytes("incorrect horse");
  Session s(psk_bytes("correct horse battery"), &wrong);
  s.associate();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    s.deliver(s.ae.unicast_request(false));
    EXPECT_EQ(s.host.count_log("WPA: BKID is wrong"), static_cast<size_t>(i));
    EXPECT_TRUE(s.host.frames().empty());
    EXPECT_EQ(s.host.msgs().size(), i < 3 ? 0u : 1u);
    EXPECT_EQ(s.host.deauths().size(), i < 3 ? 0u : 1u);
  }
  // Each request was reported as the start of a handshake, wrong BKID or not.
  EXPECT_EQ(s.host.states(), (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(s.host.msgs()[0].text, "WPA: 4-Way Handshake failed - pre-shared key may be incorrect");
  EXPECT_EQ(s.host.msgs()[0].level, 3);
  EXPECT_EQ(s.host.count_log_exact("Your Password is wrong !!!!\n"), 1u);
  EXPECT_EQ(s.host.deauths()[0], 3);
  EXPECT_EQ(s.state(), WAPISM_UNASSOC);
}

// A driver that refuses the unicast key: the confirmation is not taken as
// done (state 4, no USK installed) and the stored response goes out again
// at once; the AE confirms the repeated response, the driver takes the key
// and the association completes.
TEST(Association, RefusedUnicastKeyResendsTheResponse) {
  Session s;
  s.associate();
  s.start();
  ASSERT_TRUE(s.step());  // request -> response; the AE answers
  ASSERT_EQ(s.host.frames().size(), 1u);
  s.host.set_key_result(-1);
  ASSERT_TRUE(s.step());  // the confirmation: the driver refuses the key
  s.host.set_key_result(0);
  EXPECT_EQ(s.host.count_log_exact("WPA: Failed to set PTK to the driver"), 1u);
  EXPECT_EQ(s.state(), WAPISM_USK_RSP);
  EXPECT_EQ(s_asue->usk_installed, 0u);
  ASSERT_EQ(s.host.frames().size(), 2u);
  EXPECT_EQ(s.host.frames()[1], s.host.frames()[0]) << "the response, resent unchanged";
  EXPECT_EQ(s_asue->timer->ctx, 1) << "the resend counts towards the limit";
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  ASSERT_EQ(s.host.set_keys().size(), 3u);  // refused, taken, the MSK
  EXPECT_EQ(s.host.set_keys()[1].key, s.ae.unicast_key(0));
  EXPECT_EQ(s.host.set_keys()[2].key, s.ae.msk());
}

// Pre-authentication start (1) and STAKey request (2) travel from the
// station to the AE; received, both are refused by the header check before
// any handler, and the association goes on as if they had not come.
TEST(Association, PreauthStartAndStakeyRequestAreIgnored) {
  Session s;
  s.associate();
  s.start();
  ASSERT_TRUE(s.step());  // request -> response
  const size_t frames = s.host.frames().size();
  const uint16_t rx_seq = s_asue->rx_seq;
  for (uint8_t stype : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(stype));
    s.deliver(make_frame(stype, 2, ByteVec(40, 0x5a)));
    EXPECT_EQ(s.host.count_log_exact("WPA: WAI frame stype(" + std::to_string(stype) + ") is wrong "), 1u);
    EXPECT_EQ(s.host.frames().size(), frames);
    EXPECT_EQ(s.state(), WAPISM_USK_RSP);
    EXPECT_EQ(s_asue->rx_seq, rx_seq);  // a refused frame does not move it
  }
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
}

TEST(Association, LostConfirmationIsRecoveredByTheRetransmittedResponse) {
  Session s;
  s.associate();
  s.start();
  ASSERT_TRUE(s.step());  // request -> response; the AE answers
  ASSERT_EQ(s.host.frames().size(), 1u);
  s.to_station.clear();   // confirmation and announcement lost
  for (int t = 1; t <= 9; ++t) ASSERT_TRUE(s.tick());
  EXPECT_EQ(s.host.frames().size(), 1u);
  ASSERT_TRUE(s.tick());  // the 10th tick resends the response unchanged
  ASSERT_EQ(s.host.frames().size(), 2u);
  EXPECT_EQ(s.host.frames()[1], s.host.frames()[0]);
  EXPECT_EQ(s.ae.retransmissions(), 1);
  s.run();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
}

TEST(Association, ConfirmationWithAnotherInformationElementIsAccepted) {
  Session s;
  s.associate();
  s.ae.set_ae_ie({0x44, 0x02, 0x01, 0x00});  // not the element given at association
  s.start();
  s.run();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_TRUE(s.host.has_log("ASUE's IE "));
}

TEST(Association, AnnouncementBeforeTheUnicastKeyIsReportedThenDropped) {
  Session s;
  s.associate();
  s.deliver(s.ae.multicast_announce());
  EXPECT_EQ(s.host.states(), (std::vector<int>{8}));
  EXPECT_TRUE(s.host.frames().empty());
  EXPECT_EQ(s.state(), WAPISM_AL_ASSOC);
}

TEST(Association, SilentAeDeauthenticatesAtTheRetryLimit) {
  Session s;
  s.auto_ae = false;
  s.associate();
  s.deliver(s.ae.unicast_request(false));
  ASSERT_EQ(s.host.frames().size(), 1u);
  int ticks = 0;
  while (s.tick()) ++ticks;
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(s.host.frames().size(), 3u);  // resent at the 10th and 20th tick
  EXPECT_EQ(s.host.deauths(), (std::vector<int>{3}));
  EXPECT_EQ(s.state(), WAPISM_UNASSOC);
}

TEST(Association, CorruptedConfirmationIsAnsweredByAnImmediateResend) {
  Session s;
  s.link.queue({});        // the request
  s.link.corrupt(117);     // the confirmation's last MIC byte
  s.link.drop();           // the announcement (a later packets_sc would
                           // make the repeated confirmation look old)
  s.associate_and_run();   // the resent response brings the AE's answer again
  EXPECT_EQ(s.ae.retransmissions(), 1);
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
}

TEST(Association, ConfirmationWithWrongMicThreeTimes) {
  Session s;
  s.associate();
  s.start();
  ASSERT_TRUE(s.step());
  const ByteVec confirm = s.to_station.front();
  s.to_station.clear();
  ByteVec bad = confirm;
  bad.back() ^= 0x01;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    s.deliver(bad);
    EXPECT_EQ(s.host.count_log("receive ap's mic"), static_cast<size_t>(i));
    EXPECT_EQ(s.host.frames().size(), i < 3 ? static_cast<size_t>(1 + i) : 3u);
    EXPECT_EQ(s.host.deauths().size(), i < 3 ? 0u : 1u);
  }
  EXPECT_TRUE(s.host.set_keys().empty());
  EXPECT_EQ(s.state(), WAPISM_UNASSOC);
}

TEST(Association, FragmentedRequestAndDuplicatedFrames) {
  Session s;
  s.link.fragment(20);  // the request in four fragments
  s.link.duplicate();   // the confirmation twice
  s.link.duplicate();   // the announcement twice
  s.associate_and_run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  // The second confirmation arrives in state 5 and is dropped; the second
  // announcement is answered but its MSK is not installed again.
  EXPECT_EQ(s.host.set_keys().size(), 2u);
  EXPECT_EQ(s.host.frames().size(), 3u);
}

TEST(Association, ReorderedConfirmationIsTakenAfterTheAnnouncementThatOvertookIt) {
  Session s;
  s.link.queue({});  // request as it is
  s.link.hold();     // the confirmation comes after the announcement
  s.associate_and_run();
  // The announcement arrived in state 4 and was dropped without taking its
  // packets_sc, so the older confirmation behind it is still accepted.
  EXPECT_EQ(s.state(), WAPISM_USK_DONE);
  EXPECT_FALSE(s.host.has_log("WPA: WAI frame packets_sc("));
  ASSERT_EQ(s.host.set_keys().size(), 1u);
  // The AE repeats the announcement it got no answer to.
  s.queue_from_ae({s.ae.multicast_announce_again()});
  s.run();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.host.set_keys().size(), 2u);
}

TEST(Association, DisassociationThenANewAssociation) {
  Session s;
  s.associate_and_run();
  ASSERT_EQ(s.state(), WAPISM_FINISH);
  s.disassociate();
  EXPECT_EQ(s.state(), WAPISM_UNASSOC);
  EXPECT_EQ(s_asue->sa->uskid, 1);
  EXPECT_EQ(s_asue->sa->mskid, 1);
  EXPECT_EQ(s_asue->sa->bk_len, 16u);
  s.deliver(s.ae.unicast_request(false));
  EXPECT_TRUE(s.host.has_log("wpa_s->wapi_state <WAPISM_AL_ASSOC"));

  s.ae.new_association();
  s.ae.set_seq(0);
  s.host.clear();
  s.seen = 0;
  s.associate_and_run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  EXPECT_EQ(s.host.states(), (std::vector<int>{7, 8, 9}));
  ASSERT_EQ(s.host.set_keys().size(), 2u);
  expect_unicast_key(s.host.set_keys()[0], s.ae, 0);
}

}  // namespace
}  // namespace quorv::test
