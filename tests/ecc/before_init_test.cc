// SPDX-License-Identifier: BSD-3-Clause
// before_init_test.cc - the exported operations work without ECC_Init (a
// host that uses them before wapi_lib_init): the curve and its tables are
// constant data. A program of its own, so that nothing else runs first.
#include <gtest/gtest.h>

#include "ecc/quorv_ecc.h"
#include "ossl_curve.h"

namespace {

TEST(EccBeforeInit, OperationsNeedNoPreparation) {
  ecc_test::Curve c;
  u8 priv[24], pub[49], sig[48];
  ASSERT_EQ(ecc192_genkey(priv, pub), 0);
  BIGNUM* d = BN_bin2bn(priv, 24, nullptr);
  const auto want = c.Mul(d, nullptr, nullptr);
  EXPECT_EQ(ecc_test::ToHex(std::vector<uint8_t>(pub + 1, pub + 49)), ecc_test::ToHex(want));
  const u8 msg[] = "0123456789";
  ASSERT_EQ(ecc192_sign(priv, msg, 10, sig), 48);
  EXPECT_EQ(ecc192_verify(pub, msg, 10, sig, 48), 1);
  BN_free(d);
}

}  // namespace
