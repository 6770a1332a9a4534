// SPDX-License-Identifier: BSD-3-Clause
// Speed of the symmetric cryptography (log threshold 3: the level-2 traces
// are tested and dropped, as in normal operation).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <vector>

#include "crypto/sm4_internal.h"

namespace {

// Times the SM4, WPI, SHA-256, HMAC, key derivation and random-number calls of the library, with
// OpenSSL doing the same or similar work beside several of them. Work placed before a benchmark's
// loop is not timed, so where the key set-up stands decides what a figure means. DoNotOptimize
// makes each result count as used, so the compiler cannot drop the call. The benchmarks share the
// fixed key and IV and one piece of changing state, the switch that forces SHA-256 onto its
// portable code, which has to be put back after use.
const std::array<uint8_t, 16> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<uint8_t, 16> kIv = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// The round keys are made once, outside the loop, so the figure is for the block function alone.
// Each output is the next input, so a call has to wait for the one before it and blocks cannot
// overlap.
void BM_Sms4Block(benchmark::State& state) {
  std::array<uint32_t, 32> rk{};
  SMS4_init(kKey.data(), rk.data());
  std::array<uint8_t, 16> block = kIv;
  for (auto _ : state) {
    SMS4_encrypt(block.data(), block.data(), rk.data());
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_Sms4Block);

void BM_OpenSslSm4Block(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, kKey.data(), nullptr);
  // ECB with whole 16-byte blocks holds nothing back between updates, so the loop needs no final
  // call.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::array<uint8_t, 16> block = kIv;
  int n = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, block.data(), &n, block.data(), 16);
    benchmark::DoNotOptimize(block);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_OpenSslSm4Block);

// The key schedule, each key taken from the round keys of the last one.
void BM_Sms4KeySchedule(benchmark::State& state) {
  std::array<uint32_t, 32> rk{};
  std::array<uint8_t, 16> key = kKey;
  for (auto _ : state) {
    SMS4_init(key.data(), rk.data());
    // Words 28 to 31 of the 32 round keys are 4 * 4 = 16 bytes, exactly one key. Feeding them back
    // makes every schedule depend on the previous one.
    std::memcpy(key.data(), rk.data() + 28, 16);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Sms4KeySchedule);

void BM_OpenSslSm4KeySchedule(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, kKey.data(), nullptr);
  std::array<uint8_t, 16> key = kKey;
  for (auto _ : state) {
    // A null cipher keeps the SM4-ECB chosen before the loop, so only the key is replaced.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
    // The byte wraps after 255, so the keys repeat every 256 iterations; consecutive keys still
    // differ.
    ++key[0];
    benchmark::DoNotOptimize(key);
  }
  EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslSm4KeySchedule);

// Each form forced: the key schedule, then one block (the bitsliced form
// is the one of processors without AES instructions).
void BM_Sms4BitslicedKeyThenBlock(benchmark::State& state) {
  namespace qc = quorv::crypto;
  std::array<uint32_t, 32> rk{};
  std::array<uint8_t, 16> block = kIv;
  for (auto _ : state) {
    // The schedule is repeated for the same key on purpose: the figure is the cost of a key used
    // for a single block.
    qc::sm4_key_schedule_bitsliced(qc::Sm4KeyBytes(kKey.data(), 16), rk);
    qc::sm4_crypt_bitsliced(rk, false, qc::Sm4Block(block.data(), 16),
                            qc::Sm4MutBlock(block.data(), 16));
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_Sms4BitslicedKeyThenBlock);

#ifdef QUORV_SM4_AESNI
void BM_Sms4AesniKeyThenBlock(benchmark::State& state) {
  namespace qc = quorv::crypto;
  // The macro only says that this form was compiled in; the processor is asked at run time, before
  // any of its instructions are executed.
  if (!qc::sm4_aesni_available()) {
    state.SkipWithError("no AES instructions");
    return;
  }
  std::array<uint32_t, 32> rk{};
  std::array<uint8_t, 16> block = kIv;
  for (auto _ : state) {
    qc::sm4_key_schedule_aesni(qc::Sm4KeyBytes(kKey.data(), 16), rk);
    qc::sm4_crypt_aesni(rk, false, qc::Sm4Block(block.data(), 16),
                        qc::Sm4MutBlock(block.data(), 16));
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_Sms4AesniKeyThenBlock);
#endif

void BM_WpiEncrypt(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    // Encrypts in place, so each pass works on the output of the last. The key is passed raw, and
    // any set-up it needs is part of the time.
    wpi_encrypt(kIv.data(), data.data(), static_cast<uint32_t>(data.size()), kKey.data(), data.data());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 100 = 6 * 16 + 4 and 1500 = 93 * 16 + 12 end in a partial block; 16 is exactly one.
BENCHMARK(BM_WpiEncrypt)->Arg(16)->Arg(100)->Arg(1500);

void BM_WpiPmac(benchmark::State& state) {
  std::vector<uint8_t> data(1504, 0x5a);
  std::array<uint8_t, 16> mac{};
  for (auto _ : state) {
    // The length is given in 16-byte blocks, not bytes: 94 * 16 = 1504, the size of data.
    wpi_pmac(kIv.data(), data.data(), 94, kKey.data(), mac.data());
    benchmark::DoNotOptimize(mac);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1504);
}
BENCHMARK(BM_WpiPmac);

void BM_Sha256(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
  std::array<uint8_t, 32> d{};
  for (auto _ : state) {
    mhash_sha256_ecc(data.data(), static_cast<uint32_t>(data.size()), d.data());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// With at least 9 bytes of SHA-256 padding, 32 bytes fit one 64-byte block and 1500 bytes take 24.
BENCHMARK(BM_Sha256)->Arg(32)->Arg(1500);

// The same on the portable compression (where the CPU has SHA-256
// instructions, BM_Sha256 runs on them).
void BM_Sha256Portable(benchmark::State& state) {
  quorv::crypto::sha256_force_portable(true);
  BM_Sha256(state);
  // The switch outlives this function; left on, it would slow later benchmarks that hash through
  // the library.
  quorv::crypto::sha256_force_portable(false);
}
BENCHMARK(BM_Sha256Portable)->Arg(32)->Arg(1500);

void BM_OpenSslSha256(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5a);
  std::array<uint8_t, 32> d{};
  unsigned int n = 0;
  for (auto _ : state) {
    // The one-shot call includes the set-up of its digest context in every iteration.
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslSha256)->Arg(32)->Arg(1500);

// The MIC of a key message: one-shot versus a key context made once.
void BM_HmacOneShot(benchmark::State& state) {
  std::array<uint8_t, 100> text{};
  std::array<uint8_t, 32> mac{};
  for (auto _ : state) {
    // By the HMAC definition this is five compressions: three inner (64 + 100 + 9 = 173 bytes) and
    // two outer (64 + 32 + 9 = 105). One of each absorbs only the padded key.
    hmacSHA256(text.data(), 100, kKey.data(), 16, mac.data());
    benchmark::DoNotOptimize(mac);
  }
}
BENCHMARK(BM_HmacOneShot);

void BM_OpenSslHmac(benchmark::State& state) {
  std::array<uint8_t, 100> text{};
  std::array<uint8_t, 32> mac{};
  unsigned int n = 0;
  for (auto _ : state) {
    HMAC(EVP_sha256(), kKey.data(), 16, text.data(), text.size(), mac.data(), &n);
    benchmark::DoNotOptimize(mac);
  }
}
BENCHMARK(BM_OpenSslHmac);

void BM_HmacKeyContext(benchmark::State& state) {
  std::array<uint8_t, 100> text{};
  std::array<uint8_t, 32> mac{};
  // Built before the loop, so only mac() is timed, unlike the one-shot forms, which take the raw
  // key on each call.
  const quorv::crypto::HmacSha256Key key(kKey);
  for (auto _ : state) {
    key.mac(text, mac);
    benchmark::DoNotOptimize(mac);
  }
}
BENCHMARK(BM_HmacKeyContext);

// The USK derivation: 96 bytes.
void BM_KdHmacSha256(benchmark::State& state) {
  std::array<uint8_t, 100> text{};
  std::array<uint8_t, 96> out{};
  for (auto _ : state) {
    // 96 bytes of output are three SHA-256 digests' worth.
    KD_hmac_sha256(text.data(), 100, kKey.data(), 16, out.data(), 96);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KdHmacSha256);

void BM_GetRandom(benchmark::State& state) {
  std::array<uint8_t, 32> out{};
  for (auto _ : state) {
    get_random(out.data(), 32);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GetRandom);

// The same challenge drawn one byte per call of the source (32 draws), as
// the algorithm of get_random reads, for comparison.
void BM_GetRandomBytewise(benchmark::State& state) {
  std::array<uint8_t, 32> out{};
  const auto& key = quorv::crypto::kWhiteningKey;
  for (auto _ : state) {
    for (uint8_t& b : out) b = static_cast<uint8_t>(WIFI_get_rand_byte());
    // out is both text and output, so the drawn bytes are replaced by the derived ones.
    KD_hmac_sha256(out.data(), 32, key.data(), 32, out.data(), 32);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GetRandomBytewise);

// OpenSSL's generator (a DRBG in user space, seeded from the kernel) for
// 32 bytes, beside it.
void BM_OpenSslRandBytes(benchmark::State& state) {
  std::array<uint8_t, 32> out{};
  for (auto _ : state) {
    // RAND_bytes returns 1 on success; anything else marks the run as failed.
    if (RAND_bytes(out.data(), 32) != 1) state.SkipWithError("RAND_bytes failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OpenSslRandBytes);

}  // namespace
