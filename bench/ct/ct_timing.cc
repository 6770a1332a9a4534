// SPDX-License-Identifier: BSD-3-Clause
// ct_timing.cc - a timing-leak detector in the style of dudect (Reparaz,
// Balasch, Verbauwhede: "Dude, is my code constant time?", DATE 2017).
//
// For each operation it times many calls through the exported functions,
// each with a secret drawn from one of two classes chosen at random call
// by call (so drift of the machine hits both classes alike):
//   class 0: secrets with many leading zero bits (d < 2^64: 128 zero bits),
//   class 1: uniform secrets in [1, n-1] (from ecc192_genkey),
// and prints Welch's t statistic of the two classes' timings. |t| above
// 4.5 suggests that the running time depends on the secret; below it, no
// leak was found by this many measurements (which proves nothing).
//
// As dudect does, the measurements can also be cropped: with --crop, one
// t statistic is kept for the measurements below each of a range of
// percentiles of a first batch, since a leak may hide in the bulk below
// the outliers of interrupts and migrations; the largest |t| is reported.
//
// Operations: "sign" (ecc192_sign of a fixed message with the class's
// private key; the nonce is the library's own) and "ecdh" (ecc192_ecdh of
// the class's private key with a fixed peer key).
//
// Usage: ct_timing [--samples N] [--op sign|ecdh|all] [--crop]
#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "ecc/quorv_ecc.h"

namespace {

constexpr size_t kKeyLen = 24, kPubLen = 49, kSigLen = 48;

void random_fill(void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    const ssize_t got = getrandom(b, n, 0);
    if (got <= 0) std::abort();
    b += got;
    n -= static_cast<size_t>(got);
  }
}

// ticks - a cycle counter where there is one (serialised), else ns.
inline uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_lfence();
  const uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

// Welch - running mean and variance of both classes (Welford's method).
struct Welch {
  double mean[2] = {0, 0}, m2[2] = {0, 0};
  double n[2] = {0, 0};
  void push(int cls, double x) {
    n[cls] += 1;
    const double d = x - mean[cls];
    mean[cls] += d / n[cls];
    m2[cls] += d * (x - mean[cls]);
  }
  double t() const {
    if (n[0] < 2 || n[1] < 2) return 0;
    const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
    return se > 0 ? (mean[0] - mean[1]) / se : 0;
  }
};

// A secret of class 0 (high 16 bytes zero, low 8 random and not all zero)
// or class 1 (uniform in [1, n-1]).
void make_key(int cls, uint8_t* priv) {
  if (cls == 1) {
    uint8_t pub[kPubLen];
    ecc192_genkey(priv, pub);
    return;
  }
  std::memset(priv, 0, kKeyLen);
  do random_fill(priv + 16, 8);
  while (std::all_of(priv + 16, priv + kKeyLen, [](uint8_t b) { return b == 0; }));
}

struct Operation {
  const char* name;
  // run - one call with the given private key; returns a byte of the
  // result so the call cannot be dropped.
  uint8_t (*run)(const uint8_t* priv);
};

uint8_t g_peer[kPubLen];
const uint8_t kMessage[64] = {'d', 'u', 'd', 'e', 'c', 't'};

uint8_t run_sign(const uint8_t* priv) {
  uint8_t sig[kSigLen];
  if (ecc192_sign(priv, kMessage, sizeof(kMessage), sig) != static_cast<int>(kSigLen)) std::abort();
  return sig[0];
}
uint8_t run_ecdh(const uint8_t* priv) {
  uint8_t secret[kKeyLen];
  if (ecc192_ecdh(priv, g_peer, secret) != static_cast<int>(kKeyLen)) std::abort();
  return secret[0];
}

constexpr size_t kCrops = 20;

// The percentile thresholds of dudect: 1 - 0.5^(10 (k+1) / kCrops).
std::array<double, kCrops> crop_thresholds(std::vector<double> first) {
  std::array<double, kCrops> th{};
  std::sort(first.begin(), first.end());
  for (size_t k = 0; k < kCrops; ++k) {
    const double p = 1 - std::pow(0.5, 10.0 * static_cast<double>(k + 1) / kCrops);
    th[k] = first[static_cast<size_t>(p * static_cast<double>(first.size() - 1))];
  }
  return th;
}

void measure(const Operation& op, size_t samples, bool crop) {
  constexpr size_t kBatch = 1000;
  std::vector<uint8_t> keys(kBatch * kKeyLen);
  std::vector<uint8_t> cls(kBatch);
  std::vector<double> times(kBatch);
  Welch all;
  std::array<Welch, kCrops> cropped;
  std::array<double, kCrops> th{};
  bool have_th = false;
  volatile uint8_t sink = 0;
  for (size_t done = 0; done < samples;) {
    const size_t n = std::min(kBatch, samples - done);
    // The classes and keys of the batch are drawn before any is timed.
    random_fill(cls.data(), n);
    for (size_t i = 0; i < n; ++i) {
      cls[i] &= 1;
      make_key(cls[i], &keys[i * kKeyLen]);
    }
    for (size_t i = 0; i < n; ++i) {
      const uint64_t t0 = ticks();
      sink = static_cast<uint8_t>(sink ^ op.run(&keys[i * kKeyLen]));
      const uint64_t t1 = ticks();
      times[i] = static_cast<double>(t1 - t0);
    }
    // The first batch warms up the caches and sets the crop thresholds.
    if (done == 0) {
      th = crop_thresholds(std::vector<double>(times.begin(), times.begin() + static_cast<long>(n)));
      have_th = true;
      done += n;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      all.push(cls[i], times[i]);
      if (crop && have_th) {
        for (size_t k = 0; k < kCrops; ++k)
          if (times[i] < th[k]) cropped[k].push(cls[i], times[i]);
      }
    }
    done += n;
  }
  const double t = all.t();
  double worst = std::fabs(t);
  std::string where = "all";
  if (crop) {
    for (size_t k = 0; k < kCrops; ++k) {
      if (cropped[k].n[0] + cropped[k].n[1] < 100) continue;
      if (std::fabs(cropped[k].t()) > worst) {
        worst = std::fabs(cropped[k].t());
        char b[48];
        std::snprintf(b, sizeof(b), "below p%.1f",
                      100 * (1 - std::pow(0.5, 10.0 * static_cast<double>(k + 1) / kCrops)));
        where = b;
      }
    }
  }
  std::printf("%-5s n=%zu  mean ticks: leading-zero %.0f, uniform %.0f  t=%+.2f  max|t|=%.2f (%s)  %s\n",
              op.name, static_cast<size_t>(all.n[0] + all.n[1]), all.mean[0], all.mean[1], t, worst,
              where.c_str(), worst > 4.5 ? "POSSIBLE LEAK" : "no leak detected");
}

}  // namespace

int main(int argc, char** argv) {
  size_t samples = 20000;
  std::string which = "all";
  bool crop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--samples" && i + 1 < argc) {
      samples = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--op" && i + 1 < argc) {
      which = argv[++i];
    } else if (a == "--crop") {
      crop = true;
    } else {
      std::fprintf(stderr, "usage: %s [--samples N] [--op sign|ecdh|all] [--crop]\n", argv[0]);
      return 2;
    }
  }
  if (samples < 2000) samples = 2000;  // one warm-up batch, then at least one measured
  ECC_Init();
  uint8_t peer_priv[kKeyLen];
  ecc192_genkey(peer_priv, g_peer);
  const Operation ops[] = {{"sign", run_sign}, {"ecdh", run_ecdh}};
  bool any = false;
  for (const Operation& op : ops) {
    if (which != "all" && which != op.name) continue;
    any = true;
    measure(op, samples, crop);
  }
  if (!any) {
    std::fprintf(stderr, "unknown operation %s\n", which.c_str());
    return 2;
  }
  return 0;
}
