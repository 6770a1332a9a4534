// SPDX-License-Identifier: BSD-3-Clause
// simulation.cc - the console host and the scenario of wapi-simulate.
#include "simulation.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "wai_offsets.h"

namespace wapisim {

using quorv::test::hex;
using quorv::test::parse_frame;
using quorv::test::WaiHeader;

// The way back from the static callbacks to the running simulation. There is one slot, so only one
// Simulation may exist at a time. It is null outside the object's lifetime, and the callbacks test
// for that.
Simulation* Simulation::current = nullptr;

namespace {

// A function-local static is built on first use. The modes register from static initializers in
// other source files, whose order is not fixed, so a plain global might not be constructed yet.
std::vector<Mode>& mode_table() {
  static std::vector<Mode> t;
  return t;
}

const char* host_state_name(int s) {
  switch (s) {
    case 7: return "WPA_4WAY_HANDSHAKE";
    case 8: return "WPA_GROUP_HANDSHAKE";
    case 9: return "WPA_COMPLETED";
    default: return "?";
  }
}

// Returns n bytes or nothing, never a shorter piece. Testing off first keeps the subtraction from
// wrapping: with 40 bytes, offset 30 and n 16, only 10 remain and the result is empty.
ByteVec slice(const ByteVec& b, size_t off, size_t n) {
  if (off > b.size() || n > b.size() - off) return {};
  return ByteVec(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n));
}

}  // namespace

void register_mode(Mode m) { mode_table().push_back(std::move(m)); }
const std::vector<Mode>& modes() { return mode_table(); }

// The table is indexed by the state's number, so its order must match the library's values 0 to 7.
// Larger values give "?".
const char* state_name(uint32_t s) {
  static const char* const names[] = {"WAPISM_UNASSOC",  "WAPISM_AL_ASSOC", "WAPISM_AUTH_REQ",
                                      "WAPISM_AUTH_OK",  "WAPISM_USK_RSP",  "WAPISM_USK_DONE",
                                      "WAPISM_MSK_RSP",  "WAPISM_FINISH"};
  return s < 8 ? names[s] : "?";
}

// ---- the console host: the wapi_cb slots ----
struct ConsoleHost {
  static void log(int level, const char* format, ...) {
    Simulation* s = Simulation::current;
    // Library log lines are dropped unless --verbose was given.
    if (!s || !s->options().verbose) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    // Trailing newlines are cut because printf adds its own; a message of nothing but newlines
    // prints nothing.
    size_t n = std::strlen(buf);
    while (n && (buf[n - 1] == '\n')) buf[--n] = 0;
    if (n) std::printf("      | lib[%d] %s\n", level, buf);
  }
  static void msg(void*, int, const char* text) {
    if (Simulation::current) Simulation::current->say("  host event: %s", text);
  }
  static int set_key(void*, int, const u8* addr, int key_idx, int, const u8* seq, size_t seq_len,
                     const u8* key, size_t key_len) {
    // The key is compared with the AE's and counted, but the library is told 0 even on a mismatch.
    // A wrong key shows up in the final result instead.
    if (Simulation::current) Simulation::current->on_set_key(key_idx, addr, seq, seq_len, key, key_len);
    return 0;
  }
  // The frame is only shown and queued. The AE answers later from flush_station, so no new frame
  // is fed to the library from inside its own callback.
  static int ether_send(void*, const u8* frame, size_t len) {
    if (Simulation::current) Simulation::current->on_send(frame, len);
    return 0;
  }
  static void set_state(void*, int state) {
    if (Simulation::current) Simulation::current->say("  supplicant state: %d (%s)", state, host_state_name(state));
  }
  static void deauth(void*, int reason) {
    if (Simulation::current) Simulation::current->say("  host: deauthenticate, reason %d", reason);
  }
  // Keeps the handler alone and drops the delay and both context pointers. Time here is simulated:
  // run() fires the stored handlers in its idle phase.
  static int register_timeout(unsigned, unsigned, wapi_timeout_handler h, void*, void*) {
    if (Simulation::current) Simulation::current->ticks_.push_back(h);
    return 0;
  }
  // Removes every entry for the handler. The index moves on only when nothing was erased, because
  // erase shifts the next entry into the current place.
  static int cancel_timeout(wapi_timeout_handler h, void*, void*) {
    if (!Simulation::current) return 0;
    auto& t = Simulation::current->ticks_;
    for (size_t i = 0; i < t.size();) {
      if (t[i] == h) {
        t.erase(t.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    return 0;
  }
};

// ---- the simulation ----

Simulation::Simulation(const Options& o) : opt_(o) {
  // Set before any library call, so callbacks find the object from wapi_lib_init on.
  current = this;
  // The AE is given the pre-shared key text in every mode; the cert mode later sets a BK of its
  // own through set_bk.
  ae_ = std::make_unique<quorv::test::TestAe>(kAeMac, kStaMac,
                                              ByteVec(o.psk.begin(), o.psk.end()));
}

Simulation::~Simulation() {
  // Closed here and not in run(), so the early returns of run() are covered as well.
  if (summary_) std::fclose(summary_);
  current = nullptr;
}

void Simulation::say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::putchar('\n');
}

// Numbers, records and prints one frame. Both directions share frame_no_ and the clock, so the
// capture, the frame files and the summary agree on order.
void Simulation::show_frame(const char* dir, const ByteVec& f, bool to_sta) {
  WaiHeader h;
  ByteVec body;
  ++frame_no_;
  // Each frame moves the simulated clock by 10 ms, which gives the capture rising timestamps that
  // do not depend on real time.
  clock_us_ += 10000;
  if (pcap_.is_open()) {
    pcap_.write_wai(to_sta ? kStaMac : kAeMac, to_sta ? kAeMac : kStaMac, f, clock_us_);
  }
  if (!opt_.frames_dir.empty()) {
    char name[64];
    // The second frame, sent by the station with subtype 4, becomes /02-sta-4.bin. A frame too
    // short to hold byte 3 gets subtype 0 in its name.
    std::snprintf(name, sizeof(name), "/%02d-%s-%u.bin", frame_no_, to_sta ? "ae" : "sta",
                  f.size() > 3 ? f[3] : 0u);
    if (std::FILE* out = std::fopen((opt_.frames_dir + name).c_str(), "wb")) {
      std::fwrite(f.data(), 1, f.size(), out);
      std::fclose(out);
    }
  }
  // By now a short frame is already in the capture and the frame directory, but it gets no summary
  // line.
  if (!parse_frame(f, h, body)) {
    say("  %s  (%zu bytes, shorter than a WAI header)", dir, f.size());
    return;
  }
  std::string extra;
  char t[96];
  // An unfragmented frame has both fields zero. Number 0 with the flag set prints "fragment 0
  // (more)"; number 2 without it prints "fragment 2 (last)".
  if (h.frag_sc || h.frag_flag) {
    std::snprintf(t, sizeof(t), "  fragment %u%s", h.frag_sc, h.frag_flag ? " (more)" : " (last)");
    extra += t;
  }
  ByteVec bkid, addid, challenge;
  // The offsets below count from the start of a complete body, so fragments are not decoded. Each
  // branch also checks the body length before indexing.
  const bool whole = !h.frag_sc && !h.frag_flag;
  namespace at = quorv::test::wai_at;
  if (whole && h.stype >= 8 && h.stype <= 10 && body.size() >= at::usk::kFixedLen) {
    std::snprintf(t, sizeof(t), "  flag 0x%02x USKID %u", body[at::usk::kFlag], body[at::usk::kUskid]);
    extra += t;
    bkid = slice(body, at::usk::kBkid, 16);
    addid = slice(body, at::usk::kAddid, 12);
    challenge = slice(body, at::usk::kChallenge, 32);
  } else if (whole && h.stype == 4 && body.size() >= at::cert::kRequestAsueChallenge + 32) {
    std::snprintf(t, sizeof(t), "  flag 0x%02x", body[at::cert::kFlag]);
    extra += t;
    challenge = slice(body, at::cert::kRequestAsueChallenge, 32);  // the ASUE challenge
  } else if (whole && (h.stype == 3 || h.stype == 5) && !body.empty()) {
    std::snprintf(t, sizeof(t), "  flag 0x%02x", body[at::cert::kFlag]);
    extra += t;
    if (h.stype == 5 && body.size() >= at::cert::kResponseAsueChallenge + 32) {
      challenge = slice(body, at::cert::kResponseAsueChallenge, 32);  // echoed ASUE challenge
    }
  } else if (whole && (h.stype == 11 || h.stype == 12) && body.size() >= at::msk::kAddid + 12) {
    std::snprintf(t, sizeof(t), "  flag 0x%02x MSKID %u USKID %u", body[at::msk::kFlag],
                  body[at::msk::kMskid], body[at::msk::kUskid]);
    extra += t;
    addid = slice(body, at::msk::kAddid, 12);
  }
  say("  %s  %-38s (subtype %2u)  seq %3u  %4u bytes%s", dir, subtype_name(h.stype), h.stype,
      h.packets_sc, h.length, extra.c_str());
  if (summary_) {
    // Always eight columns: a missing BKID, ADDID or challenge is written as "-", so the later
    // columns keep their place.
    std::fprintf(summary_, "%d\t%s\t%u\t%u\t%u\t%s\t%s\t%s\n", frame_no_, to_sta ? "ae->sta" : "sta->ae",
                 h.stype, h.packets_sc, h.length, bkid.empty() ? "-" : hex(bkid).c_str(),
                 addid.empty() ? "-" : hex(addid).c_str(),
                 challenge.empty() ? "-" : hex(challenge).c_str());
  }
}

void Simulation::note_state() {
  // A missing s_asue counts as state 0, so the function can be called before and after an
  // association. It prints only when the state has changed.
  const uint32_t s = s_asue ? s_asue->wapi_state : 0;
  if (s != last_state_) {
    say("  station state: %u (%s) -> %u (%s)", last_state_, state_name(last_state_), s, state_name(s));
    last_state_ = s;
  }
}

void Simulation::on_send(const u8* frame, size_t len) {
  // Copied because the frame is used after this callback has returned, when the library's buffer
  // may be gone.
  ByteVec f(frame, frame + len);
  show_frame("STA -> AE ", f, false);
  from_sta_.push_back(std::move(f));
}

void Simulation::on_set_key(int key_idx, const u8* addr, const u8* seq, size_t seq_len,
                            const u8* key, size_t key_len) {
  const ByteVec k(key, key + key_len);
  // The broadcast address marks a multicast key; any other address, or none, is taken as unicast.
  const bool group = addr && std::memcmp(addr, "\xff\xff\xff\xff\xff\xff", 6) == 0;
  bool same;
  if (group) {
    // A multicast key must match in two ways: the key bytes and the starting packet number. A
    // unicast key is compared with the AE's key of the same index.
    same = k == ae_->msk() && ByteVec(seq, seq + seq_len) == ae_->packet_number();
  } else {
    same = k == ae_->unicast_key(key_idx);
  }
  (same ? keys_ok_ : keys_bad_)++;
  // The key itself is never shown: only its index, its length and whether
  // it equals what the AE derived on its own.
  say("  key installed: %s key, index %d, %zu bytes (%s)", group ? "multicast" : "unicast",
      key_idx, key_len, same ? "same as the AE's" : "DIFFERS from the AE's");
}

void Simulation::from_ae(const std::vector<ByteVec>& frames) {
  for (const ByteVec& f : frames) to_sta_.push_back(f);
}

void Simulation::flush_station() {
  std::vector<ByteVec> out;
  // Takes the whole batch at once, leaving from_sta_ empty for frames that arrive later.
  out.swap(from_sta_);
  for (const ByteVec& f : out) {
    // The AE's error list only grows during the run, so the count taken before receive() picks out
    // the errors this frame caused.
    const size_t errs = ae_->errors().size();
    from_ae(ae_->receive(f));
    for (size_t i = errs; i < ae_->errors().size(); ++i) say("  AE: rejected: %s", ae_->errors()[i].c_str());
  }
}

// Passes frames both ways until both queues are empty. A round delivers at most one AE frame and
// then all the station's replies; the limit of 200 rounds ends an exchange that would never
// settle.
void Simulation::exchange() {
  for (int guard = 0; guard < 200 && (!to_sta_.empty() || !from_sta_.empty()); ++guard) {
    if (!to_sta_.empty()) {
      ByteVec f = to_sta_.front();
      to_sta_.pop_front();
      // ae_frames_ counts from 1 over the whole run, so --lose 3 drops the third AE frame and the
      // default 0 matches none. A lost frame is not captured or numbered.
      if (++ae_frames_ == opt_.lose) {
        say("  AE  -> STA  (%s lost on the air)",
            f.size() > 3 ? subtype_name(f[3]) : "frame");
        continue;
      }
      show_frame("AE  -> STA", f, true);
      wapi_set_rx_wai(f.data(), static_cast<int>(f.size()));
      note_state();
    }
    flush_station();
  }
}

void Simulation::record(std::string name, bool ok) {
  say("  -> %s: %s", name.c_str(), ok ? "done" : "FAILED");
  outcomes_.push_back({std::move(name), ok});
}

// Runs the scenario in fixed order: association, USK rekeyings, MSK renewals, idle timer,
// disassociation. A failed step is recorded and the run goes on, so one run reports on all of
// them.
int Simulation::run() {
  const Mode* mode = nullptr;
  for (const Mode& m : modes()) {
    if (opt_.mode == m.name) mode = &m;
  }
  if (!mode) {
    std::fprintf(stderr, "wapi-simulate: unknown mode '%s'\n", opt_.mode.c_str());
    return 2;
  }
  // Output files are opened before the library starts, so these returns have nothing of the
  // library to undo.
  if (!opt_.pcap.empty() && !pcap_.open(opt_.pcap)) {
    std::fprintf(stderr, "wapi-simulate: cannot write %s\n", opt_.pcap.c_str());
    return 2;
  }
  if (!opt_.summary.empty() && !(summary_ = std::fopen(opt_.summary.c_str(), "w"))) {
    std::fprintf(stderr, "wapi-simulate: cannot write %s\n", opt_.summary.c_str());
    return 2;
  }
  if (!opt_.verbose) wapi_set_log_level(5);

  say("wapi-simulate: %s association between libquorv.so (station) and the test AE", mode->name);
  say("  AE      %02x:%02x:%02x:%02x:%02x:%02x", kAeMac[0], kAeMac[1], kAeMac[2], kAeMac[3], kAeMac[4], kAeMac[5]);
  say("  station %02x:%02x:%02x:%02x:%02x:%02x", kStaMac[0], kStaMac[1], kStaMac[2], kStaMac[3], kStaMac[4], kStaMac[5]);

  // The library owns the table from here on and frees it at exit.
  auto* cb = static_cast<wapi_cb*>(std::calloc(1, sizeof(wapi_cb)));
  // calloc zeroed the table, so slots not assigned here stay null.
  cb->host_ctx = this;
  cb->log = &ConsoleHost::log;
  cb->msg = &ConsoleHost::msg;
  cb->set_key = &ConsoleHost::set_key;
  cb->ether_send = &ConsoleHost::ether_send;
  cb->set_state = &ConsoleHost::set_state;
  cb->deauth = &ConsoleHost::deauth;
  cb->register_timeout = &ConsoleHost::register_timeout;
  cb->cancel_timeout = &ConsoleHost::cancel_timeout;
  if (wapi_lib_init(cb) != 0) {
    // After a failed init the table is still owned here and must be freed; after a successful one
    // it must not be.
    std::free(cb);
    std::fprintf(stderr, "wapi-simulate: wapi_lib_init failed\n");
    return 1;
  }
  std::string why;
  // Setup comes after wapi_lib_init because the modes call wapi_set_user. From here on a failure
  // has to go through wapi_lib_exit.
  if (!mode->setup(*this, why)) {
    std::fprintf(stderr, "wapi-simulate: mode %s: %s\n", mode->name, why.c_str());
    wapi_lib_exit();
    return 1;
  }

  say("\n== association");
  const ByteVec& ie = ae_->ae_ie();
  // The length is passed as a u8, so the element must not exceed 255 bytes.
  wapi_set_msg(CONN_ASSOC, kAeMac.data(), kStaMac.data(), ie.data(), static_cast<u8>(ie.size()));
  note_state();
  from_ae(ae_->start());
  exchange();
  // Each exchange is judged on its own: it must end in its state with one
  // key installed per key the AE derived, each the AE's own.
  record("association",
         s_asue && s_asue->wapi_state == WAPISM_FINISH && keys_ok_ == 2 && keys_bad_ == 0);

  for (int i = 1; i <= opt_.rekeys; ++i) {
    say("\n== USK rekeying %d", i);
    // The index and both counters are saved first, as success is judged by what changes. After a
    // clean association keys_ok_ is 2, so the first rekeying must bring it to 3.
    const int uskid = ae_->uskid();
    const int ok_before = keys_ok_;
    const int bad_before = keys_bad_;
    from_ae({ae_->unicast_request(true)});
    exchange();
    // The new USKID must be valid, differ from the old one and match the station's. The end state
    // is WAPISM_USK_DONE, since a rekeying installs one unicast key and no multicast key.
    record("USK rekeying " + std::to_string(i),
           ae_->uskid() >= 0 && ae_->uskid() != uskid && s_asue &&
               s_asue->wapi_state == WAPISM_USK_DONE && s_asue->sa->uskid == ae_->uskid() &&
               keys_ok_ == ok_before + 1 && keys_bad_ == bad_before);
  }
  for (int i = 1; i <= opt_.renewals; ++i) {
    say("\n== MSK renewal %d", i);
    const int ok_before = keys_ok_;
    const int bad_before = keys_bad_;
    from_ae({ae_->multicast_announce()});
    exchange();
    // A renewal must end in WAPISM_FINISH again with exactly one more matching key and no new
    // mismatch.
    record("MSK renewal " + std::to_string(i),
           s_asue && s_asue->wapi_state == WAPISM_FINISH && keys_ok_ == ok_before + 1 &&
               keys_bad_ == bad_before);
  }

  say("\n== idle: the station's one-second timer");
  int ticks = 0;
  // Runs until no handler is left, with a limit of 100 in case one keeps re-registering itself.
  while (!ticks_.empty() && ticks < 100) {
    wapi_timeout_handler h = ticks_.front();
    // Removed before the call, so each registration fires once and a handler that registers again
    // adds a new entry.
    ticks_.erase(ticks_.begin());
    clock_us_ += 1000000;
    ++ticks;
    h(nullptr, nullptr);
    // Frames sent by the timer reach the AE first; exchange() then delivers its answers.
    flush_station();
    exchange();
  }
  say("  %d tick(s), then the timer stopped", ticks);

  say("\n== disassociation");
  wapi_set_msg(CONN_DISASSOC, kAeMac.data(), kStaMac.data(), nullptr, 0);
  // The state is read before wapi_lib_exit, while the library is still up.
  note_state();
  wapi_lib_exit();
  pcap_.close();

  // Needs more than the absence of errors: at least one matching key must have been installed, so
  // a run in which nothing happened does not pass.
  bool ok = ae_->errors().empty() && keys_bad_ == 0 && keys_ok_ > 0;
  for (const Outcome& o : outcomes_) {
    if (!o.ok) {
      say("\n   did not complete: %s", o.name.c_str());
      ok = false;
    }
  }
  say("\n== result: %s (%d frames, %d keys installed, AE found %zu problem(s))",
      ok ? "association completed" : "FAILED", frame_no_, keys_ok_ + keys_bad_, ae_->errors().size());
  if (!opt_.pcap.empty()) say("   capture: %s", opt_.pcap.c_str());
  return ok ? 0 : 1;
}

}  // namespace wapisim
