// SPDX-License-Identifier: BSD-3-Clause
// wapi-pki - writes a WAPI test PKI into a directory: a self-signed ASU
// certificate, and user and AE certificates issued by it with their EC
// private keys (PEM, "CERTIFICATE" and "EC PRIVATE KEY"), on the 192-bit
// curve of GB 15629.11. See README.md.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_options.h"
#include "wapi_pki.h"

namespace {

void usage(FILE* f) {
  std::fprintf(f,
               "usage: wapi-pki [options]\n"
               "       wapi-pki --version\n"
               "  -o, --out DIR          output directory (default: .; created if missing)\n"
               "      --org NAME         organization of every subject (default: Quorv Test)\n"
               "      --asu-name CN      common name of the ASU (default: asu)\n"
               "      --user-name CN     common name of the user (default: user)\n"
               "      --ae-name CN       common name of the AE (default: ae)\n"
               "      --extra CN         one more station certificate CN.pem (repeatable)\n"
               "      --not-before T     validity start, YYYYMMDDHHMMSSZ (default 20250101000000Z)\n"
               "      --not-after T      validity end, YYYYMMDDHHMMSSZ (default 20450101000000Z)\n"
               "      --generalized-time write the validity as GeneralizedTime\n"
               "  -h, --help             this text\n"
               "      --version          print the version and exit\n"
               "writes asu.pem, asu-key.pem, user.pem (certificate + key), ae.pem\n"
               "(certificate + key) and CN.pem for each --extra.\n");
}

// Returns true only when every byte was written and fclose succeeded. A failed open is the one
// case that prints a message; a short write or failed close shows only in the return value.
bool write_file(const std::string& path, const std::string& text, bool secret) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "wapi-pki: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  // The mode is narrowed while the file is still empty, so the key text is written only after the
  // chmod call.
  if (secret) chmod(path.c_str(), 0600);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the expression so the file is closed even after a short write. It also
  // flushes the buffer, so a full disk may show up only here.
  return std::fclose(f) == 0 && ok;
}

// valid_time - YYYYMMDDHHMMSSZ with every field in its range; UTCTime
// (two-digit years) covers 1950 to 2049 only.
bool valid_time(const std::string& t, bool generalized) {
  // Fourteen digits and a final Z: in 20250101000000Z the first character that is not a digit is
  // at index 14. This check must stay ahead of the field lookups, as std::stoi throws on text
  // without digits.
  if (t.size() != 15 || t[14] != 'Z' || t.find_first_not_of("0123456789") != 14) return false;
  const auto field = [&](size_t at, size_t len) { return std::stoi(t.substr(at, len)); };
  const int year = field(0, 4);
  // 20500101000000Z passes only with generalized set, because its year is past 2049. A seconds
  // field of 60 is refused in both forms.
  return (generalized || (year >= 1950 && year <= 2049)) && field(4, 2) >= 1 && field(4, 2) <= 12 &&
         field(6, 2) >= 1 && field(6, 2) <= 31 && field(8, 2) <= 23 && field(10, 2) <= 59 &&
         field(12, 2) <= 59;
}

}  // namespace

// Exit status is 2 for a bad command line, 1 when a directory, certificate or file could not be
// made, and 0 otherwise.
int main(int argc, char** argv) {
  std::string out = ".";
  std::string asu_name = "asu", user_name = "user", ae_name = "ae";
  std::vector<std::string> extra;
  // Holds what all the certificates share: organization, validity and time format. Each
  // certificate starts from a copy and sets its own common name.
  wapi_pki::CertOptions base;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // the value as an option. The next argument is taken whatever it looks like, even with a
    // leading dash.
    auto value = [&](std::string& dst) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "wapi-pki: %s needs a value\n", a.c_str());
        return false;
      }
      dst = argv[++i];
      return true;
    };
    std::string v;
    if (quorv::tools::is_version("wapi-pki", a)) return 0;
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "-o" || a == "--out") {
      if (!value(out)) return 2;
    } else if (a == "--org") {
      if (!value(base.organization)) return 2;
    } else if (a == "--asu-name") {
      if (!value(asu_name)) return 2;
    } else if (a == "--user-name") {
      if (!value(user_name)) return 2;
    } else if (a == "--ae-name") {
      if (!value(ae_name)) return 2;
    } else if (a == "--extra") {
      if (!value(v)) return 2;
      // The name becomes both the common name and the file name CN.pem under the output directory,
      // so a slash or a leading dot is refused. The empty test comes first and guards v[0].
      if (v.empty() || v.find('/') != std::string::npos || v[0] == '.') {
        std::fprintf(stderr, "wapi-pki: --extra %s: not a plain file name\n", v.c_str());
        return 2;
      }
      extra.push_back(v);
    } else if (a == "--not-before") {
      if (!value(base.not_before)) return 2;
    } else if (a == "--not-after") {
      if (!value(base.not_after)) return 2;
    } else if (a == "--generalized-time") {
      base.generalized_time = true;
    } else {
      std::fprintf(stderr, "wapi-pki: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  // The times are checked after the whole command line is read, so --generalized-time counts even
  // when it follows --not-before or --not-after. Values left at their defaults go through the same
  // check.
  for (const std::string* t : {&base.not_before, &base.not_after}) {
    if (!valid_time(*t, base.generalized_time)) {
      std::fprintf(stderr,
                   "wapi-pki: time '%s' is not YYYYMMDDHHMMSSZ (month 01-12, day 01-31, hour 00-23, "
                   "minute and second 00-59%s)\n",
                   t->c_str(), base.generalized_time ? "" : "; years 1950 to 2049 without --generalized-time");
      return 2;
    }
  }
  // An existing directory is accepted through EEXIST. mkdir makes only the last path component, so
  // the parent must already exist.
  if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "wapi-pki: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }

  wapi_pki::CertOptions o = base;
  o.common_name = asu_name;
  const auto asu = wapi_pki::make_asu(o);
  if (!asu) {
    std::fprintf(stderr, "wapi-pki: making the ASU certificate failed\n");
    return 1;
  }
  // Stops at the first failed write: without asu.pem no asu-key.pem is written. Only the key file
  // asks for mode 0600.
  bool ok = write_file(out + "/asu.pem", wapi_pki::cert_pem(*asu), false) &&
            write_file(out + "/asu-key.pem", wapi_pki::key_pem(asu->key), true);

  // Pairs of file stem and common name. --user-name changes only the subject, so the file is still
  // user.pem; an --extra name serves as both.
  std::vector<std::pair<std::string, std::string>> stations = {{"user", user_name}, {"ae", ae_name}};
  for (const std::string& e : extra) stations.emplace_back(e, e);
  for (const auto& [file, cn] : stations) {
    o = base;
    o.common_name = cn;
    const auto c = wapi_pki::issue(*asu, o);
    if (!c) {
      std::fprintf(stderr, "wapi-pki: issuing %s failed\n", cn.c_str());
      return 1;
    }
    // Certificate and private key go into one file, hence the secret mode. After one failed write,
    // ok stays false and later files are skipped, though the loop still issues their certificates.
    ok = ok && write_file(out + "/" + file + ".pem",
                          wapi_pki::cert_pem(*c) + wapi_pki::key_pem(c->key), true);
  }
  // The summary line below is printed only if every file was written.
  if (!ok) return 1;
  std::printf("wapi-pki: wrote asu.pem, asu-key.pem");
  for (size_t i = 0; i < stations.size(); ++i) std::printf(", %s.pem", stations[i].first.c_str());
  std::printf(" to %s\n", out.c_str());
  return 0;
}
