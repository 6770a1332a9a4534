// SPDX-License-Identifier: BSD-3-Clause
// soak_test.cc - thousands of seeded associations per mode over a lossy
// link: every frame may be lost, duplicated, held back behind the next,
// corrupted or (towards the station) fragmented, often enough that every
// retry path of both sides fires, rekeyings and renewals included. Each
// association must end with equal keys on both sides or in
// deauthentication within the retry limits, never in a stall, and the
// library holds as much memory after the last association as after the
// first.
//
// QUORV_SOAK_RUNS sets the number of associations per mode (default: a
// short run of a few seconds); the target `soak` runs 5000.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "creds.h"
#include "base/alloc_faults.h"
#include "runner.h"

namespace quorv::test {
namespace {

const Mac kAe = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
const Mac kSta = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};

int runs(int short_run) {
  const char* e = std::getenv("QUORV_SOAK_RUNS");
  return e && *e ? std::atoi(e) : short_run;
}

// Towards the station every fault; towards the AE no fragments (the test
// AE takes whole frames only).
constexpr LinkRates kToStation = {0.10, 0.05, 0.05, 0.04, 0.08};
constexpr LinkRates kToAe = {0.10, 0.05, 0.05, 0.04, 0.0};

struct Tally {
  int completed = 0, by_station = 0, by_ae = 0;
  size_t station_resends = 0, station_deauth_at_limit = 0, msk_retransmissions = 0,
         repeated_requests = 0;
};

void soak(bool cert, int n, uint64_t seed0) {
  RecordingHost host;
  ASSERT_EQ(host.init(), 0);
  const std::string psk = "soak passphrase";
  ASSERT_EQ(cert ? set_cert_user() : set_psk_user(psk), 0);
  TestAe ae(kAe, kSta, ByteVec(psk.begin(), psk.end()));
  std::unique_ptr<TestAsu> asu;
  if (cert) asu = std::make_unique<TestAsu>(fault_creds().asu);
  const std::vector<Exchange> plan =
      cert ? std::vector<Exchange>{Exchange::kAssociation, Exchange::kUskRekey,
                                   Exchange::kMskRenewal, Exchange::kBkRekey}
           : std::vector<Exchange>{Exchange::kAssociation, Exchange::kUskRekey,
                                   Exchange::kUskRekey, Exchange::kMskRenewal,
                                   Exchange::kMskRenewal};
  Tally tally;
  int64_t live_after_first = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t seed = seed0 + static_cast<uint64_t>(i);
    SCOPED_TRACE(testing::Message() << (cert ? "cert" : "psk") << " seed " << seed);
    RandomLink down(seed, kToStation), up(seed ^ 0x9e3779b97f4a7c15ull, kToAe);
    Runner r(host, ae, asu.get(), &down, &up);
    const RunResult res = r.run(plan);
    EXPECT_NE(res.end, End::kStalled) << "after " << res.completed << " exchange(s)";
    for (const std::string& v : r.violations()) ADD_FAILURE() << v;
    tally.completed += res.end == End::kCompleted;
    tally.by_station += res.end == End::kDeauthByStation;
    tally.by_ae += res.end == End::kDeauthByAe;
    tally.station_resends += host.count_log_exact("[WAPI-Timer] timer run : zel_wpa_ether_send!!");
    tally.station_deauth_at_limit += host.count_log_exact("[WAPI-Timer] timer run : wlan_deauth!!");
    wapi_set_msg(CONN_DISASSOC, kAe.data(), kSta.data(), nullptr, 0);
    host.clear();
#ifdef QUORV_HAVE_ALLOC_FAULTS
    if (i == 0) live_after_first = alloc_faults_live();
#endif
    if (::testing::Test::HasFailure()) break;  // one seed's story is enough
  }
#ifdef QUORV_HAVE_ALLOC_FAULTS
  EXPECT_EQ(alloc_faults_live(), live_after_first) << "blocks held by the library";
#else
  (void)live_after_first;
#endif
  std::printf("%s: %d associations: %d completed, %d deauthenticated by the station, %d by the AE; "
              "%zu resends by the station's tick, %zu deauthentications at its limit\n",
              cert ? "cert" : "psk", n, tally.completed, tally.by_station, tally.by_ae,
              tally.station_resends, tally.station_deauth_at_limit);
  EXPECT_GT(tally.completed, 0);
  EXPECT_GT(tally.station_resends, 0u);
  host.exit();
}

TEST(Soak, PreSharedKey) { soak(false, runs(1000), 1000); }
TEST(Soak, Certificate) { soak(true, runs(200), 5000000); }

}  // namespace
}  // namespace quorv::test
