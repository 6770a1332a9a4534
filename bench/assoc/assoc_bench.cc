// SPDX-License-Identifier: BSD-3-Clause
// assoc_bench.cc - the station's CPU for one complete association in each
// mode, next to the cryptographic calls that association makes.
//
// One iteration is one association against the test AE (and, in
// certificate mode, the test ASU) of tests/support, from CONN_ASSOC to
// CONN_DISASSOC, with the real random challenges and keys of both sides.
// Only the library's own calls are timed: each call of wapi_set_msg and
// wapi_set_rx_wai is bracketed by the clock, and the peers (OpenSSL) run
// between those calls, never inside them. The host's callbacks do what a
// host must at least do (copy a sent frame out, note a state) and run
// inside the library's calls; their share is a few nanoseconds a call.
// The cost of reading the clock, measured at start-up, is taken off each
// bracket.
//
// In the same iteration, the cryptographic calls of the association are
// timed on their own, through the exported functions, with inputs that
// rotate over 64 sets:
//   - PSK mode: every KD_hmac_sha256 and wapi_hmac_sha256 call, with the
//     lengths the library's own level-2 trace reports for one association
//     (read once before timing);
//   - certificate mode: the ECC calls - the temporary key, the signature of
//     the request, the two verifications of the response (ASU and AE
//     signatures over messages of the response's lengths) and the ECDH.
// Counters: crypto_us = the time of those calls per association, lib_us =
// the association's library time, ratio = lib_us / crypto_us.
//
// Argument 1 runs the same with SHA-256 forced onto its portable code (the
// speed of a CPU without SHA instructions); 0 uses the CPU's instructions
// where it has them.
//
// Run pinned to one core, repetitions interleaved (one command line):
//   taskset -c 3 build-rel/bench/assoc/assoc_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cert/quorv_cert.h"
#include "crypto/crypto_internal.h"
#include "crypto/quorv_crypto.h"
#include "ecc/quorv_ecc.h"
#include "host/quorv.h"
#include "test_ae.h"
#include "test_asu.h"
#include "wapi_pki.h"

namespace {

using quorv::test::ByteVec;
using quorv::test::Mac;
using Clock = std::chrono::steady_clock;

constexpr Mac kAeMac = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
constexpr Mac kStaMac = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};
constexpr size_t kRotation = 64;

// ---- the host ----

struct Host {
  // Frames sent since the last take_sent(): copied into buffers kept from
  // earlier associations, so that sending allocates nothing.
  std::vector<ByteVec> sent = std::vector<ByteVec>(8);
  size_t n_sent = 0;
  int state = 0;
  int deauths = 0;
  int keys = 0;
  wapi_timeout_handler tick = nullptr;
  // While set, every log line's text is kept (for reading the trace once).
  std::vector<std::string>* trace = nullptr;
};
Host g_host;

void log_cb(int, const char* format, ...) {
  if (!g_host.trace) return;
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_host.trace->push_back(buf);
}
void msg_cb(void*, int, const char*) {}
int set_key_cb(void*, int, const u8*, int, int, const u8*, size_t, const u8*, size_t) {
  ++g_host.keys;
  return 0;
}
int ether_send_cb(void*, const u8* frame, size_t len) {
  if (g_host.n_sent == g_host.sent.size()) g_host.sent.emplace_back();
  g_host.sent[g_host.n_sent++].assign(frame, frame + len);
  return 0;
}
void set_state_cb(void*, int state) { g_host.state = state; }
void deauth_cb(void*, int) { ++g_host.deauths; }
int register_cb(unsigned, unsigned, wapi_timeout_handler h, void*, void*) {
  g_host.tick = h;
  return 0;
}
int cancel_cb(wapi_timeout_handler, void*, void*) {
  g_host.tick = nullptr;
  return 0;
}

void start_library() {
  static bool started = false;
  if (started) return;
  auto* cb = static_cast<wapi_cb*>(std::calloc(1, sizeof(wapi_cb)));
  cb->host_ctx = &g_host;
  cb->log = log_cb;
  cb->msg = msg_cb;
  cb->set_key = set_key_cb;
  cb->ether_send = ether_send_cb;
  cb->set_state = set_state_cb;
  cb->deauth = deauth_cb;
  cb->register_timeout = register_cb;
  cb->cancel_timeout = cancel_cb;
  if (wapi_lib_init(cb) != 0) std::abort();
  started = true;
}

// ---- timing the library's calls ----

// The cost of one bracket with nothing inside, taken off every bracket.
double clock_cost_ns() {
  static const double cost = [] {
    std::vector<double> v;
    for (int i = 0; i < 2001; ++i) {
      const auto t0 = Clock::now();
      const auto t1 = Clock::now();
      v.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::nth_element(v.begin(), v.begin() + 1000, v.end());
    return v[1000];
  }();
  return cost;
}

class Stopwatch {
 public:
  template <typename F>
  void time(F&& f) {
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    ns_ += std::chrono::duration<double, std::nano>(t1 - t0).count() - clock_cost_ns();
  }
  double ns() const { return ns_; }
  void reset() { ns_ = 0; }

 private:
  double ns_ = 0;
};

// The station's side of the association, each call timed.
struct Station {
  Stopwatch lib;

  void associate(const quorv::test::TestAe& ae) {
    lib.time([&] {
      wapi_set_msg(CONN_ASSOC, ae.ae_mac().data(), ae.sta_mac().data(), ae.ae_ie().data(),
                   static_cast<u8>(ae.ae_ie().size()));
    });
  }
  void disassociate(const quorv::test::TestAe& ae) {
    lib.time([&] { wapi_set_msg(CONN_DISASSOC, ae.ae_mac().data(), ae.sta_mac().data(), nullptr, 0); });
  }
  void deliver(const ByteVec& f) {
    lib.time([&] { wapi_set_rx_wai(f.data(), static_cast<int>(f.size())); });
  }
};

std::vector<ByteVec> take_sent() {
  std::vector<ByteVec> out(g_host.sent.begin(), g_host.sent.begin() + static_cast<long>(g_host.n_sent));
  g_host.n_sent = 0;
  return out;
}

// play - hands the AE's frames to the station and the station's answers to
// the AE until neither has anything more to say.
void play(Station& sta, quorv::test::TestAe& ae, std::vector<ByteVec> to_station) {
  for (int round = 0; round < 16 && !to_station.empty(); ++round) {
    std::vector<ByteVec> next;
    for (const ByteVec& f : to_station) {
      sta.deliver(f);
      for (const ByteVec& s : take_sent()) {
        std::vector<ByteVec> answers = ae.receive(s);
        next.insert(next.end(), answers.begin(), answers.end());
      }
    }
    to_station = std::move(next);
  }
}

ByteVec random_bytes(size_t n) { return quorv::test::random_bytes(n); }

// ---- PSK mode ----

// The network: one passphrase (wapi_set_user derives the BK once per run,
// outside the timing: it is the host's configuration, not the
// association), and 64 access points with different addresses, so that
// the BKID, the USK derivation and every MIC key change between
// associations on top of the fresh challenges of both sides.
struct PskNet {
  ByteVec psk;
  wapi_user_param param;
  std::vector<Mac> aps;
};

PskNet& psk_net() {
  static PskNet* net = [] {
    auto* n = new PskNet;
    const std::string pass = "passphrase of the benchmark network";
    n->psk.assign(pass.begin(), pass.end());
    std::memset(&n->param, 0, sizeof n->param);
    n->param.auth_type = AUTH_TYPE_WAPI_PSK;
    n->param.para.kt = 0;
    n->param.para.kl = static_cast<uint32_t>(n->psk.size());
    std::memcpy(n->param.para.kv, n->psk.data(), n->psk.size());
    for (size_t i = 0; i < kRotation; ++i) {
      Mac ap = kAeMac;
      ap[4] = static_cast<uint8_t>(i * 37);
      ap[5] = static_cast<uint8_t>(i);
      n->aps.push_back(ap);
    }
    return n;
  }();
  return *net;
}

// One PSK association with the access point ap; false when it did not
// complete.
bool psk_association(Station& sta, PskNet& net, const Mac& ap) {
  quorv::test::TestAe ae(ap, kStaMac, net.psk);
  ae.set_expected_sta_ie(quorv::test::expected_asue_ie(true));
  sta.associate(ae);
  play(sta, ae, ae.start());
  const bool done = s_asue->wapi_state == WAPISM_FINISH && ae.errors().empty() && g_host.deauths == 0;
  sta.disassociate(ae);
  return done;
}

// A KD_hmac_sha256 or wapi_hmac_sha256 call of the association.
struct MacCall {
  bool kd;
  uint32_t text_len, key_len, out_len;
};

// mac_calls - the HMAC and KD calls of one association, from the trace.
std::vector<MacCall> mac_calls(PskNet& net) {
  std::vector<std::string> lines;
  g_host.trace = &lines;
  wapi_set_log_level(2);
  Station sta;
  const bool ok = psk_association(sta, net, net.aps[0]);
  wapi_set_log_level(3);
  g_host.trace = nullptr;
  if (!ok) std::abort();
  std::vector<MacCall> calls;
  for (const std::string& l : lines) {
    MacCall c{};
    if (std::sscanf(l.c_str(), "KD_hmac_sha256:454 +++ text_len = %u, key_len = %u, len = %u",
                    &c.text_len, &c.key_len, &c.out_len) == 3) {
      c.kd = true;
      calls.push_back(c);
    } else if (std::sscanf(l.c_str(),
                           "wapi_hmac_sha256:475 +++ text_len = %u, key_len = %u, digest_len = %u",
                           &c.text_len, &c.key_len, &c.out_len) == 3) {
      c.kd = false;
      calls.push_back(c);
    }
  }
  return calls;
}

// ShaPath - the SHA-256 compression for one benchmark run: the portable
// code for argument 1, the CPU's instructions (where present) otherwise.
class ShaPath {
 public:
  explicit ShaPath(const benchmark::State& state) {
    quorv::crypto::sha256_force_portable(state.range(0) == 1);
  }
  ~ShaPath() { quorv::crypto::sha256_force_portable(false); }
  ShaPath(const ShaPath&) = delete;
  ShaPath& operator=(const ShaPath&) = delete;
};

// report - the counters of an association benchmark: the library's time
// and the crypto calls' time per association, and their ratio.
void report(benchmark::State& state, double lib_ns, double crypto_ns, size_t n) {
  if (n == 0) return;
  state.counters["lib_us"] = lib_ns / static_cast<double>(n) * 1e-3;
  state.counters["crypto_us"] = crypto_ns / static_cast<double>(n) * 1e-3;
  state.counters["ratio"] = crypto_ns > 0 ? lib_ns / crypto_ns : 0;
}

void BM_PskAssociation(benchmark::State& state) {
  start_library();
  const ShaPath sha(state);
  PskNet& net = psk_net();
  if (wapi_set_user(&net.param) != 0) {
    state.SkipWithError("the passphrase does not load");
    return;
  }
  const std::vector<MacCall> calls = mac_calls(net);
  if (calls.empty()) {
    state.SkipWithError("no HMAC or KD call in the trace");
    return;
  }
  // Rotating inputs of the calls: text, key and output of each.
  struct Inputs {
    std::vector<ByteVec> text, key, out;
  };
  std::vector<Inputs> inputs(kRotation);
  for (Inputs& in : inputs) {
    for (const MacCall& c : calls) {
      in.text.push_back(random_bytes(c.text_len));
      in.key.push_back(random_bytes(c.key_len));
      in.out.emplace_back(c.out_len);
    }
  }
  Station sta;
  Stopwatch crypto;
  double lib_ns = 0;
  size_t n = 0;
  for (auto _ : state) {
    sta.lib.reset();
    if (!psk_association(sta, net, net.aps[n % kRotation])) {
      state.SkipWithError("the association did not complete");
      break;
    }
    Inputs& in = inputs[n % kRotation];
    crypto.time([&] {
      for (size_t k = 0; k < calls.size(); ++k) {
        const MacCall& c = calls[k];
        if (c.kd) {
          KD_hmac_sha256(in.text[k].data(), c.text_len, in.key[k].data(), c.key_len,
                         in.out[k].data(), c.out_len);
        } else {
          wapi_hmac_sha256(in.text[k].data(), c.text_len, in.key[k].data(), c.key_len,
                           in.out[k].data(), c.out_len);
        }
      }
    });
    state.SetIterationTime(sta.lib.ns() * 1e-9);
    lib_ns += sta.lib.ns();
    ++n;
  }
  size_t kd = 0;
  for (const MacCall& c : calls) kd += c.kd ? 1 : 0;
  state.counters["kd_calls"] = static_cast<double>(kd);
  state.counters["hmac_calls"] = static_cast<double>(calls.size() - kd);
  report(state, lib_ns, crypto.ns(), n);
}
BENCHMARK(BM_PskAssociation)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- certificate mode ----

struct CertNet {
  quorv::test::AsuCredentials creds;
  ByteVec user_priv;
  wapi_user_param param;
};

CertNet& cert_net() {
  static CertNet* net = [] {
    auto asu = wapi_pki::make_asu();
    wapi_pki::CertOptions user_opts;
    user_opts.common_name = "station";
    wapi_pki::CertOptions ae_opts;
    ae_opts.common_name = "access point";
    auto user = asu ? wapi_pki::issue(*asu, user_opts) : std::nullopt;
    auto ae = asu ? wapi_pki::issue(*asu, ae_opts) : std::nullopt;
    if (!user || !ae) std::abort();
    auto* n = new CertNet;
    n->creds = quorv::test::AsuCredentials{asu->der, asu->key.priv, ae->der, ae->key.priv, user->der};
    n->user_priv = user->key.priv;
    const std::string asu_pem = wapi_pki::cert_pem(*asu);
    const std::string user_pem = wapi_pki::cert_pem(*user) + wapi_pki::key_pem(user->key);
    std::memset(&n->param, 0, sizeof n->param);
    n->param.auth_type = AUTH_TYPE_WAPI_CERT;
    if (asu_pem.size() >= sizeof n->param.para.asu_cert ||
        user_pem.size() >= sizeof n->param.para.user_cert)
      std::abort();
    std::memcpy(n->param.para.asu_cert, asu_pem.data(), asu_pem.size());
    std::memcpy(n->param.para.user_cert, user_pem.data(), user_pem.size());
    return n;
  }();
  return *net;
}

// The lengths of the messages the ECC calls sign and verify.
struct CertLengths {
  size_t request = 0;     // signed by the station
  size_t asu_signed = 0;  // the certificate verification result
  size_t ae_signed = 0;   // the response up to the AE's signature
};

// One certificate association; false when it did not complete.
bool cert_association(Station& sta, CertNet& net, CertLengths* lengths = nullptr) {
  quorv::test::TestAe ae(kAeMac, kStaMac, ByteVec(16, 0));
  ae.set_expected_sta_ie(quorv::test::expected_asue_ie(false));
  ae.on_subtype(4, [](quorv::test::TestAe&, const quorv::test::WaiHeader&, const ByteVec&) {
    return std::vector<ByteVec>{};
  });
  quorv::test::TestAsu asu(net.creds);
  sta.associate(ae);
  ae.new_association();
  sta.deliver(ae.build(3, asu.activation_body(0)));
  std::vector<ByteVec> sent = take_sent();
  if (sent.size() != 1) return false;
  (void)ae.receive(sent[0]);
  quorv::test::AccessRequest req;
  std::string why;
  if (!asu.parse_request(sent[0], req, &why)) return false;
  sta.deliver(ae.build(5, asu.response_body(req, {})));
  if (s_asue->wapi_state != WAPISM_AUTH_OK) return false;
  if (lengths) {
    const quorv::test::ResponseLayout& l = asu.last_layout();
    *lengths = CertLengths{req.signed_part.size(), l.asu_sig_attr - l.result_attr, l.ae_sig_attr};
  }
  asu.accept();
  ae.set_bk(asu.bk());
  play(sta, ae, {ae.unicast_request(false)});
  const bool done = s_asue->wapi_state == WAPISM_FINISH && ae.errors().empty() && g_host.deauths == 0;
  sta.disassociate(ae);
  return done;
}

void BM_CertAssociation(benchmark::State& state) {
  start_library();
  const ShaPath sha(state);
  CertNet& net = cert_net();
  if (wapi_set_user(&net.param) != 0) {
    state.SkipWithError("the credentials do not load");
    return;
  }
  Station sta;
  CertLengths len;
  if (!cert_association(sta, net, &len)) {
    state.SkipWithError("the association did not complete");
    return;
  }
  // Rotating inputs of the ECC calls, signed and made by OpenSSL.
  const ByteVec asu_pub = quorv::test::wapi_public_key(net.creds.asu_priv);
  const ByteVec ae_pub = quorv::test::wapi_public_key(net.creds.ae_priv);
  struct Inputs {
    ByteVec request, asu_msg, asu_sig, ae_msg, ae_sig, ecdh_priv, ecdh_peer;
  };
  std::vector<Inputs> inputs(kRotation);
  for (Inputs& in : inputs) {
    in.request = random_bytes(len.request);
    in.asu_msg = random_bytes(len.asu_signed);
    in.asu_sig = quorv::test::wapi_sign(net.creds.asu_priv, in.asu_msg.data(), in.asu_msg.size());
    in.ae_msg = random_bytes(len.ae_signed);
    in.ae_sig = quorv::test::wapi_sign(net.creds.ae_priv, in.ae_msg.data(), in.ae_msg.size());
    in.ecdh_priv = quorv::test::wapi_genkey().priv;
    in.ecdh_peer = quorv::test::wapi_genkey().pub;
  }
  Stopwatch crypto;
  double lib_ns = 0;
  size_t n = 0;
  int bad = 0;
  for (auto _ : state) {
    sta.lib.reset();
    if (!cert_association(sta, net)) {
      state.SkipWithError("the association did not complete");
      break;
    }
    Inputs& in = inputs[n % kRotation];
    crypto.time([&] {
      u8 priv[24], pub[49], sig[48], z[24];
      bad += ecc192_genkey(priv, pub) != 0;
      bad += ecc192_sign(net.user_priv.data(), in.request.data(), static_cast<uint32_t>(in.request.size()),
                         sig) != 48;
      bad += ecc192_verify(asu_pub.data(), in.asu_msg.data(), static_cast<uint32_t>(in.asu_msg.size()),
                           in.asu_sig.data(), 48) != 1;
      bad += ecc192_verify(ae_pub.data(), in.ae_msg.data(), static_cast<uint32_t>(in.ae_msg.size()),
                           in.ae_sig.data(), 48) != 1;
      bad += ecc192_ecdh(in.ecdh_priv.data(), in.ecdh_peer.data(), z) != 24;
      benchmark::DoNotOptimize(sig);
      benchmark::DoNotOptimize(z);
    });
    state.SetIterationTime(sta.lib.ns() * 1e-9);
    lib_ns += sta.lib.ns();
    ++n;
  }
  if (bad) state.SkipWithError("an ECC call failed");
  report(state, lib_ns, crypto.ns(), n);
}
BENCHMARK(BM_CertAssociation)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
