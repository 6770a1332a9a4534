// SPDX-License-Identifier: BSD-3-Clause
// simulation.h - the console host, the link to the test AE and the printed
// trace of wapi-simulate.
//
// A mode (--mode NAME) sets the station's credentials and prepares the AE
// for its kind of authentication; modes register themselves with
// register_mode() from their own source file (mode_psk.cc, ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/quorv.h"
#include "pcap_writer.h"
#include "test_ae.h"
#include "wai_offsets.h"

namespace wapisim {

using quorv::test::ByteVec;
using quorv::test::Mac;

struct Options {
  std::string mode = "psk";
  std::string psk = "wapi-demo-passphrase";
  std::string pcap;
  std::string summary;
  std::string frames_dir;  // one file per frame (seed material for fuzzing)
  // --mode cert: the credentials (all four files or none; none: the test
  // PKI makes fresh ones).
  std::string asu_cert_file;   // the ASU certificate (PEM)
  std::string user_cert_file;  // the station's certificate and EC key (PEM)
  std::string ae_cert_file;    // the AE's certificate and EC key (PEM)
  std::string asu_key_file;    // the ASU's EC key (PEM)
  int rekeys = 1;    // USK rekeyings after the association
  int renewals = 1;  // MSK renewals after the association
  int lose = 0;      // this AE frame (1 = the first) never reaches the station
  bool verbose = false;
};

class Simulation;

struct Mode {
  const char* name;
  const char* help;
  // setup - configures the station (wapi_set_user) and the AE; returns
  // false with a reason when the mode cannot run.
  std::function<bool(Simulation&, std::string& why)> setup;
};
void register_mode(Mode m);
const std::vector<Mode>& modes();

// Subtype names of GB 15629.11.
using quorv::test::wai_at::subtype_name;
const char* state_name(uint32_t state);

class Simulation {
 public:
  explicit Simulation(const Options& o);
  ~Simulation();

  // run - the whole scenario; returns the process exit code.
  int run();

  const Options& options() const { return opt_; }
  quorv::test::TestAe& ae() { return *ae_; }
  static constexpr Mac kAeMac = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};   // the AE (access point)
  static constexpr Mac kStaMac = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};  // the station

  // from_ae - queues AE frames for the station.
  void from_ae(const std::vector<ByteVec>& frames);
  // exchange - delivers queued AE frames and lets the AE answer until both
  // sides are quiet.
  void exchange();
  void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  friend struct ConsoleHost;
  void show_frame(const char* dir, const ByteVec& f, bool to_sta);
  void note_state();
  void flush_station();

  Options opt_;
  std::unique_ptr<quorv::test::TestAe> ae_;
  quorv::test::PcapWriter pcap_;
  std::FILE* summary_ = nullptr;
  std::deque<ByteVec> to_sta_;
  std::vector<ByteVec> from_sta_;
  uint64_t clock_us_ = 1766419200000000ull;  // simulated clock for the capture
  int frame_no_ = 0;
  uint32_t last_state_ = 0;
  int keys_ok_ = 0;
  int keys_bad_ = 0;
  int ae_frames_ = 0;  // AE frames put on the air
  // One line of the verdict per exchange run: its name and whether it
  // ended as it must.
  struct Outcome {
    std::string name;
    bool ok;
  };
  std::vector<Outcome> outcomes_;
  void record(std::string name, bool ok);

 public:
  // Console host state (the callbacks are static; one simulation at a time).
  std::vector<wapi_timeout_handler> ticks_;
  static Simulation* current;
  void on_set_key(int key_idx, const u8* addr, const u8* seq, size_t seq_len, const u8* key,
                  size_t key_len);
  void on_send(const u8* frame, size_t len);
};

}  // namespace wapisim
