// SPDX-License-Identifier: BSD-3-Clause
// cert_obj.cc - the certificate object "x509v3", the registry through which
// it is found by index, its ECC handlers, and the builder of WAI identities
// (GB 15629.11 §8.1.4.2: an identity is subject || issuer || serialNumber
// of an X.509 certificate).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "cert/cert_internal.h"
#include "cert/der.h"
#include "cert/quorv_cert.h"
#include "ecc/quorv_ecc.h"

// The records cross the C boundary; keep their member order fixed.
static_assert(offsetof(cert_obj, cert_index) == 0);
static_assert(offsetof(cert_obj, asu_cert_st) == 2 * sizeof(void*));
static_assert(offsetof(cert_obj, cert_bin) == 6 * sizeof(void*));
static_assert(offsetof(cert_obj, get_public_key) == 7 * sizeof(void*));
static_assert(offsetof(cert_obj, verify) == 13 * sizeof(void*));
static_assert(sizeof(cert_obj) == 14 * sizeof(void*));
static_assert(offsetof(zel_eloop_t, cert_index) == sizeof(void*));
static_assert(offsetof(zel_eloop_t, asue_id) == sizeof(void*) + 2);
static_assert(sizeof(cert_field) == 256);
static_assert(offsetof(unpacked_key, prikey) == 6);
static_assert(offsetof(unpacked_key, bitstring) == 6 + 256 + 4 + 256 + 4);

namespace quorv::cert {
namespace {

constexpr int kObjSlots = 4;          // slot 3 is never filled
constexpr int kHighestRegisterable = 2;
constexpr int kX509v3Index = 1;       // certificate and identity type 1
constexpr size_t kPrivKeyLen = 24;
constexpr int kSigLen = 48;

// The message signed and verified to test that two keys belong together.
constexpr uint8_t kKeyTestMessage[10] = {'w', 'a', 'p', 'i', '-', 'c', 'h', 'e', 'c', 'k'};

cert_obj g_x509v3{};
cert_obj* g_cert_objs[kObjSlots] = {};

const char* name_of(const cert_obj* obj) { return obj->name ? obj->name : ""; }

// release_cert_bin - wipes and releases the object's cert_bin record and
// the certificate copy it may still hold.
void release_cert_bin(cert_obj* obj) {
  cert_bin_data* bin = obj->cert_bin;
  if (!bin) return;
  if (bin->data) zel_free_buffer(bin->data, bin->len + 1);
  zel_free_buffer(bin, sizeof(cert_bin_data));
  obj->cert_bin = nullptr;
}

}  // namespace
}  // namespace quorv::cert

using namespace quorv;
using namespace quorv::cert;

extern "C" {

zel_eloop_t zel_eloop = {};

void cert_obj_register(cert_obj* obj) {
  if (!obj) return;
  const int i = obj->cert_index;
  if (i < 0 || i > kHighestRegisterable) {
    zel_wpa_printf(2, "%s: certificate %s has an invalid cert_index %u\n", "cert_obj_register",
                   name_of(obj), static_cast<unsigned>(i));
    return;
  }
  if (g_cert_objs[i] && g_cert_objs[i] != obj) {
    zel_wpa_printf(2, "%s: certificate object %s registered with a different template\n",
                   "cert_obj_register", name_of(obj));
    return;
  }
  // Registering the same object again keeps its record instead of leaking it.
  if (g_cert_objs[i] != obj || !obj->cert_bin) {
    auto* bin = static_cast<cert_bin_data*>(zel_get_buffer(sizeof(cert_bin_data)));
    if (!bin) return;
    obj->cert_bin = bin;
    g_cert_objs[i] = obj;
  }
  zel_eloop.cert_index = static_cast<uint16_t>(i);
}

void cert_obj_unregister(cert_obj* obj) {
  if (!obj) return;
  const int i = obj->cert_index;
  if (i < 0 || i >= kObjSlots) {
    zel_wpa_printf(5, "%s: certificate %s has an invalid cert_index %u\n", "cert_obj_unregister",
                   name_of(obj), static_cast<unsigned>(i));
    return;
  }
  cert_obj* registered = g_cert_objs[i];
  if (registered && registered != obj) {
    zel_wpa_printf(5, "cert_obj address \t%p\n", static_cast<void*>(obj));
    zel_wpa_printf(5, "obj address \t\t%p\n", static_cast<void*>(registered));
    zel_wpa_printf(5, "%s: certificate object %s registered with a different template\n",
                   "cert_obj_unregister", name_of(obj));
    return;
  }
  if (!registered) return;
  release_cert_bin(registered);
  g_cert_objs[i] = nullptr;
}

cert_obj* get_cert_obj(uint16_t index) { return cert::object(index); }

int X509_init(void) {
  cert_obj& o = g_x509v3;
  // Initialised again (while registered, or after an exit that left
  // credentials behind): drop what it holds; a registered object keeps its
  // cert_bin record.
  const bool registered = g_cert_objs[kX509v3Index] == &o;
  x509_free_obj_data(&o);
  o.cert_index = kX509v3Index;
  o.name = "x509v3";
  o.asu_cert_st = nullptr;
  o.asu_pubkey = nullptr;
  o.user_cert_st = nullptr;
  o.private_key = nullptr;
  if (!registered) o.cert_bin = nullptr;
  o.get_public_key = zel_x509_get_pubkey;
  o.get_subject_name = zel_x509_get_subject_name;
  o.get_issuer_name = zel_x509_get_issuer_name;
  o.get_serial_number = zel_x509_get_serial_number;
  o.verify_key = x509_ecc_verify_key;
  o.sign = x509_ecc_sign;
  o.verify = x509_ecc_verify;
  cert_obj_register(&o);
  return 0;
}

void X509_exit(void) { cert_obj_unregister(&g_x509v3); }

int x509_ecc_sign(const u8* priv, int priv_len, const u8* data, int data_len, u8* sig) {
  if (!priv || !data || !sig || data_len < 1) return 0;
  // ecc192_sign reads 24 key bytes: a shorter key buffer is refused.
  if (priv_len < static_cast<int>(kPrivKeyLen)) return 0;
  return ecc192_sign(priv, data, static_cast<uint32_t>(data_len), sig);
}

int x509_ecc_verify(const u8* pub, int pub_len, const u8* data, int data_len, const u8* sig,
                    int sig_len) {
  if (!pub || !data || !sig || pub_len < 1 || data_len < 1 || sig_len < 1) return 0;
  // ecc192_verify reads 49 key bytes: a shorter key buffer is refused.
  if (pub_len < static_cast<int>(kPubKeyLen)) return 0;
  return ecc192_verify(pub, data, static_cast<uint32_t>(data_len), sig, sig_len) > 0 ? 1 : 0;
}

int x509_ecc_verify_key(const u8* pub, int pub_len, const u8* priv, int priv_len) {
  if (pub_len < 1 || priv_len < 1 || !priv || !pub) return 0;
  if (pub_len < static_cast<int>(kPubKeyLen) || priv_len < static_cast<int>(kPrivKeyLen)) return 0;
  uint8_t sig[kSigLen];
  if (ecc192_sign(priv, kKeyTestMessage, sizeof(kKeyTestMessage), sig) != kSigLen) {
    std::puts("ecc192_sign call fail ");
    return 0;
  }
  const int v = ecc192_verify(pub, kKeyTestMessage, sizeof(kKeyTestMessage), sig, kSigLen);
  if (v <= 0) {
    std::puts("ecc192_verify call fail ");
    return 0;
  }
  return v;
}

int zel_wai_fixdata_id_by_ident(const wai_cert* cert, wai_id* id, uint16_t index) {
  if (!cert || !id) return -1;
  return cert::fixdata_id_by_ident(*cert, *id, index);
}

}  // extern "C"

namespace quorv::cert {

cert_obj* object(uint16_t index) {
  if (index > kHighestRegisterable) return nullptr;
  return g_cert_objs[index];
}

namespace {

// write_identity - the identity's data: subject, issuer and serial number
// elements one after the other; 0, or -2 when they do not fit.
int write_identity(Bytes subject, Bytes issuer, Bytes serial, wai_id& id) {
  hexdump(2, "AE ID subject: ", subject);
  hexdump(2, "AE ID: issure", issuer);
  hexdump(2, "AE ID: Number", serial);
  // At most 3 * 255 = 765 bytes: always fits id_data.
  ByteWriter w(MutBytes(id.id_data, sizeof(id.id_data)));
  w.bytes(subject);
  w.bytes(issuer);
  w.bytes(serial);
  if (!w.ok()) return -2;
  id.id_len = static_cast<uint16_t>(w.size());
  return 0;
}

// builtin_identity - what the built-in X.509 handlers give, from one walk
// of the certificate instead of one walk and one buffer per field: a field
// is refused, as there, when the walk does not reach it or when it is
// longer than a cert_field holds.
int builtin_identity(const wai_cert& cert, wai_id& id) {
  Bytes der;
  CertFields f;
  const bool walked = cert_bytes(&cert, der) && cert_walk(der, WalkStop::kSubject, f);
  zel_wpa_printf(2, "WPA: in %s:%d", "zel_wai_fixdata_id_by_ident", __LINE__);
  constexpr size_t kFieldCap = sizeof(cert_field::data);
  if (!walked || f.subject.size() > kFieldCap || f.issuer.size() > kFieldCap ||
      f.serial.size() > kFieldCap) {
    return -2;
  }
  return write_identity(f.subject, f.issuer, f.serial, id);
}

}  // namespace

int fixdata_id_by_ident(const wai_cert& cert_in, wai_id& id_out, uint16_t index) {
  const wai_cert* cert = &cert_in;
  wai_id* id = &id_out;
  id->id_type = index;
  const cert_obj* obj = object(index);
  if (!obj || !obj->get_public_key || !obj->get_subject_name || !obj->get_issuer_name ||
      !obj->get_serial_number || !obj->verify_key || !obj->sign || !obj->verify) {
    return -4;
  }
  zel_wpa_printf(2, "WPA: in %s:%d", "zel_wai_fixdata_id_by_ident", __LINE__);
  if (obj->get_subject_name == zel_x509_get_subject_name &&
      obj->get_issuer_name == zel_x509_get_issuer_name &&
      obj->get_serial_number == zel_x509_get_serial_number) {
    return builtin_identity(*cert, *id);
  }
  cert_field* subject = obj->get_subject_name(cert);
  cert_field* issuer = obj->get_issuer_name(cert);
  cert_field* serial = obj->get_serial_number(cert);
  zel_wpa_printf(2, "WPA: in %s:%d", "zel_wai_fixdata_id_by_ident", __LINE__);

  int result = -2;
  if (subject && issuer && serial) {
    result = write_identity(Bytes(subject->data, subject->len), Bytes(issuer->data, issuer->len),
                            Bytes(serial->data, serial->len), *id);
  }
  zel_free_buffer(subject, sizeof(cert_field));
  zel_free_buffer(issuer, sizeof(cert_field));
  zel_free_buffer(serial, sizeof(cert_field));
  return result;
}

}  // namespace quorv::cert
