// ecc_bench.cc - key generation, signing, verification, ECDH and the field
// product of the library beside OpenSSL 3 on the same 192-bit curve, built
// with explicit parameters (OpenSSL's generic prime-curve code).
//
//   ecc_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ecc/ecc_internal.h"
#include "ecc/quorv_ecc.h"
#include "ossl_curve.h"

namespace {

using ecc_test::Curve;

struct Fixture {
  Curve c;
  u8 priv[24], pub[49], peer_priv[24], peer_pub[49], sig[48];
  u8 msg[64];
  std::vector<uint8_t> digest;
  EC_KEY* key = nullptr;
  EC_POINT* peer = nullptr;
  ECDSA_SIG* osig = nullptr;
  Fixture() {
    ECC_Init();
    ecc192_genkey(priv, pub);
    ecc192_genkey(peer_priv, peer_pub);
    for (int i = 0; i < 64; ++i) msg[i] = static_cast<u8>(i * 7);
    ecc192_sign(priv, msg, sizeof msg, sig);
    BIGNUM* d = BN_bin2bn(priv, 24, nullptr);
    key = c.Key(d);
    BN_free(d);
    peer = c.Point(peer_pub + 1);
    digest = c.Digest(std::vector<uint8_t>(msg, msg + sizeof msg));
    osig = ECDSA_do_sign(digest.data(), 24, key);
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
  for (auto _ : st) {
    benchmark::DoNotOptimize(ecc192_sign(f.priv, f.msg, sizeof f.msg, sig));
  }
}
void OpenSSL_Sign(benchmark::State& st) {
  auto& f = F();
  for (auto _ : st) {
    ECDSA_SIG* s = ECDSA_do_sign(f.digest.data(), 24, f.key);
    benchmark::DoNotOptimize(s);
    ECDSA_SIG_free(s);
  }
}

void Quorv_Verify(benchmark::State& st) {
  auto& f = F();
  for (auto _ : st) {
    if (ecc192_verify(f.pub, f.msg, sizeof f.msg, f.sig, 48) != 1) st.SkipWithError("verify");
  }
}
void OpenSSL_Verify(benchmark::State& st) {
  auto& f = F();
  for (auto _ : st) {
    if (ECDSA_do_verify(f.digest.data(), 24, f.osig, f.key) != 1) st.SkipWithError("verify");
  }
}

void Quorv_ECDH(benchmark::State& st) {
  auto& f = F();
  u8 z[24];
  for (auto _ : st) {
    if (ecc192_ecdh(f.priv, f.peer_pub, z) != 24) st.SkipWithError("ecdh");
  }
}
void OpenSSL_ECDH(benchmark::State& st) {
  auto& f = F();
  const BIGNUM* d = EC_KEY_get0_private_key(f.key);
  EC_POINT* r = EC_POINT_new(f.c.group);
  BIGNUM* x = BN_new();
  for (auto _ : st) {
    EC_POINT_mul(f.c.group, r, nullptr, f.peer, d, f.c.ctx);
    EC_POINT_get_affine_coordinates(f.c.group, r, x, nullptr, f.c.ctx);
    benchmark::DoNotOptimize(x);
  }
  BN_free(x);
  EC_POINT_free(r);
}

void Quorv_FieldMul(benchmark::State& st) {
  F();
  using namespace quorv::ecc;
  BigNum a{}, b{};
  a.ndigits = b.ndigits = 6;
  for (int i = 0; i < 6; ++i) {
    a.digits[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    b.digits[i] = 0x7F4A7C15u * static_cast<uint32_t>(i + 3);
  }
  a.digits[5] &= 0x7FFFFFFF;
  b.digits[5] &= 0x7FFFFFFF;
  for (auto _ : st) {
    g_mod_mul(a, b, g_curve.p, a);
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
BENCHMARK(Quorv_FieldMul);
BENCHMARK(OpenSSL_FieldMul);
