// SPDX-License-Identifier: BSD-3-Clause
// mode_cert.cc - --mode cert: certificate authentication. The AE opens
// with an authentication activation; the test ASU (OpenSSL) verifies the
// station's signed access authentication request, answers with the access
// authentication response signed by the ASU and the AE, and hands the BK
// from its own ECDH to the test AE, which goes on with the unicast and
// multicast exchanges.
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pki_creds.h"
#include "simulation.h"
#include "test_asu.h"
#include "wapi_pki.h"

namespace wapisim {
namespace {

using quorv::test::AccessRequest;
using quorv::test::AsuCredentials;
using quorv::test::TestAe;
using quorv::test::TestAsu;
using quorv::test::WaiHeader;
using quorv::test::ec_private_scalar;
using quorv::test::pem_block;

using CertSetup = quorv::test::PkiCreds;

// Fills s with a new ASU, station and AE set. On failure s is left as it was and why holds the
// text that run() prints.
bool generate(CertSetup& s, std::string& why) {
  auto c = quorv::test::make_pki_creds("demo asu", "demo station", "demo access point");
  if (!c) {
    why = "the test PKI could not make the certificates";
    return false;
  }
  s = std::move(*c);
  return true;
}

// Reads in binary mode, so the bytes arrive unchanged, and replaces whatever out held. A file that
// cannot be opened leaves out untouched and sets why.
bool read_file(const std::string& path, std::string& out, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    why = "cannot read " + path;
    return false;
  }
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

// load_cert_files - the credentials given with --asu-cert, --user-cert,
// --ae-cert and --asu-key (all four or none; none leaves asu_pem empty).
bool load_cert_files(const Options& o, CertSetup& s, std::string& why) {
  // Each non-empty path adds 1, so given runs from 0 to 4 and only the two ends are accepted.
  const int given = !o.asu_cert_file.empty() + !o.user_cert_file.empty() + !o.ae_cert_file.empty() +
                    !o.asu_key_file.empty();
  // Success with s untouched: the empty asu_pem is what tells setup_cert to generate credentials.
  if (given == 0) return true;
  if (given != 4) {
    why = "give all of --asu-cert, --user-cert, --ae-cert and --asu-key, or none";
    return false;
  }
  std::string ae_text, key_text;
  // The ASU and station texts stay in s because they go to the library whole as PEM. The AE and
  // ASU key texts are needed only here, to extract the blocks below.
  if (!read_file(o.asu_cert_file, s.asu_pem, why) || !read_file(o.user_cert_file, s.user_pem, why) ||
      !read_file(o.ae_cert_file, ae_text, why) || !read_file(o.asu_key_file, key_text, why)) {
    return false;
  }
  ByteVec key;
  // Each step runs only if the one before succeeded, so why names the first file that is unusable.
  // The AE file must hold both a certificate and a key, and key is reused as scratch space for the
  // two private keys.
  if (!pem_block(s.asu_pem, "CERTIFICATE", s.asu.asu_cert)) {
    why = o.asu_cert_file + ": no CERTIFICATE block";
  } else if (!pem_block(s.user_pem, "CERTIFICATE", s.asu.user_cert)) {
    why = o.user_cert_file + ": no CERTIFICATE block";
  } else if (!pem_block(ae_text, "CERTIFICATE", s.asu.ae_cert)) {
    why = o.ae_cert_file + ": no CERTIFICATE block";
  } else if (!pem_block(ae_text, "EC PRIVATE KEY", key) || !ec_private_scalar(key, s.asu.ae_priv)) {
    why = o.ae_cert_file + ": no usable EC PRIVATE KEY block";
  } else if (!pem_block(key_text, "EC PRIVATE KEY", key) || !ec_private_scalar(key, s.asu.asu_priv)) {
    why = o.asu_key_file + ": no usable EC PRIVATE KEY block";
  } else {
    return true;
  }
  return false;
}

// Held at namespace scope because the AE's handlers use it during the exchange, long after
// setup_cert has returned.
std::unique_ptr<TestAsu> g_asu;

// Order matters here: credentials are loaded or generated, checked, given to the library, and only
// then are the ASU and the AE's handlers set up. Any failure returns false with the reason in why.
bool setup_cert(Simulation& sim, std::string& why) {
  CertSetup s;
  if (!load_cert_files(sim.options(), s, why)) return false;
  if (s.asu_pem.empty()) {
    if (!generate(s, why)) return false;
    sim.say("  credentials: ASU, station and AE certificates from the test PKI (keys not shown)");
  } else {
    sim.say("  credentials: certificates and keys from the given files (keys not shown)");
  }
  // Compares the public key in the certificate with the one computed from the private scalar. A
  // mixed-up pair is refused here, before the library is given anything.
  if (quorv::test::cert_public_key(s.asu.ae_cert) != quorv::test::wapi_public_key(s.asu.ae_priv)) {
    why = "the AE's private key does not belong to its certificate";
    return false;
  }
  wapi_user_param p;
  std::memset(&p, 0, sizeof p);
  p.auth_type = AUTH_TYPE_WAPI_CERT;
  // The >= leaves room for a terminating zero, which the memset above supplies. With a 2048-byte
  // field, a text of 2047 bytes fits and one of 2048 does not.
  if (s.asu_pem.size() >= sizeof p.para.asu_cert || s.user_pem.size() >= sizeof p.para.user_cert) {
    why = "a PEM text does not fit its 2048-byte field";
    return false;
  }
  std::memcpy(p.para.asu_cert, s.asu_pem.data(), s.asu_pem.size());
  std::memcpy(p.para.user_cert, s.user_pem.data(), s.user_pem.size());
  if (wapi_set_user(&p) != 0) {
    why = "wapi_set_user refused the certificates";
    return false;
  }
  g_asu = std::make_unique<TestAsu>(s.asu);
  sim.say("  station certificate %zu bytes, AE certificate %zu bytes, ASU certificate %zu bytes",
          s.asu.user_cert.size(), s.asu.ae_cert.size(), s.asu.asu_cert.size());

  TestAe& ae = sim.ae();
  ae.set_ae_ie(quorv::test::expected_asue_ie(false));
  ae.set_expected_sta_ie(quorv::test::expected_asue_ie(false));
  // The AE's opening is one frame of subtype 3, the authentication activation, with its body made
  // by the ASU.
  ae.set_opening([](TestAe& a) {
    return std::vector<ByteVec>{a.build(3, g_asu->activation_body(0))};
  });
  // Answers the station's access authentication request. Capturing sim by reference works because
  // the AE that holds this handler belongs to that simulation.
  ae.on_subtype(4, [&sim](TestAe& a, const WaiHeader& h, const ByteVec& body) {
    AccessRequest req;
    std::string err;
    // The handler receives header and body apart, so the frame is rebuilt with its own sequence
    // number for the ASU to parse.
    if (!g_asu->parse_request(quorv::test::make_frame(4, h.packets_sc, body), req, &err)) {
      sim.say("  ASU: request refused: %s", err.c_str());
      // No frames means no answer: the association cannot reach its final state and run() records
      // it as failed.
      return std::vector<ByteVec>{};
    }
    sim.say("  ASU: request signature verified under the station's certificate key;"
            " both certificates valid");
    ByteVec rsp = g_asu->response_body(req, {});
    // The AE gets its BK before the unicast request below is built, since that exchange rests on
    // the BK.
    a.set_bk(g_asu->bk());
    g_asu->accept();
    sim.say("  AE: BK of %zu bytes from its own ECDH (not shown), BKID %s", a.bk().size(),
            quorv::test::hex(a.bkid()).c_str());
    // Braced initializers are evaluated left to right, so the response is built and queued ahead
    // of the unicast request.
    return std::vector<ByteVec>{a.build(5, rsp), a.unicast_request(false)};
  });
  return true;
}

// The initializer runs at program start, so the mode is in the table before the command line is
// parsed or the usage text printed.
const bool registered = [] {
  register_mode({"cert", "certificates (fresh from the test PKI, or the four files below)",
                 setup_cert});
  return true;
}();

}  // namespace
}  // namespace wapisim
