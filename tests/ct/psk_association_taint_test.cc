// SPDX-License-Identifier: BSD-3-Clause
// psk_association_taint_test.cc - one complete pre-shared-key association
// against the test AE, then a USK rekeying, under memcheck in the taint
// build: the PSK, the raw random bytes and everything derived from them
// (BK, USK parts, NMK, MSK) are secret inside the library; only what the
// library declares public leaves it (challenges, MICs, the keys handed to
// set_key).
#include <gtest/gtest.h>

#include "session.h"

namespace quorv::test {
namespace {

TEST(TaintPskAssociation, FullExchangeAndRekeying) {
  Session s;
  s.associate_and_run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_FINISH);
  ASSERT_EQ(s.host.set_keys().size(), 2u);
  EXPECT_EQ(s.host.set_keys()[0].key, s.ae.unicast_key(0));
  EXPECT_EQ(s.host.set_keys()[1].key, s.ae.msk());
  // USK rekeying: the next challenge is the hash of the last one.
  s.queue_from_ae({s.ae.unicast_request(true)});
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_USK_DONE);
  ASSERT_EQ(s.host.set_keys().size(), 3u);
  EXPECT_EQ(s.host.set_keys()[2].key, s.ae.unicast_key(1));
}

}  // namespace
}  // namespace quorv::test
