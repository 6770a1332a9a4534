// SPDX-License-Identifier: BSD-3-Clause
// timer_test.cc - periods, resends and deauthentication of the
// retransmission timer, driven tick by tick through the recording host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/host_internal.h"
#include "host/quorv.h"
#include "test_host.h"

namespace {

using quorv::test::Event;
using quorv::test::RecordingHost;

// Runs the retransmission timer one tick at a time and checks when the stored frame is sent again,
// when the link is given up and whether the tick goes on. associate() sets up a known AE and a
// pending tick, timer_set stores a frame like this one, and host ticks then call the library's
// handler, which registers the next tick itself. run_until_stopped turns that chain into a Trace
// of tick numbers. A deauthentication wipes the bssid and the state, so associate() must be called
// again before another run. The last tests leave one host slot empty each.
const std::vector<uint8_t> kFrame = {0x00, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02,
                                     0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
const u8 kAe[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The association's share of the timer: an AE is known and the first tick
// is registered, as wapi_set_msg does.
void associate(RecordingHost& host) {
  std::memcpy(s_asue->bssid, kAe, 6);
  s_asue->wapi_state = WAPISM_USK_RSP;
  s_asue->sa->uskid = 0;
  quorv::host::cb_register_tick(*s_asue);
  host.clear();
}

// Ticks are counted from the start of the run, not from the moment the frame was stored, which
// matters when ticks were fired before it.
struct Trace {
  std::vector<int> send_ticks;  // tick numbers (from 1) at which a frame went out
  std::vector<int> deauth_ticks;
  int fired = 0;
};

// Fires ticks until none is pending. What a tick did is found by comparing the host's counts
// before and after it. The limit ends the loop if the handler keeps registering itself for ever.
Trace run_until_stopped(RecordingHost& host, int limit = 200) {
  Trace tr;
  while (tr.fired < limit) {
    const size_t frames = host.frames().size();
    const size_t deauths = host.deauths().size();
    if (!host.tick()) break;
    // Counted before the comparisons, so the first tick is number 1 and the tick that gives up is
    // included.
    ++tr.fired;
    if (host.frames().size() > frames) tr.send_ticks.push_back(tr.fired);
    if (host.deauths().size() > deauths) tr.deauth_ticks.push_back(tr.fired);
  }
  return tr;
}

class TimerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host_.init(), 0); }
  void TearDown() override { wapi_set_log_level(3); }
  RecordingHost host_;
};

struct PeriodCase {
  int t;
  std::vector<int> sends;
  std::vector<int> deauths;
  int fired;
};

// A frame is sent again after one and two periods, and the third period ends in deauthentication:
// with period 10 that is 10, 20 and 30, with period 31 it is 31, 62 and 93. The idle tick and the
// multicast response end without deauthentication.
TEST_F(TimerTest, PeriodsResendsAndDeauth) {
  const PeriodCase cases[] = {
      {0, {}, {}, 30},           // idle: the tick stops after 30 ticks
      {1, {31, 62}, {93}, 93},   // access authentication request
      {2, {10, 20}, {30}, 30},   // unicast key response
      {3, {}, {}, 1},            // multicast key response: never resent
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    // Needed in each round, since the previous one may have wiped the AE address and left no tick
    // pending.
    associate(host_);
    if (c.t != 0) timer_set(c.t, kFrame.data(), static_cast<int>(kFrame.size()));
    const Trace tr = run_until_stopped(host_);
    EXPECT_EQ(tr.send_ticks, c.sends);
    EXPECT_EQ(tr.deauth_ticks, c.deauths);
    EXPECT_EQ(tr.fired, c.fired);
    EXPECT_EQ(host_.pending(), 0u);
    for (const auto& f : host_.frames()) EXPECT_EQ(f, kFrame);
    for (const auto& r : host_.registrations()) {
      // The one-second interval is passed entirely in microseconds, with the seconds left at 0.
      EXPECT_EQ(r.secs, 0u);
      EXPECT_EQ(r.usecs, 1000000u);
      EXPECT_EQ(r.handler, &quorv::host::timer_run);
      EXPECT_EQ(r.eloop_data, nullptr);
      EXPECT_EQ(r.user_data, nullptr);
    }
    EXPECT_EQ(s_asue->timer->t, 0);
    EXPECT_EQ(s_asue->timer->len, 0);
    if (!c.deauths.empty()) {
      // The single deauthentication carries reason 3.
      EXPECT_EQ(host_.deauths(), std::vector<int>{3});
      EXPECT_EQ(s_asue->wapi_state, 0u);
      EXPECT_EQ(s_asue->sa->uskid, 1);
      const u8 zero[6] = {};
      EXPECT_EQ(std::memcmp(s_asue->bssid, zero, 6), 0);
      EXPECT_EQ(host_.count_log_exact("[WAPI-Timer] timer run : wlan_deauth!!"), 1u);
    } else {
      // Where nobody was deauthenticated, the state set by associate() must survive the timer's
      // own reset.
      EXPECT_EQ(s_asue->wapi_state, WAPISM_USK_RSP);
    }
    EXPECT_EQ(host_.count_log_exact("[WAPI-Timer] timer run : zel_wpa_ether_send!!"),
              c.sends.size());
    EXPECT_EQ(host_.bad_ctx_calls(), 0u);
  }
}

TEST_F(TimerTest, TraceLinesAtLevelTwo) {
  wapi_set_log_level(2);
  associate(host_);
  timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
  host_.tick();
  EXPECT_EQ(host_.count_log_exact("[WAPI-Timer] timer set to state 2"), 1u);
  // The tick count is raised before the line is logged, so the first tick already shows ctm = 1.
  EXPECT_EQ(host_.count_log_exact(
                "[WAPI-Timer] timer run : ptm->t= 2, ptm->ctm = 1, ptm->ctx = 0"),
            1u);
  // Together with the tick above this makes 30, the third period of 10, where the link is given
  // up.
  host_.tick_n(29);
  EXPECT_EQ(host_.count_log_exact("[WAPI-Timer]wlan_deauth!!"), 1u);
  EXPECT_GE(host_.count_log_exact("[WAPI-Timer] timer reset"), 1u);
}

// A resend asked for by a caller uses up one of the two allowed and restarts the period. Asked for
// at tick 5, it leaves one timed resend at 15 and deauthentication at 25, instead of 30 without
// it.
TEST_F(TimerTest, ResendFromFailedChecksCountsAgainstTheLimit) {
  associate(host_);
  timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
  host_.tick_n(5);
  timer_resend();  // at tick 5: first resend, the period starts again
  ASSERT_EQ(host_.frames().size(), 1u);
  const Trace tr = run_until_stopped(host_);
  // Trace numbers start after the five ticks already fired.
  EXPECT_EQ(tr.send_ticks, std::vector<int>{10});  // tick 15 overall
  EXPECT_EQ(tr.deauth_ticks, std::vector<int>{20});
}

// The limit holds without any tick: two requests send the frame, the third sends nothing,
// deauthenticates and cancels the pending tick.
TEST_F(TimerTest, ThirdResendDeauthenticatesAtOnce) {
  associate(host_);
  timer_set(1, kFrame.data(), static_cast<int>(kFrame.size()));
  timer_resend();
  timer_resend();
  EXPECT_EQ(host_.frames().size(), 2u);
  EXPECT_TRUE(host_.deauths().empty());
  timer_resend();
  EXPECT_EQ(host_.frames().size(), 2u);
  EXPECT_EQ(host_.deauths(), std::vector<int>{3});
  EXPECT_EQ(host_.cancellations().size(), 1u);
  EXPECT_EQ(host_.pending(), 0u);
  EXPECT_EQ(s_asue->timer->t, 0);
  EXPECT_EQ(s_asue->wapi_state, 0u);
}

TEST_F(TimerTest, ResendIgnoredUnlessAReplyIsAwaited) {
  associate(host_);
  // Nothing is stored yet, so there is nothing to send; the multicast response stored next is not
  // resent either.
  timer_resend();
  timer_set(3, kFrame.data(), static_cast<int>(kFrame.size()));
  timer_resend();
  EXPECT_TRUE(host_.frames().empty());
  EXPECT_EQ(s_asue->timer->ctx, 0);
  // With t 3 the next tick resets the timer and registers nothing.
  EXPECT_TRUE(host_.tick());
  EXPECT_EQ(s_asue->timer->t, 0);
  EXPECT_EQ(host_.pending(), 0u);
  EXPECT_TRUE(host_.registrations().empty());
}

// A frame stored after the idle tick has stopped (the response to a USK
// rekeying long after the association) starts the tick again: it is
// resent at the 10th and 20th tick, and the 30th gives up, as for a frame
// stored while the tick ran. Without it, one lost confirmation would leave
// the station waiting for good.
TEST_F(TimerTest, FrameStoredAfterTheTickStoppedStartsTheTickAgain) {
  associate(host_);
  // tick_n returns how many ticks really fired: 100 are asked for, but the idle tick stops after
  // 30.
  EXPECT_EQ(host_.tick_n(100), 30);
  EXPECT_EQ(host_.pending(), 0u);
  timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
  // Storing the frame registered the tick; no association took place in between.
  EXPECT_EQ(host_.pending(), 1u);
  EXPECT_EQ(host_.tick_n(100), 30);
  ASSERT_EQ(host_.frames().size(), 2u);
  EXPECT_EQ(host_.frames()[0], kFrame);
  EXPECT_EQ(host_.deauths(), (std::vector<int>{3}));
  // While the tick runs, storing a frame registers nothing more.
  associate(host_);
  // Counted after associate(), whose tick is still pending, so a second registration by timer_set
  // would show.
  const size_t regs = host_.registrations().size();
  timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
  EXPECT_EQ(host_.registrations().size(), regs);
}

TEST_F(TimerTest, SetRefusesOversizedFrame) {
  std::vector<uint8_t> big(WAI_TIMER_FRAME_LEN + 1, 0x5A);
  // One byte over the capacity is refused, and the timer stays idle.
  timer_set(2, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(s_asue->timer->t, 0);
  // A valid frame with an unknown kind is refused too.
  timer_set(7, kFrame.data(), static_cast<int>(kFrame.size()));
  EXPECT_EQ(s_asue->timer->t, 0);
  // Exactly the capacity is accepted, and the check of the last buffer byte shows that the copy
  // was not cut short.
  timer_set(2, big.data(), WAI_TIMER_FRAME_LEN);
  EXPECT_EQ(s_asue->timer->t, 2);
  EXPECT_EQ(s_asue->timer->len, WAI_TIMER_FRAME_LEN);
  EXPECT_EQ(s_asue->timer->frame[WAI_TIMER_FRAME_LEN - 1], 0x5A);
}

// A reset leaves the whole frame buffer zero, also after a shorter frame
// replaced a longer one.
TEST_F(TimerTest, ResetLeavesTheFrameBufferZero) {
  const std::vector<uint8_t> zeros(WAI_TIMER_FRAME_LEN, 0);
  std::vector<uint8_t> longer(3000, 0x5A);
  timer_set(2, longer.data(), static_cast<int>(longer.size()));
  timer_set(1, kFrame.data(), static_cast<int>(kFrame.size()));
  EXPECT_EQ(std::memcmp(s_asue->timer->frame, kFrame.data(), kFrame.size()), 0);
  EXPECT_EQ(std::memcmp(s_asue->timer->frame + kFrame.size(), zeros.data(), WAI_TIMER_FRAME_LEN - kFrame.size()), 0);
  timer_reset();
  EXPECT_EQ(s_asue->timer->len, 0);
  EXPECT_EQ(std::memcmp(s_asue->timer->frame, zeros.data(), WAI_TIMER_FRAME_LEN), 0);
  std::vector<uint8_t> full(WAI_TIMER_FRAME_LEN, 0xC3);
  timer_set(2, full.data(), WAI_TIMER_FRAME_LEN);
  quorv::host::timer_destroy(*s_asue);
  EXPECT_EQ(std::memcmp(s_asue->timer->frame, zeros.data(), WAI_TIMER_FRAME_LEN), 0);
}

TEST_F(TimerTest, DeauthWithoutKnownAeCallsNoSlot) {
  quorv::host::wlan_deauth(*s_asue);
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(s_asue->sa->uskid, 1);
}

TEST_F(TimerTest, DeauthForOtherCause) {
  associate(host_);
  timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
  wlan_deauth_for_otherc();
  // Events are kept in call order: the host is told to deauthenticate first, then the tick is
  // cancelled. Storing the frame added no event, because a tick was already pending.
  ASSERT_EQ(host_.events().size(), 2u);
  EXPECT_EQ(host_.events()[0].kind, Event::kDeauth);
  EXPECT_EQ(host_.events()[0].value, 3);
  EXPECT_EQ(host_.events()[1].kind, Event::kCancel);
  EXPECT_EQ(host_.pending(), 0u);
  EXPECT_EQ(s_asue->timer->t, 0);
  EXPECT_EQ(s_asue->wapi_state, 0u);
}

TEST_F(TimerTest, EtherSendResult) {
  host_.ether_send_result(-1);  // the host's result is ignored
  EXPECT_EQ(zel_wpa_ether_send(kFrame.data(), static_cast<int>(kFrame.size())), 0);
  ASSERT_EQ(host_.frames().size(), 1u);
  EXPECT_EQ(host_.last_frame(), kFrame);
  // A negative length is refused before the host is called, so the frame count stays at 1.
  EXPECT_EQ(zel_wpa_ether_send(kFrame.data(), -1), -1);
  EXPECT_EQ(host_.frames().size(), 1u);
}

// One empty slot each, the rest filled: a frame is stored awaiting the
// unicast confirmation (t 2), then the tick runs until it stops.
struct EmptySlotCase {
  const char* name;
  unsigned empty_slot;
  int destroy_after;        // ticks before timer_destroy, or -1: none
  int ticks;                // ticks that run after the frame was stored (or the destroy)
  size_t frames;            // frames the host received
  size_t send_failures;     // "fail error in zel_wpa_ether_send" lines
  size_t deauth_calls;
  bool link_reset;          // wapi_state 0, uskid 1, no AE address
};

TEST(TimerEmptySlots, Table) {
  const EmptySlotCase cases[] = {
      // The resends still count: the limit deauthenticates at the 30th tick.
      {"no ether_send", quorv::test::kSlotEtherSend, -1, 30, 0, 2, 1, true},
      // The host is not told, yet the link is reset all the same.
      {"no deauth", quorv::test::kSlotDeauth, -1, 30, 2, 0, 0, true},
      // No tick runs, so nothing is resent and the limit never triggers.
      {"no register_timeout", quorv::test::kSlotRegisterTimeout, -1, 0, 0, 0, 0, false},
      // The tick still registered keeps running against the idle timer and
      // stops by itself after 30 ticks, without a host call.
      {"no cancel_timeout", quorv::test::kSlotCancelTimeout, 3, 30, 0, 0, 0, false},
  };
  const u8 zero[6] = {};
  for (const EmptySlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host(c.empty_slot);
    ASSERT_EQ(host.init(), 0);
    wapi_set_log_level(2);
    associate(host);
    timer_set(2, kFrame.data(), static_cast<int>(kFrame.size()));
    if (c.destroy_after >= 0) {
      EXPECT_EQ(host.tick_n(c.destroy_after), c.destroy_after);
      quorv::host::timer_destroy(*s_asue);
      EXPECT_EQ(s_asue->timer->t, 0);
    }
    EXPECT_EQ(host.tick_n(200), c.ticks);
    wapi_set_log_level(3);
    EXPECT_EQ(host.frames().size(), c.frames);
    EXPECT_EQ(host.count_log_exact("fail error in zel_wpa_ether_send"), c.send_failures);
    EXPECT_EQ(host.deauths().size(), c.deauth_calls);
    EXPECT_EQ(s_asue->wapi_state == 0 && s_asue->sa->uskid == 1 &&
                  std::memcmp(s_asue->bssid, zero, 6) == 0,
              c.link_reset);
    if (c.empty_slot == quorv::test::kSlotRegisterTimeout) {
      quorv::host::timer_run(nullptr, nullptr);  // even a stray tick registers nothing
      EXPECT_TRUE(host.events().empty());
    }
    if (c.empty_slot == quorv::test::kSlotEtherSend) {
      EXPECT_EQ(zel_wpa_ether_send(kFrame.data(), 3), -1);
    }
  }
}

}  // namespace
