// SPDX-License-Identifier: BSD-3-Clause
// SMS4 / SM4 against the example of GB/T 32907-2016 and against OpenSSL's
// SM4, both ways, for each form of the cipher: the bitsliced one, the
// AES-instruction one where the processor has the instructions, and the
// exported functions, which take the processor's choice. Then the exported
// wrappers, tables and building blocks.
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm4_internal.h"
#include "crypto_test_util.h"

using namespace crypto_test;
namespace qc = quorv::crypto;

namespace {

const Bytes kStdKey = from_hex("0123456789abcdeffedcba9876543210");

using RoundKeys = std::array<uint32_t, 32>;

// A form: whether this processor runs it, its key schedule and its block
// function (decrypting when the flag is set; in and out may coincide).
struct Sm4Form {
  const char* name;
  bool (*available)();
  void (*schedule)(const uint8_t* key, uint32_t* rk);
  void (*crypt)(const uint32_t* rk, bool decrypt, const uint8_t* in, uint8_t* out);
};

const Sm4Form kForms[] = {
    {"Bitsliced", [] { return true; },
     [](const uint8_t* key, uint32_t* rk) {
       qc::sm4_key_schedule_bitsliced(qc::Sm4KeyBytes(key, 16), qc::Sm4MutRoundKeys(rk, 32));
     },
     [](const uint32_t* rk, bool decrypt, const uint8_t* in, uint8_t* out) {
       qc::sm4_crypt_bitsliced(qc::Sm4RoundKeys(rk, 32), decrypt, qc::Sm4Block(in, 16),
                               qc::Sm4MutBlock(out, 16));
     }},
#ifdef QUORV_SM4_AESNI
    {"AesInstructions", qc::sm4_aesni_available,
     [](const uint8_t* key, uint32_t* rk) {
       qc::sm4_key_schedule_aesni(qc::Sm4KeyBytes(key, 16), qc::Sm4MutRoundKeys(rk, 32));
     },
     [](const uint32_t* rk, bool decrypt, const uint8_t* in, uint8_t* out) {
       qc::sm4_crypt_aesni(qc::Sm4RoundKeys(rk, 32), decrypt, qc::Sm4Block(in, 16),
                           qc::Sm4MutBlock(out, 16));
     }},
#endif
};
// The exported functions, which run the form the processor chooses.
const Sm4Form kExported = {"Exported", [] { return true; }, SMS4_init,
                           [](const uint32_t* rk, bool decrypt, const uint8_t* in, uint8_t* out) {
                             decrypt ? SMS4_decrypt(in, out, rk) : SMS4_encrypt(in, out, rk);
                           }};

void PrintTo(const Sm4Form& form, std::ostream* os) { *os << form.name; }

class Sm4FormTest : public testing::TestWithParam<Sm4Form> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << "this processor lacks the instructions";
  }
  RoundKeys schedule(const Bytes& key) const {
    RoundKeys rk{};
    GetParam().schedule(key.data(), rk.data());
    return rk;
  }
  Bytes crypt(const RoundKeys& rk, bool decrypt, const Bytes& in) const {
    Bytes out(16);
    GetParam().crypt(rk.data(), decrypt, in.data(), out.data());
    return out;
  }
};

// The million-fold example, for the forms alone: the exported functions
// repeat one of them.
class Sm4FormMillionTest : public Sm4FormTest {};

std::string form_name(const testing::TestParamInfo<Sm4Form>& info) { return info.param.name; }

}  // namespace

TEST_P(Sm4FormTest, StandardExample) {
  const RoundKeys rk = schedule(kStdKey);
  // Round keys 0 and 31 of the example key (GB/T 32907-2016, appendix A).
  EXPECT_EQ(rk[0], 0xf12186f9u);
  EXPECT_EQ(rk[31], 0x9124a012u);
  EXPECT_EQ(to_hex(crypt(rk, false, kStdKey)), "681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(to_hex(crypt(rk, true, from_hex("681edf34d206965e86b3e94f536e4246"))),
            to_hex(kStdKey));
}

TEST_P(Sm4FormMillionTest, StandardExampleMillionFold) {
  const RoundKeys rk = schedule(kStdKey);
  Bytes block = kStdKey;
  for (int i = 0; i < 1000000; ++i) GetParam().crypt(rk.data(), false, block.data(), block.data());
  EXPECT_EQ(to_hex(block), "595298c7c6fd271f0402f804c33d3f66");
}

// Many keys and blocks against OpenSSL's SM4-ECB, both ways, with separate
// buffers and in place; every S-box entry and every round key is exercised
// many times over.
TEST_P(Sm4FormTest, MatchesOpenSslBothWaysAndInPlace) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = pattern(16, seed), pt = pattern(16, seed + 1000);
    const Bytes ct = ossl_cipher(EVP_sm4_ecb(), key, {}, pt);
    const RoundKeys rk = schedule(key);
    EXPECT_EQ(to_hex(crypt(rk, false, pt)), to_hex(ct));
    EXPECT_EQ(to_hex(crypt(rk, true, ct)), to_hex(pt));
    Bytes inplace = pt;
    GetParam().crypt(rk.data(), false, inplace.data(), inplace.data());
    EXPECT_EQ(inplace, ct);
    GetParam().crypt(rk.data(), true, inplace.data(), inplace.data());
    EXPECT_EQ(inplace, pt);
  }
}

INSTANTIATE_TEST_SUITE_P(Sm4, Sm4FormTest, testing::ValuesIn(kForms), form_name);
INSTANTIATE_TEST_SUITE_P(Sm4, Sm4FormMillionTest, testing::ValuesIn(kForms), form_name);
INSTANTIATE_TEST_SUITE_P(Sm4Exported, Sm4FormTest, testing::Values(kExported), form_name);

// The exported functions beside the block functions.

namespace {

RoundKeys schedule(const Bytes& key) {
  RoundKeys rk{};
  SMS4_init(key.data(), rk.data());
  return rk;
}

Bytes encrypt(const RoundKeys& rk, const Bytes& in) {
  Bytes out(16);
  SMS4_encrypt(in.data(), out.data(), rk.data());
  return out;
}

}  // namespace

TEST(Sm4, RkGenerateAndWrappersAgreeWithInit) {
  const Bytes key = pattern(16, 7);
  const auto rk = schedule(key);
  RoundKeys rk2{}, rk3{};
  RK_generate(key.data(), rk2.data());
  SMS4KeyExt(key.data(), rk3.data());
  EXPECT_EQ(rk2, rk);
  EXPECT_EQ(rk3, rk);
  const Bytes pt = pattern(16, 8);
  Bytes ct(16);
  SMS4Crypt(pt.data(), ct.data(), rk.data());
  EXPECT_EQ(ct, encrypt(rk, pt));
}

TEST(Sm4, WrapperLogLines) {
  const auto rk = schedule(kStdKey);
  Bytes out(16);
  RoundKeys rk2{};
  {
    LogCapture log(2);
    SMS4KeyExt(kStdKey.data(), rk2.data());
    SMS4Crypt(kStdKey.data(), out.data(), rk.data());
    const std::vector<std::string> want = {"SMS4KeyExt:271 +++++\n", "SMS4KeyExt:273 -----\n",
                                           "SMS4Crypt:278 +++++\n", "SMS4Crypt:280 -----\n"};
    EXPECT_EQ(log.lines(), want);
  }
  {
    LogCapture log(3);  // level-2 traces are below the threshold
    SMS4KeyExt(kStdKey.data(), rk2.data());
    SMS4Crypt(kStdKey.data(), out.data(), rk.data());
    EXPECT_TRUE(log.lines().empty());
  }
  {
    LogCapture log(2);  // the plain block functions log nothing
    SMS4_init(kStdKey.data(), rk2.data());
    SMS4_encrypt(kStdKey.data(), out.data(), rk.data());
    EXPECT_TRUE(log.lines().empty());
  }
}

// The exported tables and building blocks, checked against their
// definitions in GB/T 32907-2016.
TEST(Sm4, TablesAndBuildingBlocks) {
  // CK(i) byte j = (4i + j) * 7 mod 256.
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t w = 0;
    for (uint32_t j = 0; j < 4; ++j) w = (w << 8) | (((4 * i + j) * 7) & 0xff);
    EXPECT_EQ(CK[i], w) << i;
  }
  // The S-box is a byte permutation; a few entries from the standard's table.
  std::array<int, 256> seen{};
  for (int i = 0; i < 256; ++i) {
    ASSERT_LT(SBOX[i], 256u);
    ++seen[SBOX[i]];
  }
  for (int c : seen) EXPECT_EQ(c, 1);
  EXPECT_EQ(SBOX[0x00], 0xd6u);
  EXPECT_EQ(SBOX[0x10], 0x2bu);
  EXPECT_EQ(SBOX[0x7f], 0x9eu);
  EXPECT_EQ(SBOX[0xef], 0x84u);
  EXPECT_EQ(SBOX[0xff], 0x48u);

  const uint32_t x = 0x01234567;
  EXPECT_EQ(LS(x, 0), x);
  EXPECT_EQ(LS(x, 32), x);
  EXPECT_EQ(LS(x, 4), 0x12345670u);
  EXPECT_EQ(LS(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(TAO(0x00107fffu), 0xd62b9e48u);
  EXPECT_EQ(L(x), x ^ LS(x, 2) ^ LS(x, 10) ^ LS(x, 18) ^ LS(x, 24));
  EXPECT_EQ(LP(x), x ^ LS(x, 13) ^ LS(x, 23));
  EXPECT_EQ(T(x), L(TAO(x)));
  EXPECT_EQ(TP(x), LP(TAO(x)));
  EXPECT_EQ(F(1, 2, 3, 4, 5), 1u ^ T(2 ^ 3 ^ 4 ^ 5));
  uint32_t w[4] = {1, 2, 3, 4};
  R(w);
  EXPECT_EQ(w[0], 4u);
  EXPECT_EQ(w[1], 3u);
  EXPECT_EQ(w[2], 2u);
  EXPECT_EQ(w[3], 1u);
}
