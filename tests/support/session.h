// SPDX-License-Identifier: BSD-3-Clause
// session.h - one station (the library behind the recording host) and one
// test AE, wired through a faulty link. AE frames wait in a queue until a
// test delivers them; station frames go to the AE, whose answers join the
// queue.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "host/host_internal.h"
#include "wai/station.h"
#include "host/quorv.h"
#include "test_ae.h"
#include "test_host.h"

namespace quorv::test {

inline constexpr Mac kAeMac = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
inline constexpr Mac kStaMac = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};

inline ByteVec psk_bytes(const char* s) { return ByteVec(s, s + std::strlen(s)); }

class Session {
 public:
  explicit Session(const ByteVec& ae_psk = psk_bytes("correct horse battery"),
                   const ByteVec* sta_psk = nullptr)
      : ae(kAeMac, kStaMac, ae_psk) {
    EXPECT_EQ(host.init(), 0);
    wapi_set_log_level(2);  // every line and dump reaches the recording host
    host::station().bkid_mismatch_count = 0;
    const ByteVec& k = sta_psk ? *sta_psk : ae_psk;
    wapi_user_param p{};
    p.auth_type = AUTH_TYPE_WAPI_PSK;
    p.para.kt = 0;
    p.para.kl = static_cast<uint32_t>(k.size());
    std::memcpy(p.para.kv, k.data(), k.size());
    EXPECT_EQ(wapi_set_user(&p), 0);
  }

  ~Session() { wapi_set_log_level(3); }

  void associate() {
    wapi_set_msg(CONN_ASSOC, ae.ae_mac().data(), ae.sta_mac().data(), ae.ae_ie().data(),
                 static_cast<u8>(ae.ae_ie().size()));
    seen = host.frames().size();
  }
  void disassociate() { wapi_set_msg(CONN_DISASSOC, ae.ae_mac().data(), ae.sta_mac().data(), nullptr, 0); }

  // queue_from_ae - frames the AE sends, through the link.
  void queue_from_ae(const std::vector<ByteVec>& frames) {
    for (const ByteVec& f : frames)
      for (ByteVec& g : link.pass(f)) to_station.push_back(std::move(g));
  }
  void start() { queue_from_ae(ae.start()); }

  // deliver - hands one frame to the station and lets the AE answer what
  // the station sent (if auto_ae).
  void deliver(const ByteVec& f) {
    wapi_set_rx_wai(f.data(), static_cast<int>(f.size()));
    collect();
  }
  // collect - station frames not yet seen go to the AE.
  void collect() {
    while (seen < host.frames().size()) {
      const ByteVec f = host.frames()[seen++];
      if (auto_ae) queue_from_ae(ae.receive(f));
    }
  }
  // step - delivers the next queued AE frame; false when none is queued.
  bool step() {
    if (to_station.empty()) return false;
    ByteVec f = to_station.front();
    to_station.pop_front();
    deliver(f);
    return true;
  }
  void run() {
    while (step()) {
    }
    queue_from_ae(link.flush());
    while (step()) {
    }
  }
  // tick - one tick of the host's event loop, then the AE answers.
  bool tick() {
    const bool r = host.tick();
    collect();
    return r;
  }

  // A whole association from the AE's first message to the end.
  void associate_and_run() {
    associate();
    start();
    run();
  }

  uint32_t state() const { return s_asue->wapi_state; }

  RecordingHost host;
  TestAe ae;
  FaultyLink link;
  std::deque<ByteVec> to_station;
  size_t seen = 0;
  bool auto_ae = true;
};

}  // namespace quorv::test
