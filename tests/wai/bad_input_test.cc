// SPDX-License-Identifier: BSD-3-Clause
// bad_input_test.cc - malformed and wrong frames at each stage of an
// association: each is logged and dropped, the state stays, and the
// correct frame afterwards still completes the association.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "session.h"
#include "wai_offsets.h"

namespace quorv::test {
namespace {

// Runs a table of malformed frames against a station waiting for one particular message of the
// association. The test drives a session to the case's stage, reads the correct frame at the head
// of the queue and hands it to the case's function, which returns the bad frames made from it.
// Those are delivered directly, so the correct frame stays queued and the closing run delivers it.
// In between, state, installed keys, sent frames and deauthentications are compared with the
// expected reaction. Edits come with or without a recomputed MIC, depending on the check a case is
// meant to reach.
enum class Stage { kRequest, kConfirm, kAnnounce };

using Make = std::function<std::vector<ByteVec>(Session&, const ByteVec& good)>;

struct Case {
  const char* name;
  Stage stage;
  // Gets the session because recomputing a MIC needs the test AE, and returns a list because the
  // fragment cases deliver several frames in order.
  Make make;
  const char* log;  // a line (part) the rejection logs; empty: none asserted
  bool resend;      // the station resends its response (failed confirmation)
};

// A case prints as its name: the default printer would dump the bytes of
// the record, padding included.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Table offsets count from here. In the unicast request the BKID is at 1 to 16, the USKID at 17,
// the ADDID at 18 to 29 and the challenge at 30 to 61: 62 bytes, so a 74-byte frame.
constexpr size_t kBody = kWaiHeaderLen;

// Works on a copy, so the queued frame is untouched; at() throws on an offset past the end instead
// of writing there.
ByteVec with(ByteVec f, size_t at, uint8_t v) {
  f.at(at) = v;
  return f;
}
// Flipping a bit gives a value that differs from the correct one whatever that was, which a fixed
// value could not promise.
ByteVec flip(ByteVec f, size_t at) {
  f.at(at) ^= 0x01;
  return f;
}
// Makes the header agree with the cut, high byte first, so that the frame fails on its payload and
// not on its length field. For 73 the bytes are 0 and 73, leaving 61 after the 12-byte header.
ByteVec set_length(ByteVec f, size_t n) {
  f.resize(n);
  f[wai_at::kLength] = static_cast<uint8_t>(n >> 8);
  f[wai_at::kLength + 1] = static_cast<uint8_t>(n);
  return f;
}
ByteVec set_seq(ByteVec f, uint16_t seq) {
  f[wai_at::kPacketsSc] = static_cast<uint8_t>(seq >> 8);
  f[wai_at::kPacketsSc + 1] = static_cast<uint8_t>(seq);
  return f;
}
std::vector<ByteVec> one(ByteVec f) { return {std::move(f)}; }

// A field change under a MIC that is right again for the changed frame.
Make remic(std::function<ByteVec(ByteVec)> change) {
  // The change comes before the MIC is computed, so the MIC check passes and the check of the
  // changed field has to catch the frame.
  return [change](Session& s, const ByteVec& g) { return one(s.ae.with_mic(change(g), 0)); };
}
// Leaves the remaining bytes alone: for the request, which has no MIC, and for cases where the
// length or the MIC itself must fail.
Make plain(std::function<ByteVec(ByteVec)> change) {
  return [change](Session&, const ByteVec& g) { return one(change(g)); };
}

// The expected text must match the station's message letter for letter. The correct confirmation
// has a payload of 106: 62 fixed bytes, a 24-byte element and a 20-byte MIC.
const Case kCases[] = {
    // ---- header and dispatch (request stage) ----
    {"too_short", Stage::kRequest, plain([](ByteVec f) { f.resize(11); return f; }),
     "WPA: WAI frame too short, len 11", false},
    {"empty", Stage::kRequest, plain([](ByteVec) { return ByteVec{}; }),
     "WPA: WAI frame too short, len 0", false},
    {"version_2", Stage::kRequest, plain([](ByteVec f) { return with(f, 1, 2); }),
     "WPA: WAI frame Version(2) is wrong", false},
    {"type_2", Stage::kRequest, plain([](ByteVec f) { return with(f, 2, 2); }),
     "WPA: WAI frame type(2) is wrong", false},
    {"stype_0", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 0); }),
     "WPA: WAI frame stype(0) is wrong ", false},
    {"stype_3_in_psk_mode", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 3); }),
     "WPA: WAI frame stype(3) is wrong ", false},
    {"stype_7", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 7); }),
     "WPA: WAI frame stype(7) is wrong ", false},
    {"stype_9_error_frame", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 9); }),
     "WPA: receive error frame stype 9", false},
    {"stype_12_error_frame", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 12); }),
     "WPA: receive error frame stype 12", false},
    {"stype_13_unknown", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 13); }),
     "WPA: receive unknown frame stype 13", false},
    {"stype_255_unknown", Stage::kRequest, plain([](ByteVec f) { return with(f, 3, 255); }),
     "WPA: receive unknown frame stype 255", false},
    {"length_above_received", Stage::kRequest, plain([](ByteVec f) { return with(f, 7, 75); }),
     "WPA: WAI frame length(75) is wrong", false},
    {"length_below_received", Stage::kRequest, plain([](ByteVec f) { return with(f, 7, 73); }),
     "WPA: WAI frame length(73) is wrong", false},
    {"length_below_header", Stage::kRequest, plain([](ByteVec f) { return with(f, 7, 4); }),
     "WAI header min. len(12)", false},
    {"payload_61", Stage::kRequest, plain([](ByteVec f) { return set_length(f, 73); }),
     "WPA: WAI frame payload too short, len(61)", false},
    {"packets_sc_below_last", Stage::kRequest, plain([](ByteVec f) { return set_seq(f, 4); }),
     "WPA: WAI frame packets_sc(4) is wrong", false},
    {"bkid", Stage::kRequest, plain([](ByteVec f) { return flip(f, kBody + 1); }),
     "WPA: BKID is wrong", false},
    {"first_uskid_1", Stage::kRequest, plain([](ByteVec f) { return with(f, kBody + 17, 1); }),
     "WPA: First USKID is not 0", false},
    {"addid_ae", Stage::kRequest, plain([](ByteVec f) { return flip(f, kBody + 18); }),
     "WPA: ADDID is wrong", false},
    {"addid_sta", Stage::kRequest, plain([](ByteVec f) { return flip(f, kBody + 29); }),
     "WPA: ADDID is wrong", false},
    {"rekey_flag_before_any_usk", Stage::kRequest,
     plain([](ByteVec f) { return with(f, kBody, 0x10); }), "unicast 1/3 in", false},
    // ---- fragments (request stage) ----
    {"fragment_chain_missing_middle", Stage::kRequest,
     [](Session&, const ByteVec& g) {
       // The 62-byte body in pieces of 20 gives four fragments of 20, 20, 20 and 2 bytes; leaving
       // out fr[1] makes a gap.
       auto fr = fragment_frame(g, 20);
       return std::vector<ByteVec>{fr[0], fr[2], fr[3]};
     },
     "", false},
    {"fragment_chains_interleaved", Stage::kRequest,
     [](Session&, const ByteVec& g) {
       auto a = fragment_frame(g, 20);
       // The same body under another packets_sc. No joined frame may come out, although all four
       // pieces of a are delivered.
       auto b = fragment_frame(set_seq(g, 12), 20);
       return std::vector<ByteVec>{a[0], b[0], a[1], b[1], a[2], a[3]};
     },
     "", false},
    {"fragment_length_lies", Stage::kRequest,
     [](Session&, const ByteVec& g) {
       auto fr = fragment_frame(g, 20);
       // Byte 7 is the low byte of the length: 12 + 20 = 32 becomes 37 while 32 bytes arrive.
       fr[1][7] = static_cast<uint8_t>(fr[1][7] + 5);
       return fr;
     },
     "exceeds received len", false},
    {"fragment_without_first", Stage::kRequest,
     [](Session&, const ByteVec& g) {
       auto fr = fragment_frame(g, 20);
       return std::vector<ByteVec>{fr[1], fr[2], fr[3]};
     },
     "", false},
    {"frag_flag_on_whole_frame", Stage::kRequest, plain([](ByteVec f) { return with(f, 11, 1); }),
     "", false},
    // ---- confirmation ----
    {"confirm_flag", Stage::kConfirm, remic([](ByteVec f) { return flip(f, kBody); }),
     "WPA: FLAG is wrong", true},
    {"confirm_bkid", Stage::kConfirm, remic([](ByteVec f) { return flip(f, kBody + 1); }),
     "WPA: BKID is wrong", true},
    {"confirm_uskid", Stage::kConfirm, remic([](ByteVec f) { return flip(f, kBody + 17); }),
     "WPA: USKID is not invalid", true},
    {"confirm_addid", Stage::kConfirm, remic([](ByteVec f) { return flip(f, kBody + 25); }),
     "WPA: ADDID is wrong", true},
    {"confirm_challenge", Stage::kConfirm, remic([](ByteVec f) { return flip(f, kBody + 61); }),
     "WPA: Challege is not invalid", true},
    {"confirm_mic", Stage::kConfirm, plain([](ByteVec f) { return flip(f, f.size() - 20); }),
     "receive ap's mic", true},
    {"confirm_payload_short", Stage::kConfirm,
     plain([](ByteVec f) { return set_length(f, f.size() - 1); }),
     "WPA: WAI frame payload too short, len(105)", false},
    {"confirm_ie_length_lies", Stage::kConfirm,
     plain([](ByteVec f) { return with(f, kBody + 63, 200); }),
     "WPA: WAI frame payload too short, len(106)", false},
    // ---- multicast key announcement ----
    {"announce_mic", Stage::kAnnounce, plain([](ByteVec f) { return flip(f, f.size() - 1); }),
     "WPA: Multicast  announcement packet mic  is wrong", false},
    {"announce_uskid", Stage::kAnnounce, remic([](ByteVec f) { return flip(f, kBody + 2); }),
     "WPA: Key annoucement uskid  is wrong", false},
    {"announce_packet_number_below", Stage::kAnnounce,
     remic([](ByteVec f) { return with(f, kBody + 30, 53); }), "WPA: sequence number is wrong",
     false},
    {"announce_stakey", Stage::kAnnounce, remic([](ByteVec f) { return with(f, kBody, 0x20); }),
     "WPA: STAKEY_NEG  is not supptable by ASUE", false},
    {"announce_addid", Stage::kAnnounce, remic([](ByteVec f) { return flip(f, kBody + 3); }),
     "WPA: ADDID  is wrong", false},
    {"announce_key_length_17", Stage::kAnnounce,
     remic([](ByteVec f) { return with(f, kBody + 47, 17); }), "WPA: key data length(17) is wrong",
     false},
    {"announce_payload_83", Stage::kAnnounce,
     plain([](ByteVec f) { return set_length(f, 12 + 83); }),
     "WPA: WAI frame payload too short, len(83)", false},
};

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, IsLoggedAndDroppedAndTheAssociationStillCompletes) {
  const Case& c = GetParam();
  Session s;
  s.associate();
  // rx_seq 5, as after an accepted frame numbered 5, so that a smaller
  // number can be tried.
  s_asue->rx_seq = 5;
  // The AE numbers its frames above 5, so they pass, while the row with packets_sc 4 falls below.
  s.ae.set_seq(10);
  s.start();
  uint32_t want_state = WAPISM_AL_ASSOC;
  // One step brings the station to waiting for the confirmation, a second one to waiting for the
  // announcement.
  if (c.stage != Stage::kRequest) {
    ASSERT_TRUE(s.step());
    want_state = WAPISM_USK_RSP;
  }
  if (c.stage == Stage::kAnnounce) {
    ASSERT_TRUE(s.step());
    want_state = WAPISM_USK_DONE;
  }
  ASSERT_EQ(s.state(), want_state);
  ASSERT_FALSE(s.to_station.empty());
  const size_t frames = s.host.frames().size();
  const size_t keys = s.host.set_keys().size();
  // From here the host's records hold just the reaction to the bad frames; the session's count of
  // seen frames restarts with them.
  s.host.clear();
  s.seen = 0;

  for (const ByteVec& f : c.make(s, s.to_station.front())) s.deliver(f);

  if (*c.log) {
    EXPECT_TRUE(s.host.has_log(c.log)) << s.host.log_text();
  }
  EXPECT_EQ(s.state(), want_state);
  EXPECT_TRUE(s.host.set_keys().empty());
  // A confirmation that fails a field or MIC check makes the station send its response once more;
  // the other rows must cause no frame.
  EXPECT_EQ(s.host.frames().size(), c.resend ? 1u : 0u);
  EXPECT_TRUE(s.host.deauths().empty());
  (void)frames;
  (void)keys;

  s.run();
  EXPECT_EQ(s.state(), WAPISM_FINISH) << s.host.log_text();
  // The streamed front() is evaluated only when the check fails, so it is not called on an empty
  // list.
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
}

// Case names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Frames, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace quorv::test
