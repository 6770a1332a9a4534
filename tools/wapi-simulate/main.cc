// SPDX-License-Identifier: BSD-3-Clause
// main.cc - wapi-simulate: runs a simulated WAPI association between
// libquorv.so and the test AE and prints the exchange step by step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulation.h"
#include "tool_options.h"

namespace {

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: wapi-simulate [--mode MODE] [--psk TEXT] [--pcap FILE] [--summary FILE]\n"
               "                     [--rekeys N] [--renewals N] [--lose N] [--verbose]\n"
               "                     [--asu-cert FILE --user-cert FILE --ae-cert FILE --asu-key FILE]\n"
               "       wapi-simulate --version | --help\n"
               "Runs a simulated association between libquorv.so (the station) and an\n"
               "independent test AE, and prints every message, state change and key\n"
               "installation (keys by index and length only).\n"
               "  --mode MODE     authentication:");
  // The list comes from the mode table, so a newly registered mode appears here without an edit.
  // The psk mode, for example, prints as " psk = pre-shared key (--psk TEXT);".
  for (const wapisim::Mode& m : wapisim::modes()) std::fprintf(out, " %s = %s;", m.name, m.help);
  std::fprintf(out,
               "\n"
               "  --psk TEXT      pre-shared key (default: wapi-demo-passphrase)\n"
               "  --asu-cert FILE, --user-cert FILE, --ae-cert FILE, --asu-key FILE\n"
               "                  cert mode: the ASU certificate, the station's certificate\n"
               "                  and key, the AE's certificate and key, the ASU's key (PEM,\n"
               "                  as tools/wapi-pki writes them); all four or none (none:\n"
               "                  fresh ones from the test PKI)\n"
               "  --pcap FILE     write the WAI frames of both directions (Ethernet, 0x88B4)\n"
               "  --summary FILE  one tab-separated line per frame: number, direction,\n"
               "                  subtype, packets_sc, length, BKID, ADDID, challenge (hex)\n"
               "  --frames DIR    also write each frame to DIR/NN-ae|sta-SUBTYPE.bin\n"
               "  --rekeys N      USK rekeyings after the association, 0 to 1000 (default 1)\n"
               "  --renewals N    MSK renewals after the association, 0 to 1000 (default 1)\n"
               "  --lose N        the N-th frame of the AE is lost on the air (1 = the first;\n"
               "                  0 to 1000, default 0: none)\n"
               "  --verbose       also print the library's own log lines\n"
               "  --version       print the version and exit\n");
}

}  // namespace

// Fills the options from the command line and hands them to one Simulation, whose run() supplies
// the exit status. Nothing is opened and the library is not started until parsing has succeeded.
int main(int argc, char** argv) {
  wapisim::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Ends the process with status 2 when the value is missing, so callers need no check. It
    // advances i, and the loop then goes on after the value.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "wapi-simulate: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      out = argv[++i];
    };
    // Reads the value as text and passes it to number_option with the option's name and the bounds
    // 0 and max. With number(1000) the bounds are 0 and 1000, as the usage text states.
    auto number = [&](int max) {
      std::string v;
      value(v);
      return static_cast<int>(quorv::tools::number_option("wapi-simulate", a, v.c_str(), 0, max));
    };
    // Tested before the other options, so a version request ends the run at once with status 0,
    // whatever options follow it.
    if (quorv::tools::is_version("wapi-simulate", a)) return 0;
    if (a == "--mode") {
      value(o.mode);
    } else if (a == "--psk") {
      value(o.psk);
    } else if (a == "--pcap") {
      value(o.pcap);
    } else if (a == "--summary") {
      value(o.summary);
    } else if (a == "--asu-cert") {
      // The four certificate options only store paths here. Whether all four or none were given is
      // checked by the cert mode's setup, so other modes ignore them.
      value(o.asu_cert_file);
    } else if (a == "--user-cert") {
      value(o.user_cert_file);
    } else if (a == "--ae-cert") {
      value(o.ae_cert_file);
    } else if (a == "--asu-key") {
      value(o.asu_key_file);
    } else if (a == "--frames") {
      value(o.frames_dir);
    } else if (a == "--rekeys") {
      o.rekeys = number(1000);
    } else if (a == "--renewals") {
      o.renewals = number(1000);
    } else if (a == "--lose") {
      o.lose = number(1000);
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      // A wrong option prints the usage text to stderr and returns 2, while --help prints it to
      // stdout and returns 0.
      std::fprintf(stderr, "wapi-simulate: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  // The simulation must stay alive for the whole run, because the library's callbacks reach it
  // through a static pointer that its constructor sets and its destructor clears.
  wapisim::Simulation sim(o);
  // run() gives 0 when every exchange completed, 1 when one failed or the library or mode could
  // not be set up, and 2 for an unknown mode or an output file that cannot be opened.
  return sim.run();
}
