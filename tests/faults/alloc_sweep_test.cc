// SPDX-License-Identifier: BSD-3-Clause
// alloc_sweep_test.cc - every allocation of a scenario made to fail in
// turn: the N-th alone, and the N-th with every later one. For every N:
// no crash and no sanitizer or leak report (this runs in the ASan+LSan
// build), no key in the driver that differs from the AE's, no state
// claimed that the station is not in, and with the AE retrying the
// association completes with equal keys or ends in deauthentication
// within the retry limits. One failed allocation alone must not cost the
// association at all: every one of them is recoverable by a retry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cert/quorv_cert.h"
#include "creds.h"
#include "base/alloc_faults.h"
#include "runner.h"

namespace quorv::test {
namespace {

const Mac kAe = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
const Mac kSta = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};
const std::string kPsk = "sweep passphrase";

// kPskFragmented: every AE frame arrives in fragments, so that the
// reassembly's allocations are swept too.
enum class Mode { kPsk, kPskFragmented, kCert };

// association - one library lifetime: init and credentials unarmed, then
// the association and its exchanges with allocation `nth` failing (and
// every later one with `later`; 0: none, only counted). With one failure
// alone the association completes; returns the armed allocations.
uint64_t association(Mode mode, uint64_t nth, bool later) {
  uint64_t calls = 0;
  const int64_t live = alloc_faults_live();
  {
    RecordingHost host;
    if (host.init() != 0) {
      ADD_FAILURE() << "wapi_lib_init";
      return 0;
    }
    const bool cert = mode == Mode::kCert;
    EXPECT_EQ(cert ? set_cert_user() : set_psk_user(kPsk), 0);
    TestAe ae(kAe, kSta, ByteVec(kPsk.begin(), kPsk.end()));
    std::unique_ptr<TestAsu> asu;
    if (cert) asu = std::make_unique<TestAsu>(fault_creds().asu);
    RandomLink fragmenting(1, LinkRates{.fragment = 1.0});
    Runner r(host, ae, asu.get(), mode == Mode::kPskFragmented ? &fragmenting : nullptr);
    const std::vector<Exchange> plan =
        cert ? std::vector<Exchange>{Exchange::kAssociation, Exchange::kBkRekey}
             : std::vector<Exchange>{Exchange::kAssociation, Exchange::kUskRekey,
                                     Exchange::kUskRekey, Exchange::kMskRenewal,
                                     Exchange::kMskRenewal};
    alloc_faults_arm(nth, later);
    const RunResult res = r.run(plan);
    calls = alloc_faults_calls();
    alloc_faults_disarm();
    for (const std::string& v : r.violations()) ADD_FAILURE() << v;
    EXPECT_NE(res.end, End::kStalled) << "after " << res.completed << " exchange(s)";
    if (nth == 0 || !later) {
      EXPECT_EQ(res.end, End::kCompleted) << end_name(res.end);
    }
    EXPECT_TRUE(ae.errors().empty()) << "the AE refused a station frame: " << ae.errors().front();
    wapi_set_msg(CONN_DISASSOC, kAe.data(), kSta.data(), nullptr, 0);
    host.exit();
  }
  // The callback table is the one block the library gives back that it
  // did not take.
  EXPECT_EQ(alloc_faults_live(), live - 1) << "blocks left behind";
  return calls;
}

// credential_load - the certificate credentials: a load that meets a
// failed allocation is refused as a whole (nothing loaded, nothing left
// behind), and the next load of the same credentials succeeds.
uint64_t credential_load(uint64_t nth, bool later) {
  uint64_t calls = 0;
  const int64_t live = alloc_faults_live();
  {
    RecordingHost host;
    EXPECT_EQ(host.init(), 0);
    alloc_faults_arm(nth, later);
    const int r = set_cert_user();
    calls = alloc_faults_calls();
    const bool failed = alloc_faults_failed() > 0;
    alloc_faults_disarm();
    EXPECT_EQ(r == 0, !failed) << "result " << r;
    EXPECT_EQ(zel_eloop.cert_loaded, r == 0 ? 1u : 0u);
    EXPECT_EQ(set_cert_user(), 0) << "the load again";
    EXPECT_EQ(zel_eloop.cert_loaded, 1u);
    host.exit();
  }
  EXPECT_EQ(alloc_faults_live(), live - 1) << "blocks left behind";
  return calls;
}

// lib_init - wapi_lib_init: refused as a whole (no context, no registered
// object, nothing left behind, the table still the host's), or
// initialised with certificate mode working; either way a later
// initialisation works.
uint64_t lib_init(uint64_t nth, bool later) {
  const int64_t live = alloc_faults_live();
  RecordingHost host;
  wapi_cb* cb = host.make_table();
  alloc_faults_arm(nth, later);
  const int r = wapi_lib_init(cb);
  const uint64_t calls = alloc_faults_calls();
  const bool failed = alloc_faults_failed() > 0;
  alloc_faults_disarm();
  EXPECT_EQ(r == 0, !failed);
  if (r == 0) {
    EXPECT_NE(get_cert_obj(1), nullptr);
    EXPECT_EQ(set_cert_user(), 0);
    wapi_lib_exit();
  } else {
    EXPECT_EQ(s_asue, nullptr);
    EXPECT_EQ(get_cert_obj(1), nullptr);
    EXPECT_EQ(alloc_faults_live(), live);
    std::free(cb);
  }
  EXPECT_EQ(host.init(), 0) << "a later initialisation";
  EXPECT_EQ(set_cert_user(), 0);
  host.exit();
  return calls;
}

// Scenario - what one sweep runs: a trial with allocation nth failing
// (and every later one with `later`; 0: none), which checks its own
// outcome and returns the allocations of its armed part.
struct Scenario {
  const char* name;
  uint64_t (*trial)(uint64_t nth, bool later);
  uint64_t min_calls;  // allocations the armed part makes at least
};

const Scenario kScenarios[] = {
    {"PreSharedKeyAssociationTwoRekeyingsTwoRenewals",
     [](uint64_t n, bool l) { return association(Mode::kPsk, n, l); }, 1},
    {"PreSharedKeyAssociationInFragments",
     [](uint64_t n, bool l) { return association(Mode::kPskFragmented, n, l); }, 1},
    {"CertificateAssociationAndBkRekeying",
     [](uint64_t n, bool l) { return association(Mode::kCert, n, l); }, 1},
    {"CertificateCredentialLoad", credential_load, 1},
    {"LibInit", lib_init, 2},
};

class AllocSweep : public ::testing::TestWithParam<Scenario> {};

// The sweep: a reference trial counts the allocations, then each one fails
// in turn, alone and with every later one.
TEST_P(AllocSweep, EveryAllocationFailsInTurn) {
  const Scenario& sc = GetParam();
  const uint64_t total = sc.trial(0, false);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the reference run";
  ASSERT_GE(total, sc.min_calls);
  for (bool later : {false, true}) {
    for (uint64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << (later ? " and later" : "")
                                      << " of " << total);
      (void)sc.trial(n, later);
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("%s: %llu allocations swept\n", sc.name, static_cast<unsigned long long>(total));
}

INSTANTIATE_TEST_SUITE_P(, AllocSweep, ::testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return i.param.name; });

}  // namespace
}  // namespace quorv::test
