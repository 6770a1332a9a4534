// SPDX-License-Identifier: BSD-3-Clause
// runner.h - one station (the library behind the recording host) against
// the test AE (and, in certificate mode, the test ASU) that retries as a
// real AE does, over a link that may lose, duplicate, reorder, corrupt and
// fragment frames at random, on a simulated clock of one-second ticks.
//
// The AE sends the first message of an exchange and waits for the
// station's answer. Without one it sends the same bytes again every
// kAeRetryTicks seconds; after kAeMaxRetries such resends without
// progress it gives up and deauthenticates the station (the host then
// reports the disassociation). The station answers, resends and gives up
// by its own timer.
//
// An exchange ends in one of three ways:
//   - completed: the station is in the exchange's end state and the
//     driver holds exactly the keys the AE derived for it;
//   - deauthenticated: by the station (its retry limit or a fatal
//     failure) or by the AE (its retry limit);
//   - stalled: neither within kExchangeTicks seconds.
// Along the way every key handed to the driver is compared with the AE's,
// and the station's claims (state and reports) with what the driver holds;
// each disagreement is recorded in violations().
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/quorv.h"
#include "test_ae.h"
#include "test_asu.h"
#include "test_host.h"

namespace quorv::test {

// Per-frame fault probabilities of a RandomLink.
struct LinkRates {
  double drop = 0;
  double duplicate = 0;
  double reorder = 0;
  double corrupt = 0;
  double fragment = 0;
};

// RandomLink - a FaultyLink whose next fault is drawn for each frame from
// a seeded generator (the same seed gives the same faults).
class RandomLink {
 public:
  RandomLink(uint64_t seed, LinkRates rates) : rng_(seed), rates_(rates) {}
  std::vector<ByteVec> pass(const ByteVec& frame);
  std::vector<ByteVec> flush() { return link_.flush(); }

 private:
  std::mt19937_64 rng_;
  LinkRates rates_;
  FaultyLink link_;
};

enum class Exchange { kAssociation, kUskRekey, kMskRenewal, kBkRekey };
const char* exchange_name(Exchange e);

enum class End { kCompleted, kDeauthByStation, kDeauthByAe, kStalled };
const char* end_name(End e);

struct RunResult {
  End end = End::kStalled;
  size_t completed = 0;  // exchanges completed before the end
  int ticks = 0;         // simulated seconds in all
};

class Runner {
 public:
  static constexpr int kAeRetryTicks = 4;
  static constexpr int kAeMaxRetries = 5;
  static constexpr int kExchangeTicks = 400;

  // asu null: pre-shared-key mode. The links may be null (a perfect link).
  Runner(RecordingHost& host, TestAe& ae, TestAsu* asu, RandomLink* to_station = nullptr,
         RandomLink* to_ae = nullptr);

  // run - the exchanges in order (the first is an association); stops at
  // the first one that does not complete.
  RunResult run(const std::vector<Exchange>& plan);

  const std::vector<std::string>& violations() const { return violations_; }

 private:
  End run_exchange(Exchange e);
  std::vector<ByteVec> opening(Exchange e);
  bool complete(Exchange e) const;
  void deliver_to_station(const ByteVec& f);
  void collect_from_station();
  void ae_receive(const ByteVec& frame);
  void ae_send(const std::vector<ByteVec>& frames, bool new_batch);
  void check_new_keys();
  void check_claims(const char* when);
  void violation(const std::string& what);

  RecordingHost& host_;
  TestAe& ae_;
  TestAsu* asu_;
  RandomLink* to_sta_link_;
  RandomLink* to_ae_link_;

  std::vector<ByteVec> air_;       // on their way to the station
  size_t seen_frames_ = 0;         // station frames taken to the AE
  size_t seen_keys_ = 0;           // set_key calls checked
  size_t seen_states_ = 0;         // set_state calls checked

  // The AE's message awaiting an answer: its frames, the station subtype
  // that answers it, seconds since it was (re)sent, resends made.
  std::vector<ByteVec> batch_;
  uint8_t answer_stype_ = 0;
  int batch_age_ = 0;
  int batch_resends_ = 0;

  // What the driver holds, as the set_key calls left it.
  ByteVec unicast_[2];
  ByteVec group_;
  int group_index_ = -1;

  int clock_ = 0;
  std::vector<std::string> violations_;
};

}  // namespace quorv::test
