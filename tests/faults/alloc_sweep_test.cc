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

enum class Mode { kPsk, kCert };

struct Outcome {
  uint64_t calls = 0;  // allocations of the armed part
  End end = End::kStalled;
};

// association - one library lifetime: init and credentials unarmed, then
// the association and its exchanges with allocation `nth` failing (and
// every later one with `later`; 0: none, only counted).
Outcome association(Mode mode, uint64_t nth, bool later) {
  Outcome o;
  const int64_t live = host::alloc_faults_live();
  {
    RecordingHost host;
    if (host.init() != 0) {
      ADD_FAILURE() << "wapi_lib_init";
      return o;
    }
    const bool cert = mode == Mode::kCert;
    EXPECT_EQ(cert ? set_cert_user() : set_psk_user(kPsk), 0);
    TestAe ae(kAe, kSta, ByteVec(kPsk.begin(), kPsk.end()));
    std::unique_ptr<TestAsu> asu;
    if (cert) asu = std::make_unique<TestAsu>(fault_creds().asu);
    Runner r(host, ae, asu.get());
    const std::vector<Exchange> plan =
        cert ? std::vector<Exchange>{Exchange::kAssociation, Exchange::kBkRekey}
             : std::vector<Exchange>{Exchange::kAssociation, Exchange::kUskRekey,
                                     Exchange::kUskRekey, Exchange::kMskRenewal,
                                     Exchange::kMskRenewal};
    host::alloc_faults_arm(nth, later);
    const RunResult res = r.run(plan);
    o.calls = host::alloc_faults_calls();
    host::alloc_faults_disarm();
    o.end = res.end;
    for (const std::string& v : r.violations()) ADD_FAILURE() << v;
    EXPECT_NE(res.end, End::kStalled) << "after " << res.completed << " exchange(s)";
    EXPECT_TRUE(ae.errors().empty()) << "the AE refused a station frame: " << ae.errors().front();
    wapi_set_msg(CONN_DISASSOC, kAe.data(), kSta.data(), nullptr, 0);
    host.exit();
  }
  // The callback table is the one block the library gives back that it
  // did not take.
  EXPECT_EQ(host::alloc_faults_live(), live - 1) << "blocks left behind";
  return o;
}

void sweep(Mode mode) {
  const Outcome ref = association(mode, 0, false);
  ASSERT_EQ(ref.end, End::kCompleted);
  ASSERT_GT(ref.calls, 0u);
  for (bool later : {false, true}) {
    for (uint64_t n = 1; n <= ref.calls; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << (later ? " and later" : "")
                                      << " of " << ref.calls);
      const Outcome o = association(mode, n, later);
      if (!later) {
        EXPECT_EQ(o.end, End::kCompleted) << end_name(o.end);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("%s: %llu allocations swept\n", mode == Mode::kPsk ? "psk" : "cert",
              static_cast<unsigned long long>(ref.calls));
}

TEST(AllocSweep, PreSharedKeyAssociationTwoRekeyingsTwoRenewals) { sweep(Mode::kPsk); }

TEST(AllocSweep, CertificateAssociationAndBkRekeying) { sweep(Mode::kCert); }

// The certificate credentials: a load that meets a failed allocation is
// refused as a whole (nothing loaded, nothing left behind), and the next
// load of the same credentials succeeds.
TEST(AllocSweep, CertificateCredentialLoad) {
  uint64_t total = 0;
  for (bool later : {false, true}) {
    for (uint64_t n = 0; n == 0 || n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << (later ? " and later" : ""));
      const int64_t live = host::alloc_faults_live();
      {
        RecordingHost host;
        ASSERT_EQ(host.init(), 0);
        host::alloc_faults_arm(n, later);
        const int r = set_cert_user();
        const uint64_t calls = host::alloc_faults_calls();
        const bool failed = host::alloc_faults_failed() > 0;
        host::alloc_faults_disarm();
        if (n == 0) total = calls;
        EXPECT_EQ(r == 0, !failed) << "result " << r;
        EXPECT_EQ(zel_eloop.cert_loaded, r == 0 ? 1u : 0u);
        EXPECT_EQ(set_cert_user(), 0) << "the load again";
        EXPECT_EQ(zel_eloop.cert_loaded, 1u);
        host.exit();
      }
      EXPECT_EQ(host::alloc_faults_live(), live - 1) << "blocks left behind";
      if (::testing::Test::HasFailure()) return;
      if (n == 0 && later) break;
    }
  }
  EXPECT_GT(total, 0u);
}

// wapi_lib_init: refused as a whole (no context, no registered object,
// nothing left behind, the table still the host's), or initialised with
// certificate mode working; either way a later initialisation works.
TEST(AllocSweep, LibInit) {
  uint64_t total = 0;
  for (bool later : {false, true}) {
    for (uint64_t n = 0; n == 0 || n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << (later ? " and later" : ""));
      const int64_t live = host::alloc_faults_live();
      RecordingHost host;
      wapi_cb* cb = host.make_table();
      host::alloc_faults_arm(n, later);
      const int r = wapi_lib_init(cb);
      const uint64_t calls = host::alloc_faults_calls();
      const bool failed = host::alloc_faults_failed() > 0;
      host::alloc_faults_disarm();
      if (n == 0) total = calls;
      EXPECT_EQ(r == 0, !failed);
      if (r == 0) {
        EXPECT_NE(get_cert_obj(1), nullptr);
        EXPECT_EQ(set_cert_user(), 0);
        wapi_lib_exit();
      } else {
        EXPECT_EQ(s_asue, nullptr);
        EXPECT_EQ(get_cert_obj(1), nullptr);
        EXPECT_EQ(host::alloc_faults_live(), live);
        std::free(cb);
      }
      ASSERT_EQ(host.init(), 0) << "a later initialisation";
      EXPECT_EQ(set_cert_user(), 0);
      host.exit();
      if (::testing::Test::HasFailure()) return;
      if (n == 0 && later) break;
    }
  }
  EXPECT_GE(total, 2u);
}

}  // namespace
}  // namespace quorv::test
