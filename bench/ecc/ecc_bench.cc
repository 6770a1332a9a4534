// SPDX-License-Identifier: BSD-3-Clause
// ecc_bench.cc - key generation, signing, verification, ECDH and the field
// product of the library beside OpenSSL 3 on the same 192-bit curve, built
// with explicit parameters (OpenSSL's generic prime-curve code).
//
// Every operation rotates over kSets distinct inputs on both sides (keys,
// messages, signatures, peers): one repeated input would let the branch
// predictor learn the data-dependent branches of variable-time code and
// flatter it. Run interleaved and pinned, and compare the ratios:
//
//   taskset -c 3 ecc_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "ecc/field.h"
#include "ecc/quorv_ecc.h"
#include "ossl_curve.h"

namespace {

using ecc_test::Curve;

constexpr size_t kSets = 64;

// One input set: a key pair, a peer key pair, a message and its signature,
// in both libraries' forms (the same values on both sides).
struct Set {
  u8 priv[24], pub[49], peer_priv[24], peer_pub[49], sig[48];
  u8 msg[64];
  std::vector<uint8_t> digest;  // e = SHA-256(msg) mod n, 24 bytes
  EC_KEY* key = nullptr;
  EC_POINT* peer = nullptr;
  ECDSA_SIG* osig = nullptr;  // the library's signature as an OpenSSL one
};

struct Fixture {
  Curve c;
  std::array<Set, kSets> sets;
  Fixture() {
    ECC_Init();
    ecc_test::Rng rng(0xbe4c0001);
    for (auto& s : sets) {
      ecc192_genkey(s.priv, s.pub);
      ecc192_genkey(s.peer_priv, s.peer_pub);
      rng.Fill(s.msg, sizeof s.msg);
      ecc192_sign(s.priv, s.msg, sizeof s.msg, s.sig);
      BIGNUM* d = BN_bin2bn(s.priv, 24, nullptr);
      s.key = c.Key(d);
      BN_free(d);
      s.peer = c.Point(s.peer_pub + 1);
      s.digest = c.Digest(std::vector<uint8_t>(s.msg, s.msg + sizeof s.msg));
      s.osig = ECDSA_SIG_new();
      ECDSA_SIG_set0(s.osig, BN_bin2bn(s.sig, 24, nullptr), BN_bin2bn(s.sig + 24, 24, nullptr));
    }
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Quorv_GenKey(benchmark::State& st) {
  F();
  u8 priv[24], pub[49];
  for (auto _ : st) {
    benchmark::DoNotOptimize(ecc192_genkey(priv, pub));
  }
}
void OpenSSL_GenKey(benchmark::State& st) {
  auto& f = F();
  EC_KEY* k = EC_KEY_new();
  EC_KEY_set_group(k, f.c.group);
  for (auto _ : st) {
    benchmark::DoNotOptimize(EC_KEY_generate_key(k));
  }
  EC_KEY_free(k);
}

void Quorv_Sign(benchmark::State& st) {
  auto& f = F();
  u8 sig[48];
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    benchmark::DoNotOptimize(ecc192_sign(s.priv, s.msg, sizeof s.msg, sig));
  }
}
void OpenSSL_Sign(benchmark::State& st) {
  auto& f = F();
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    ECDSA_SIG* sg = ECDSA_do_sign(s.digest.data(), 24, s.key);
    benchmark::DoNotOptimize(sg);
    ECDSA_SIG_free(sg);
  }
}

void Quorv_Verify(benchmark::State& st) {
  auto& f = F();
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    if (ecc192_verify(s.pub, s.msg, sizeof s.msg, s.sig, 48) != 1) st.SkipWithError("verify");
  }
}
void OpenSSL_Verify(benchmark::State& st) {
  auto& f = F();
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    if (ECDSA_do_verify(s.digest.data(), 24, s.osig, s.key) != 1) st.SkipWithError("verify");
  }
}

void Quorv_ECDH(benchmark::State& st) {
  auto& f = F();
  u8 z[24];
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    if (ecc192_ecdh(s.priv, s.peer_pub, z) != 24) st.SkipWithError("ecdh");
  }
}
void OpenSSL_ECDH(benchmark::State& st) {
  auto& f = F();
  EC_POINT* r = EC_POINT_new(f.c.group);
  BIGNUM* x = BN_new();
  size_t i = 0;
  for (auto _ : st) {
    const Set& s = f.sets[i++ % kSets];
    EC_POINT_mul(f.c.group, r, nullptr, s.peer, EC_KEY_get0_private_key(s.key), f.c.ctx);
    EC_POINT_get_affine_coordinates(f.c.group, r, x, nullptr, f.c.ctx);
    benchmark::DoNotOptimize(x);
  }
  BN_free(x);
  EC_POINT_free(r);
}

// The field product (field.h): a chain a = a * b mod p in Montgomery form,
// so that every product has operands it has not seen before.
void Quorv_FieldMulMont(benchmark::State& st) {
  using namespace quorv::ecc::mont;
  Fe a = {0x971559DDB54CD156ull, 0x5AA66B2B78DDE2E4ull, 0x1E3779B93C6EF372ull};
  const Fe b = {0x5FE9536E3B2BBB83ull, 0x3AD81E3FF7F4A7C1ull, 0x3D1C6A8175F5A9C7ull};
  for (auto _ : st) {
    a = Mul(a, b, kP);
    benchmark::DoNotOptimize(a);
  }
}
void OpenSSL_FieldMul(benchmark::State& st) {
  auto& f = F();
  BIGNUM* a = ecc_test::Hex("1E3779B93C6EF3725AA66B2B78DDE2E4971559DDB54CD156");
  BIGNUM* b = ecc_test::Hex("3D1C6A8175F5A9C73AD81E3FF7F4A7C15FE9536E3B2BBB83");
  for (auto _ : st) {
    BN_mod_mul(a, a, b, f.c.p, f.c.ctx);
    benchmark::DoNotOptimize(a);
  }
  BN_free(a);
  BN_free(b);
}

}  // namespace

BENCHMARK(Quorv_GenKey);
BENCHMARK(OpenSSL_GenKey);
BENCHMARK(Quorv_Sign);
BENCHMARK(OpenSSL_Sign);
BENCHMARK(Quorv_Verify);
BENCHMARK(OpenSSL_Verify);
BENCHMARK(Quorv_ECDH);
BENCHMARK(OpenSSL_ECDH);
BENCHMARK(Quorv_FieldMulMont);
BENCHMARK(OpenSSL_FieldMul);
