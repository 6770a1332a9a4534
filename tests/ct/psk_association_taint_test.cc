// SPDX-License-Identifier: BSD-3-Clause
// psk_association_taint_test.cc - one complete pre-shared-key association
// against the test AE, then a USK rekeying, under memcheck in the taint
// build: the PSK, the raw random bytes and everything derived from them
// (BK, USK parts, NMK, MSK) are secret inside the library; only what the
// library declares public leaves it (challenges, MICs, the copies of the
// keys handed to set_key). The library's own copies of the keys, and the
// challenge that will authenticate the next rekeying, stay secret.
#include <gtest/gtest.h>

#include "session.h"
#include "still_secret.h"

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
  const wapi_sa& sa = *s_asue->sa;
  EXPECT_TRUE(still_secret(sa.usksa[0].uek, sizeof sa.usksa[0].uek));
  EXPECT_TRUE(still_secret(sa.usksa[0].uck, sizeof sa.usksa[0].uck));
  EXPECT_TRUE(still_secret(sa.msk, sizeof sa.msk));
  EXPECT_TRUE(still_secret(sa.usksa[0].next_challenge, sizeof sa.usksa[0].next_challenge));
  // USK rekeying: the next challenge is the hash of the last one.
  s.queue_from_ae({s.ae.unicast_request(true)});
  s.run();
  EXPECT_TRUE(s.ae.errors().empty()) << s.ae.errors().front();
  EXPECT_EQ(s.state(), WAPISM_USK_DONE);
  ASSERT_EQ(s.host.set_keys().size(), 3u);
  EXPECT_EQ(s.host.set_keys()[2].key, s.ae.unicast_key(1));
  EXPECT_TRUE(still_secret(sa.usksa[1].uek, sizeof sa.usksa[1].uek));
  EXPECT_TRUE(still_secret(sa.usksa[1].next_challenge, sizeof sa.usksa[1].next_challenge));
}

}  // namespace
}  // namespace quorv::test
