// SPDX-License-Identifier: BSD-3-Clause
// fuzz_frame.cc - libFuzzer target of the WAI receive path: arbitrary bytes
// go to wapi_set_rx_wai in each state of a pre-shared-key or certificate
// association.
//
// Input layout:
//   byte 0  state to drive the library into first (mod 7):
//           0 not associated, 1 associated, 2 response sent (4),
//           3 unicast key installed (5), 4 association finished (7),
//           5 group key refused by the driver (6), 6 rekeyed (5, usk_rekeyed)
//   byte 1  bit 0: put the right MIC (MAK of the USKID in force) into the
//           last 20 bytes of every frame; bit 1: the rest is a series of
//           frames, each prefixed by a 16-bit big-endian length; bit 2: fire
//           up to 40 ticks of the timer afterwards; bit 3: certificate mode
//           (byte 0 then chooses, mod 5: 0 not associated, 1 associated,
//           2 access authentication request sent (2), 3 response accepted
//           (3), 4 association finished (7)); bit 4: re-sign every access
//           authentication response with the test ASU and AE keys; bit 5:
//           give activations and responses the identifier, challenge, key
//           data and nonces the station expects (both so that the checks
//           behind the signatures are reached); bit 6 (pre-shared-key
//           mode): give confirmations (subtype 10) the ASUE challenge and
//           rekeying requests (subtype 8 with flag bit 4) the AE challenge
//           the station expects at that moment, so that the checks behind
//           the challenges (the confirmation's MIC, a repeated rekeying
//           request) are reached
//   rest    the frame(s)
//
// The AE that drives the library into the chosen state lives here and uses
// the library's own exported cryptography (this harness only has to be
// deterministic, not independent: the tests check against OpenSSL).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cert_driver.h"
#include "host_stub.h"
#include "crypto/quorv_crypto.h"
#include "host/host_internal.h"
#include "wai/station.h"
#include "host/quorv.h"
#include "tests/support/wai_offsets.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace at = quorv::test::wai_at;

const uint8_t kAe[6] = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
const uint8_t kSta[6] = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};
const char kPsk[] = "fuzzing passphrase";
const char kUskLabel[] = "pairwise key expansion for unicast and additional keys and nonce";

std::vector<Bytes>& g_sent = fuzzhost::sent();

struct Ae {
  uint16_t seq = 0;
  uint8_t uskid = 0;
  uint8_t usk[2][96] = {};
  uint8_t next[2][32] = {};
  uint8_t nasue[32] = {};
  uint8_t ae_challenge[32] = {};
  uint8_t bkid[16] = {};

  Bytes frame(uint8_t stype, const Bytes& body) {
    ++seq;
    const size_t len = 12 + body.size();
    Bytes f = {0, 1, 1, stype, 0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
               static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0};
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
  void addid(Bytes& b) {
    b.insert(b.end(), kAe, kAe + 6);
    b.insert(b.end(), kSta, kSta + 6);
  }
  const uint8_t* mak() const { return usk[uskid] + 32; }
  void mic(Bytes& f) const {
    if (f.size() < 32) return;
    wapi_hmac_sha256(f.data() + 12, static_cast<uint32_t>(f.size() - 32), mak(), 16,
                     f.data() + f.size() - 20, 20);
  }
  Bytes request(bool rekey) {
    const uint8_t u = rekey ? static_cast<uint8_t>(uskid ^ 1) : 0;
    if (rekey) {
      std::memcpy(ae_challenge, next[uskid], 32);
    } else {
      for (int i = 0; i < 32; ++i) ae_challenge[i] = static_cast<uint8_t>(i + 1);
    }
    Bytes b = {static_cast<uint8_t>(rekey ? 0x10 : 0)};
    b.insert(b.end(), bkid, bkid + 16);
    b.push_back(u);
    addid(b);
    b.insert(b.end(), ae_challenge, ae_challenge + 32);
    return frame(8, b);
  }
  // take_response - derives the USK from the station's response.
  bool take_response(const Bytes& r, bool rekey) {
    if (r.size() < at::kBody + at::usk::kFixedLen) return false;
    const uint8_t u = r[at::kBody + at::usk::kUskid] & 1;
    std::memcpy(nasue, r.data() + at::kBody + at::usk::kChallenge, 32);
    Bytes text;
    addid(text);
    text.insert(text.end(), ae_challenge, ae_challenge + 32);
    text.insert(text.end(), nasue, nasue + 32);
    text.insert(text.end(), kUskLabel, kUskLabel + sizeof(kUskLabel) - 1);
    KD_hmac_sha256(text.data(), static_cast<uint32_t>(text.size()), s_asue->sa->bk, 16, usk[u], 96);
    mhash_sha256(usk[u] + 64, 32, next[u]);
    (void)rekey;
    return true;
  }
  Bytes confirm(uint8_t flag, uint8_t u) {
    Bytes b = {flag};
    b.insert(b.end(), bkid, bkid + 16);
    b.push_back(u);
    addid(b);
    b.insert(b.end(), nasue, nasue + 32);
    const uint8_t ie[] = {0x44, 0x02, 0x01, 0x00};
    b.insert(b.end(), ie, ie + sizeof(ie));
    b.resize(b.size() + 20);
    const uint8_t keep = uskid;
    uskid = u;
    Bytes f = frame(10, b);
    mic(f);
    uskid = keep;
    return f;
  }
  Bytes announce() {
    Bytes b = {0, 0, uskid};
    addid(b);
    for (int i = 0; i < 8; ++i) {
      b.push_back(0x5c);
      b.push_back(0x36);
    }
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0xa0 + i));  // IV
    b.push_back(16);
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(i * 3));  // key data
    b.resize(b.size() + 20);
    Bytes f = frame(11, b);
    mic(f);
    return f;
  }
};

void rx(const Bytes& f) { wapi_set_rx_wai(f.data(), static_cast<int>(f.size())); }

// fill_challenges - bit 6: the challenge field (body offset 30) of a
// confirmation or a rekeying request gets the value the station will
// compare it with, read from the context just before the frame goes in.
void fill_challenges(Bytes& f) {
  if (f.size() < at::kBody + at::usk::kFixedLen || s_asue == nullptr) return;
  const wapi_sa& sa = *s_asue->sa;
  uint8_t k = sa.uskid & 1;
  const uint8_t* want = nullptr;
  if (f[at::kStype] == 10) {
    want = sa.usksa[k].asue_challenge;
  } else if (f[at::kStype] == 8 && (f[at::kBody + at::usk::kFlag] & 0x10) != 0) {
    // A repetition of the rekeying request just answered carries the
    // challenge of the entry in force before it.
    if (s_asue->wapi_state == WAPISM_USK_RSP && (sa.usk_flag & 0x10) != 0 && (f[at::kBody + at::usk::kUskid] & 1) == k) {
      k ^= 1;
    }
    want = sa.usksa[k].next_challenge;
  }
  if (want != nullptr) std::memcpy(f.data() + at::kBody + at::usk::kChallenge, want, 32);
}

// use_mode - hands the station the credentials of the mode when it changes.
void use_mode(bool cert) {
  static int current = -1;
  if (current == static_cast<int>(cert)) return;
  current = cert;
  if (cert) {
    if (!fuzzcert::use_credentials()) std::abort();
    return;
  }
  wapi_user_param p{};
  p.auth_type = AUTH_TYPE_WAPI_PSK;
  p.para.kl = sizeof(kPsk) - 1;
  std::memcpy(p.para.kv, kPsk, p.para.kl);
  if (wapi_set_user(&p) != 0) std::abort();
}

// drive - a fresh association brought into the chosen state.
void drive(Ae& ae, int target) {
  wapi_set_msg(CONN_DISASSOC, kAe, kSta, nullptr, 0);
  quorv::host::station().bkid_mismatch_count = 0;
  fuzzhost::set_key_result(0, 0);
  if (target == 0) return;
  const uint8_t ie[] = {0x44, 0x02, 0x01, 0x00};
  wapi_set_msg(CONN_ASSOC, kAe, kSta, ie, sizeof(ie));
  std::memcpy(ae.bkid, s_asue->sa->bkid, 16);
  if (target == 1) return;
  g_sent.clear();
  rx(ae.request(false));
  if (g_sent.empty() || !ae.take_response(g_sent.back(), false) || target == 2) return;
  rx(ae.confirm(0, 0));
  ae.uskid = 0;
  if (target == 3) return;
  if (target == 5) fuzzhost::set_key_result(0, -1);
  rx(ae.announce());
  if (target == 4 || target == 5) return;
  // target 6: a USK rekeying on top of the finished association.
  g_sent.clear();
  rx(ae.request(true));
  const uint8_t u = static_cast<uint8_t>(ae.uskid ^ 1);
  if (g_sent.empty() || !ae.take_response(g_sent.back(), true)) return;
  rx(ae.confirm(0x10, u));
  ae.uskid = u;
}

// drive_cert - a fresh certificate-mode association brought into the chosen
// state: activation, signed response, then the key exchanges.
void drive_cert(Ae& ae, fuzzcert::CertAe& cae, int target) {
  wapi_set_msg(CONN_DISASSOC, kAe, kSta, nullptr, 0);
  quorv::host::station().bkid_mismatch_count = 0;
  fuzzhost::set_key_result(0, 0);
  if (target == 0) return;
  const uint8_t ie[] = {0x44, 0x02, 0x01, 0x00};
  wapi_set_msg(CONN_ASSOC, kAe, kSta, ie, sizeof(ie));
  if (target == 1) return;
  g_sent.clear();
  rx(cae.activation(++ae.seq, 0));
  if (g_sent.empty() || target == 2) return;
  Bytes rsp;
  if (!cae.response(++ae.seq, g_sent.back(), rsp)) return;
  rx(rsp);
  cae.accepted();
  std::memcpy(ae.bkid, s_asue->sa->bkid, 16);
  if (target == 3) return;
  g_sent.clear();
  rx(ae.request(false));
  if (g_sent.empty() || !ae.take_response(g_sent.back(), false)) return;
  rx(ae.confirm(0, 0));
  ae.uskid = 0;
  rx(ae.announce());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzhost::start();
  if (size < 2) return 0;
  Ae ae;
  fuzzcert::CertAe cae;
  const uint8_t mode = data[1];
  const bool cert = (mode & 8) != 0;
  use_mode(cert);
  if (cert) {
    drive_cert(ae, cae, data[0] % 5);
  } else {
    drive(ae, data[0] % 7);
  }
  std::vector<Bytes> frames;
  const uint8_t* p = data + 2;
  size_t left = size - 2;
  if (mode & 2) {
    while (left >= 2 && frames.size() < 16) {
      const size_t n = std::min<size_t>(static_cast<size_t>(p[0] << 8 | p[1]), left - 2);
      frames.emplace_back(p + 2, p + 2 + n);
      p += 2 + n;
      left -= 2 + n;
    }
  } else {
    frames.emplace_back(p, p + left);
  }
  for (Bytes& f : frames) {
    if (!cert && (mode & 0x40)) fill_challenges(f);
    if (mode & 1) ae.mic(f);
    if (cert) fuzzcert::fix_frame(f, (mode & 0x10) != 0, (mode & 0x20) != 0);
    // An exact-size heap copy, so that any read past the frame is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(f.size() ? f.size() : 1));
    if (!f.empty()) std::memcpy(copy, f.data(), f.size());
    wapi_set_rx_wai(copy, static_cast<int>(f.size()));
    std::free(copy);
  }
  if (mode & 4) fuzzhost::run_ticks(40);
  g_sent.clear();
  return 0;
}
