// SPDX-License-Identifier: BSD-3-Clause
// wapi-certcheck - checks an ASU certificate and a user certificate with
// its EC private key the way a station host loads them into libquorv.so
// (wapi_lib_init, then wapi_set_user in certificate mode), and explains in
// plain words which check failed. It then shows what the library read from
// the certificates through its exported extractors.
//
//   wapi-certcheck [-v] ASU.pem USER.pem
//
// Exit status: 0 the credentials load, 1 they do not, 2 usage or file error.
#include <openssl/x509.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cert/quorv_cert.h"
#include "host/quorv.h"
#include "tool_options.h"

namespace {

struct Line {
  int level;
  std::string text;
};
std::vector<Line> g_log;

void console_log(int level, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  g_log.push_back({level, buf});
}

bool logged(const char* part) {
  for (const Line& l : g_log) {
    if (l.text.find(part) != std::string::npos) return true;
  }
  return false;
}

// What each failure line of the library means for the person holding the
// files. The first match in this order wins.
struct Explanation {
  const char* line;
  const char* text;
};
const Explanation kExplanations[] = {
    {"[WAPI-DEBUG]get prikey error.",
     "The user file holds no EC private key block: no \"-----BEGIN EC PRIVATE KEY-----\" line "
     "before an \"-----END EC PRIVATE KEY-----\" line (or the END line comes first)."},
    {"[WAPI-DEBUG]Base64 decode prikey error",
     "The private key block is not usable Base64: its body is not a multiple of 4 characters, "
     "or it decodes to fewer bytes than its DER header announces."},
    {"[WAPI-DEBUG]malloc prikey fail", "The library ran out of memory while storing the private key."},
    {"[WAPI-DEBUG]get user cert error.",
     "The user file holds no certificate block: no \"-----BEGIN CERTIFICATE-----\" line before "
     "an \"-----END CERTIFICATE-----\" line (or the END line comes first)."},
    {"[WAPI-DEBUG]Base64 decode user cert error",
     "The user certificate block is not usable Base64: its body is not a multiple of 4 "
     "characters, or it decodes to fewer bytes than its DER header announces."},
    {"[WAPI-DEBUG]malloc user cert error.",
     "The library ran out of memory while storing the user certificate."},
    {"[WAPI-DEBUG]get asu cert error.",
     "The ASU file holds no certificate block: no \"-----BEGIN CERTIFICATE-----\" line before "
     "an \"-----END CERTIFICATE-----\" line (or the END line comes first)."},
    {"[WAPI-DEBUG]Base64 decode asu cert error",
     "The ASU certificate block is not usable Base64: its body is not a multiple of 4 "
     "characters, or it decodes to fewer bytes than its DER header announces."},
    {"[WAPI-DEBUG]malloc asu cert error.",
     "The library ran out of memory while storing the ASU certificate."},
    {"[WAPI-DEBUG]get asu public key fial.",
     "The public key of the ASU certificate could not be read: the certificate is not an X.509 v3 "
     "certificate of the WAPI profile, or its key is not an uncompressed point (a 50-byte BIT "
     "STRING starting 00 04)."},
    {"[WAPI-DEBUG]verify_key the public_private_key fail.",
     "The private key and the public key stored with it in the key block do not belong "
     "together: a test signature made with the private key does not verify under that public "
     "key. The key block is damaged or was assembled from two different keys."},
    {"[WAPI-DEBUG]user cert public key does not match the private key.",
     "The private key does not belong to the user certificate: the certificate names another "
     "public key (or its public key could not be read). Put the key that was certified next to "
     "the certificate."},
    {"X509_verify(asu_cert) failure",
     "The ASU certificate is not self-signed: its signature does not verify under its own public "
     "key. Use the ASU's own (root) certificate."},
    {"X509_verify(user_cert) failure",
     "The user certificate was not issued by this ASU: its signature does not verify under the "
     "ASU's public key. Use the ASU certificate that issued it (or a user certificate of this "
     "ASU)."},
    {"no station identity in the user certificate",
     "The station's identity could not be built: the subject, issuer or serial number of the "
     "user certificate could not be read (a name or serial number longer than 255 bytes)."},
};

// explain - the reason for a failed load, from the library's log.
const char* explain() {
  for (const Explanation& e : kExplanations) {
    if (logged(e.line)) return e.text;
  }
  // Two failures have no line of their own; where the load stopped tells.
  if (!logged("[WAPI-DEBUG]user cert infor(user_cert)")) {
    return "The private key block decodes, but is too short for the parts of an EC private key "
           "(version, key, curve parameters, public key).";
  }
  if (logged("[WAPI-DEBUG]get_x509_cert private:")) {
    return "The signature of a certificate could not be read: it is not a SEQUENCE of two "
           "INTEGERs of at most 24 bytes each (25 with a leading zero).";
  }
  return "The library refused the credentials without saying why (run with -v to see its log).";
}

bool read_file(const char* path, std::string& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "wapi-certcheck: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

std::string hex(const u8* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02X", p[i]);
    s += b;
  }
  return s;
}

// name_text - a Name element as "C=CN, O=..., CN=..." (OpenSSL renders it).
std::string name_text(const cert_field* f) {
  const unsigned char* p = f->data;
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, f->len);
  if (!name) return "(not a readable Name) " + hex(f->data, f->len);
  char buf[512];
  X509_NAME_oneline(name, buf, sizeof(buf));
  X509_NAME_free(name);
  return buf;
}

void show(const char* title, const wai_cert* c) {
  std::printf("%s:\n", title);
  if (!c) {
    std::printf("  (not loaded)\n");
    return;
  }
  std::printf("  DER size:      %u bytes\n", c->len);
  if (cert_field* f = zel_x509_get_subject_name(c)) {
    std::printf("  subject:       %s\n", name_text(f).c_str());
    zel_free_buffer(f, sizeof(*f));
  } else {
    std::printf("  subject:       (not readable)\n");
  }
  if (cert_field* f = zel_x509_get_issuer_name(c)) {
    std::printf("  issuer:        %s\n", name_text(f).c_str());
    zel_free_buffer(f, sizeof(*f));
  } else {
    std::printf("  issuer:        (not readable)\n");
  }
  if (cert_field* f = zel_x509_get_serial_number(c)) {
    // The element is 02, its length octets, then the value.
    const size_t skip = f->len > 2 && f->data[1] < 0x80 ? 2 : f->len > 3 ? 3 : 0;
    std::printf("  serial number: %s\n", hex(f->data + skip, f->len - skip).c_str());
    zel_free_buffer(f, sizeof(*f));
  } else {
    std::printf("  serial number: (not readable)\n");
  }
  if (x509_pubkey* k = zel_x509_get_pubkey(c)) {
    std::printf("  public key:    %s\n", hex(k->data, k->len).c_str());
    zel_free_buffer(k, sizeof(*k));
  } else {
    std::printf("  public key:    (not readable)\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && quorv::tools::is_version("wapi-certcheck", argv[i])) return 0;
    if (options && !std::strcmp(argv[i], "--")) {
      options = false;  // what follows are file names, even if they start with '-'
    } else if (options && !std::strcmp(argv[i], "-v")) {
      verbose = true;
    } else if (options && (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help"))) {
      std::printf("usage: wapi-certcheck [-v] [--] ASU.pem USER.pem\n"
                  "       wapi-certcheck --version\n"
                  "  ASU.pem   the ASU certificate (PEM \"CERTIFICATE\")\n"
                  "  USER.pem  the user certificate and its EC private key (PEM\n"
                  "            \"CERTIFICATE\" and \"EC PRIVATE KEY\", in either order)\n"
                  "  -v        also print the library's log\n"
                  "  --version print the version and exit\n");
      return 0;
    } else if (options && argv[i][0] == '-' && argv[i][1] != 0) {
      std::fprintf(stderr, "wapi-certcheck: unknown option %s (a file name that starts with '-' "
                           "goes after --)\n", argv[i]);
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: wapi-certcheck [-v] [--] ASU.pem USER.pem\n");
    return 2;
  }
  std::string asu, user;
  if (!read_file(files[0], asu) || !read_file(files[1], user)) return 2;

  auto* param = static_cast<wapi_user_param*>(std::calloc(1, sizeof(wapi_user_param)));
  auto* cb = static_cast<wapi_cb*>(std::calloc(1, sizeof(wapi_cb)));
  if (!param || !cb) return 2;
  param->auth_type = AUTH_TYPE_WAPI_CERT;
  bool fits = true;
  struct Field {
    const std::string* text;
    char* field;
    const char* path;
  };
  for (const Field& f : {Field{&asu, param->para.asu_cert, files[0]},
                         Field{&user, param->para.user_cert, files[1]}}) {
    // The host hands each text over in a field of 2048 bytes.
    if (f.text->size() > WAPI_CERT_FIELD_LEN) {
      std::printf("warning: %s has %zu bytes; a host passes only its first %d to the library\n",
                  f.path, f.text->size(), WAPI_CERT_FIELD_LEN);
      fits = false;
    }
    std::memcpy(f.field, f.text->data(), std::min<size_t>(f.text->size(), WAPI_CERT_FIELD_LEN));
  }

  cb->log = console_log;
  wapi_set_log_level(2);  // the load explains itself at level 2
  if (wapi_lib_init(cb) != 0) {
    std::fprintf(stderr, "wapi-certcheck: wapi_lib_init failed\n");
    std::free(cb);
    std::free(param);
    return 2;
  }
  const int r = wapi_set_user(param);
  std::memset(param, 0, sizeof(*param));  // the key text
  std::free(param);

  if (verbose) {
    std::printf("---- library log ----\n");
    for (const Line& l : g_log) {
      // Dump rows carry the raw bytes; show them printable.
      std::string t = l.text;
      for (char& ch : t) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if ((u < 0x20 && ch != '\n') || u >= 0x7F) ch = '.';
      }
      if (t.empty() || t.back() != '\n') t += '\n';
      std::printf("[%d] %s", l.level, t.c_str());
    }
    std::printf("---------------------\n");
  }
  const bool loaded = r == 0 && zel_eloop.cert_loaded == 1;
  if (loaded) {
    std::printf("OK: the credentials load. The private key belongs to the user certificate, the "
                "ASU certificate is self-signed and the user certificate was issued by that ASU.\n");
    std::printf("    (Validity dates, names and extensions are not checked by the library.)\n");
  } else {
    std::printf("FAILED: the library refuses these credentials.\n  %s\n", explain());
    if (!fits) std::printf("  (A file was longer than its 2048-byte field; see the warning above.)\n");
  }

  const cert_obj* obj = get_cert_obj(zel_eloop.cert_index);
  std::printf("\nWhat the library read:\n");
  show("ASU certificate", obj ? obj->asu_cert_st : nullptr);
  show("User certificate", obj ? obj->user_cert_st : nullptr);
  if (loaded) {
    std::printf("Station identity: %u bytes (subject, issuer, serial number)\n", zel_eloop.asue_id.id_len);
  }
  wapi_lib_exit();
  return loaded ? 0 : 1;
}
