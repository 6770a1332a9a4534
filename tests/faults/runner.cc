// SPDX-License-Identifier: BSD-3-Clause
// runner.cc - the retrying AE, the random link and the simulated clock.
// See runner.h.
#include "runner.h"

#include <cstring>

#include "wai_offsets.h"

namespace quorv::test {

namespace {

// Plays exchanges between the library and the retrying AE. AE frames queue in air_ and are
// delivered to the station one by one; what the station sends is read from the host's records and
// passed to the AE, whose answers join air_ again. Time moves only when nothing is in flight. The
// seen_ counters are positions in the host's records, so those records must not be cleared while a
// Runner is in use.
const Mac kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A frame too short to hold a subtype counts as 0, which matches no awaited answer.
uint8_t stype_of(const ByteVec& f) { return f.size() > wai_at::kStype ? f[wai_at::kStype] : 0; }

// The station subtype that answers an AE message (0: none is awaited).
uint8_t answer_to(uint8_t stype) {
  switch (stype) {
    case 3: return 4;    // activation -> access authentication request
    case kStypeUskRequest: return kStypeUskResponse;
    case kStypeMskAnnounce: return kStypeMskResponse;
    default: return 0;
  }
}

}  // namespace

const char* exchange_name(Exchange e) {
  switch (e) {
    case Exchange::kAssociation: return "association";
    case Exchange::kUskRekey: return "USK rekeying";
    case Exchange::kMskRenewal: return "MSK renewal";
    case Exchange::kBkRekey: return "BK rekeying";
  }
  return "?";
}

const char* end_name(End e) {
  switch (e) {
    case End::kCompleted: return "completed";
    case End::kDeauthByStation: return "deauthenticated by the station";
    case End::kDeauthByAe: return "deauthenticated by the AE";
    case End::kStalled: return "stalled";
  }
  return "?";
}

// One draw is compared with a running sum of the rates, so a frame gets at most one fault. With
// drop 0.10 and duplicate 0.05, a draw of 0.12 fails the first test and falls below 0.15, so the
// frame is duplicated.
std::vector<ByteVec> RandomLink::pass(const ByteVec& frame) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double x = u(rng_);
  double edge = rates_.drop;
  if (x < edge) {
    link_.drop();
  } else if (x < (edge += rates_.duplicate)) {
    link_.duplicate();
  } else if (x < (edge += rates_.reorder)) {
    link_.hold();
  } else if (x < (edge += rates_.corrupt)) {
    link_.corrupt(frame.empty() ? 0 : rng_() % frame.size());
  } else if (x < (edge += rates_.fragment)) {
    // The argument ranges from 8 to 55.
    link_.fragment(8 + rng_() % 48);
  } else {
    link_.queue({});
  }
  return link_.pass(frame);
}

// The counters start at the present sizes, so records left by an earlier Runner on the same host
// are neither checked nor passed to the AE again.
Runner::Runner(RecordingHost& host, TestAe& ae, TestAsu* asu, RandomLink* to_station,
               RandomLink* to_ae)
    : host_(host),
      ae_(ae),
      asu_(asu),
      to_sta_link_(to_station),
      to_ae_link_(to_ae),
      seen_frames_(host.frames().size()),
      seen_keys_(host.set_keys().size()),
      seen_states_(host.states().size()) {
  if (to_ae_link_ != nullptr) ae_.allow_sequence_gaps(true);
  // The handlers set below capture this Runner, so the AE must not call them after it is
  // destroyed.
  if (asu_ == nullptr) return;
  ae_.set_ae_ie(expected_asue_ie(false));
  ae_.set_expected_sta_ie(expected_asue_ie(false));
  ae_.set_opening([this](TestAe& a) {
    return std::vector<ByteVec>{a.build(3, asu_->activation_body(0))};
  });
  // The ASU checks the request and answers; the AE takes the BK and opens
  // the unicast key negotiation at once, as an AE does.
  ae_.on_subtype(4, [this](TestAe& a, const WaiHeader& h, const ByteVec& body) {
    AccessRequest req;
    std::string why;
    if (!asu_->parse_request(make_frame(4, h.packets_sc, body), req, &why)) {
      return std::vector<ByteVec>{};
    }
    const ByteVec rsp = asu_->response_body(req, {});
    // The AE must have the BK before unicast_request below opens the negotiation that rests on it.
    a.set_bk(asu_->bk());
    asu_->accept();
    return std::vector<ByteVec>{a.build(5, rsp), a.unicast_request(false)};
  });
}

void Runner::violation(const std::string& what) {
  violations_.push_back("t=" + std::to_string(clock_) + "s: " + what);
}

std::vector<ByteVec> Runner::opening(Exchange e) {
  switch (e) {
    case Exchange::kAssociation: {
      const ByteVec& ie = ae_.ae_ie();
      wapi_set_msg(CONN_ASSOC, ae_.ae_mac().data(), ae_.sta_mac().data(), ie.data(),
                   static_cast<u8>(ie.size()));
      ae_.new_association();
      // A new association starts with no keys recorded, so complete() cannot be satisfied by those
      // of the previous one.
      unicast_[0].clear();
      unicast_[1].clear();
      group_.clear();
      group_index_ = -1;
      return ae_.start();
    }
    case Exchange::kUskRekey:
      return {ae_.unicast_request(true)};
    case Exchange::kMskRenewal:
      return {ae_.multicast_announce()};
    case Exchange::kBkRekey:
      if (asu_ == nullptr) return {};
      return {ae_.build(3, asu_->activation_body(0x01))};
  }
  return {};
}

// Stores the frames for resending only if one of them awaits an answer; others go out once and
// leave the pending batch alone. In certificate mode the access response and the unicast request
// form one batch: the unicast response is awaited, and both frames are repeated. A resend passes
// false so that its retry count is kept.
void Runner::ae_send(const std::vector<ByteVec>& frames, bool new_batch) {
  uint8_t awaited = 0;
  for (const ByteVec& f : frames) {
    if (const uint8_t a = answer_to(stype_of(f))) awaited = a;
  }
  if (new_batch && awaited != 0) {
    batch_ = frames;
    answer_stype_ = awaited;
    batch_age_ = 0;
    batch_resends_ = 0;
  }
  for (const ByteVec& f : frames) {
    if (to_sta_link_ == nullptr) {
      air_.push_back(f);
    } else {
      for (ByteVec& g : to_sta_link_->pass(f)) air_.push_back(std::move(g));
    }
  }
}

void Runner::collect_from_station() {
  while (seen_frames_ < host_.frames().size()) {
    const ByteVec f = host_.frames()[seen_frames_++];
    std::vector<ByteVec> arrived;
    if (to_ae_link_ == nullptr) {
      arrived.push_back(f);
    } else {
      arrived = to_ae_link_->pass(f);
    }
    for (const ByteVec& g : arrived) ae_receive(g);
  }
}

// Answers are queued in air_, not handed straight to the station, so the library is not entered
// again from here.
void Runner::ae_receive(const ByteVec& g) {
  const size_t errors = ae_.errors().size();
  const std::vector<ByteVec> answers = ae_.receive(g);
  // Only a frame the AE accepted answers what it waits for.
  if (ae_.errors().size() == errors && !batch_.empty() && stype_of(g) == answer_stype_) {
    // This comes before ae_send, which may store the next batch in the same place.
    batch_.clear();
  }
  if (!answers.empty()) ae_send(answers, true);
}

void Runner::deliver_to_station(const ByteVec& f) {
  wapi_set_rx_wai(f.data(), static_cast<int>(f.size()));
  // Keys are compared before the station's answer reaches the AE, because taking that answer may
  // change the AE's own state.
  check_new_keys();
  collect_from_station();
}

// Keys are handled before states, so a completion report sees a group key installed during the
// same call, whichever came first.
void Runner::check_new_keys() {
  const auto& keys = host_.set_keys();
  for (; seen_keys_ < keys.size(); ++seen_keys_) {
    const SetKeyCall& k = keys[seen_keys_];
    if (k.addr == kBroadcast) {
      if (k.key != ae_.msk() || k.seq != ae_.packet_number()) {
        violation("a group key that is not the AE's MSK was installed (index " +
                  std::to_string(k.key_idx) + ")");
      }
      // Recorded even after a mismatch, because check_claims and complete() must judge by what the
      // driver was really given.
      group_ = k.key;
      group_index_ = k.key_idx;
    } else {
      // The low bit picks one of the two unicast slots.
      const int idx = k.key_idx & 1;
      if (!ae_.usksa(idx).valid || k.key != ae_.unicast_key(idx)) {
        violation("a unicast key that is not the AE's was installed (index " +
                  std::to_string(k.key_idx) + ")");
      }
      unicast_[idx] = k.key;
    }
  }
  for (; seen_states_ < host_.states().size(); ++seen_states_) {
    if (host_.states()[seen_states_] == QUORV_SUPPLICANT_COMPLETED && group_.empty()) {
      violation("WPA_COMPLETED reported before any group key was installed");
    }
  }
}

void Runner::check_claims(const char* when) {
  if (s_asue == nullptr) return;
  const uint32_t s = s_asue->wapi_state;
  const int uskid = s_asue->sa->uskid & 1;
  const bool unicast_ok = ae_.usksa(uskid).valid && unicast_[uskid] == ae_.unicast_key(uskid);
  if ((s == WAPISM_USK_DONE || s == WAPISM_FINISH) && !unicast_ok) {
    violation(std::string(when) + ": state " + std::to_string(s) +
              " while the driver does not hold the AE's unicast key under USKID " +
              std::to_string(uskid));
  }
  if (s == WAPISM_FINISH && group_ != ae_.msk()) {
    violation(std::string(when) + ": state 7 while the driver does not hold the AE's MSK");
  }
}

// A pending batch means the AE still waits, so matching keys alone are not enough. USK rekeying
// ends in WAPISM_USK_DONE; the others must reach WAPISM_FINISH with the AE's MSK installed.
bool Runner::complete(Exchange e) const {
  if (s_asue == nullptr || !batch_.empty()) return false;
  const uint32_t s = s_asue->wapi_state;
  const int uskid = ae_.uskid();
  // A negative USKID must be refused before it is used as an index below.
  if (uskid < 0 || (s_asue->sa->uskid & 1) != uskid) return false;
  if (unicast_[uskid] != ae_.unicast_key(uskid)) return false;
  switch (e) {
    case Exchange::kAssociation:
    case Exchange::kBkRekey:
    case Exchange::kMskRenewal:
      return s == WAPISM_FINISH && !ae_.msk().empty() && group_ == ae_.msk();
    case Exchange::kUskRekey:
      return s == WAPISM_USK_DONE;
  }
  return false;
}

End Runner::run_exchange(Exchange e) {
  const size_t deauths = host_.deauths().size();
  const int accepted = ae_.accepted();
  // The answers the exchange needs at least: request (certificate mode),
  // unicast response, multicast response.
  int needed = 1;
  // An association takes 3 answers with an ASU and 2 without; USK rekeying and MSK renewal keep 1.
  if (e == Exchange::kAssociation || e == Exchange::kBkRekey) needed = asu_ ? 3 : 2;
  ae_send(opening(e), true);
  // The host keeps earlier deauthentications, so only a rise in the count belongs to this
  // exchange.
  auto station_gave_up = [&] { return host_.deauths().size() > deauths; };

  // t advances only when a second passes, so deliveries and the continue below cost no time.
  for (int t = 0; t <= kExchangeTicks;) {
    while (!air_.empty()) {
      const ByteVec f = air_.front();
      // Removed before delivery, which may append the AE's answers to air_.
      air_.erase(air_.begin());
      deliver_to_station(f);
      if (station_gave_up()) return End::kDeauthByStation;
    }
    // Frames a link held back for reordering go out now.
    if (to_sta_link_) {
      for (ByteVec& g : to_sta_link_->flush()) air_.push_back(std::move(g));
    }
    if (to_ae_link_) {
      for (const ByteVec& g : to_ae_link_->flush()) ae_receive(g);
    }
    // Flushed frames and the AE's answers to them must be delivered before the clock moves or the
    // outcome is judged.
    if (!air_.empty()) continue;
    // The count of accepted answers guards against success on keys and state left by the previous
    // exchange.
    if (ae_.accepted() >= accepted + needed && complete(e)) return End::kCompleted;
    // With no batch the AE will not resend, and with no pending timeout the station will not
    // either.
    if (batch_.empty() && host_.pending() == 0) {
      // Nobody will ever send anything again.
      check_claims("quiet for good");
      return End::kStalled;
    }

    // One second passes.
    ++t;
    ++clock_;
    host_.tick();
    check_new_keys();
    collect_from_station();
    if (station_gave_up()) return End::kDeauthByStation;
    // An unanswered batch sent at second 0 is repeated at 4, 8, 12, 16 and 20; at 24 the five
    // resends are used up and the AE gives up.
    if (!batch_.empty() && ++batch_age_ >= kAeRetryTicks) {
      if (batch_resends_ >= kAeMaxRetries) {
        // The AE gives up. A station that still waits for an answer with
        // its tick stopped would have waited for ever.
        const uint32_t s = s_asue ? s_asue->wapi_state : 0;
        if ((s == WAPISM_AUTH_REQ || s == WAPISM_USK_RSP) && host_.pending() == 0) {
          violation("the station waits in state " + std::to_string(s) + " with its tick stopped");
        }
        wapi_set_msg(CONN_DISASSOC, ae_.ae_mac().data(), ae_.sta_mac().data(), nullptr, 0);
        return End::kDeauthByAe;
      }
      ++batch_resends_;
      batch_age_ = 0;
      ae_send(batch_, false);
    }
  }
  check_claims("at the time limit");
  return End::kStalled;
}

// clock_ runs on across calls, so ticks is a difference while violations carry the total time. An
// empty plan returns the default kStalled.
RunResult Runner::run(const std::vector<Exchange>& plan) {
  RunResult r;
  const int start = clock_;
  for (Exchange e : plan) {
    r.end = run_exchange(e);
    if (r.end != End::kCompleted) break;
    ++r.completed;
  }
  // Other endings are left out here: a deauthenticated station no longer claims keys, and
  // run_exchange has already checked a stalled one.
  if (r.end == End::kCompleted) check_claims("at the end");
  r.ticks = clock_ - start;
  return r;
}

}  // namespace quorv::test
