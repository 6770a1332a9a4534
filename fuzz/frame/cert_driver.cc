// SPDX-License-Identifier: BSD-3-Clause
// cert_driver.cc - the certificate side of the frame fuzz target.
#include "cert_driver.h"

#include <cstring>

#include "cert/quorv_cert.h"
#include "ecc/quorv_ecc.h"
#include "host/quorv.h"
#include "tests/support/wai_offsets.h"

namespace fuzzcert {
namespace {

namespace at = quorv::test::wai_at;

// Test credentials written by tools/wapi-pki (--asu-name "fuzz asu"
// --user-name "fuzz station" --ae-name "fuzz ae"). Test keys only.
const char kAsuPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBajCCARWgAwIBAgIIe2WFXNqyK38wFQYIKoEc12MBAQEGCSqBHNdjAQECATA1\n"
    "MQswCQYDVQQGEwJDTjETMBEGA1UECgwKUXVvcnYgVGVzdDERMA8GA1UEAwwIZnV6\n"
    "eiBhc3UwHhcNMjUwMTAxMDAwMDAwWhcNNDUwMTAxMDAwMDAwWjA1MQswCQYDVQQG\n"
    "EwJDTjETMBEGA1UECgwKUXVvcnYgVGVzdDERMA8GA1UEAwwIZnV6eiBhc3UwSjAU\n"
    "BgcqhkjOPQIBBgkqgRzXYwEBAgEDMgAEmv+04e83UQVW6XV2H2q/BSZ1BIqaotSS\n"
    "qTx/UnwRmcQwjJ0/rbzpyWIWoZNAJeWtoxMwETAPBgNVHRMBAf8EBTADAQH/MBUG\n"
    "CCqBHNdjAQEBBgkqgRzXYwEBAgEDOAAwNQIZAKlrhXuO4vPanMrnHY2JSgpodcUD\n"
    "mQETkwIYIylO+DWQpQg66hJkbkFD1VMGnxQZtsRG\n"
    "-----END CERTIFICATE-----\n";

const char kUserPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBWTCCAQSgAwIBAgIIAcCdoUQIaNEwFQYIKoEc12MBAQEGCSqBHNdjAQECATA1\n"
    "MQswCQYDVQQGEwJDTjETMBEGA1UECgwKUXVvcnYgVGVzdDERMA8GA1UEAwwIZnV6\n"
    "eiBhc3UwHhcNMjUwMTAxMDAwMDAwWhcNNDUwMTAxMDAwMDAwWjA5MQswCQYDVQQG\n"
    "EwJDTjETMBEGA1UECgwKUXVvcnYgVGVzdDEVMBMGA1UEAwwMZnV6eiBzdGF0aW9u\n"
    "MEowFAYHKoZIzj0CAQYJKoEc12MBAQIBAzIABA9GmdTKbcyUkRJ5miEVkk8rPy2a\n"
    "k23UFCx97LPgVrOjoe/0ztnpRgKh+rZomtfH1zAVBggqgRzXYwEBAQYJKoEc12MB\n"
    "AQIBAzgAMDUCGQCfqIv+MZko6ljrIb6OucaLo1tJQUNHHAECGFkJulj34rAPkrbc\n"
    "w6yNolFqJcI+9/QyKQ==\n"
    "-----END CERTIFICATE-----\n"
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MGACAQEEGHzb6LKJP4Z0R8WqE4LlsXVPdr4LDbdW06ALBgkqgRzXYwEBAgGhNAMy\n"
    "AAQPRpnUym3MlJESeZohFZJPKz8tmpNt1BQsfeyz4Fazo6Hv9M7Z6UYCofq2aJrX\n"
    "x9c=\n"
    "-----END EC PRIVATE KEY-----\n";

const uint8_t kAeCertDer[342] = {
    0x30, 0x82, 0x01, 0x52, 0x30, 0x81, 0xff, 0xa0, 0x03, 0x02, 0x01, 0x02, 0x02, 0x08, 0x55, 0x5b,
    0xe1, 0x95, 0x98, 0x05, 0x24, 0xf3, 0x30, 0x15, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xd7, 0x63, 0x01,
    0x01, 0x01, 0x06, 0x09, 0x2a, 0x81, 0x1c, 0xd7, 0x63, 0x01, 0x01, 0x02, 0x01, 0x30, 0x35, 0x31,
    0x0b, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 0x43, 0x4e, 0x31, 0x13, 0x30, 0x11,
    0x06, 0x03, 0x55, 0x04, 0x0a, 0x0c, 0x0a, 0x51, 0x75, 0x6f, 0x72, 0x76, 0x20, 0x54, 0x65, 0x73,
    0x74, 0x31, 0x11, 0x30, 0x0f, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0c, 0x08, 0x66, 0x75, 0x7a, 0x7a,
    0x20, 0x61, 0x73, 0x75, 0x30, 0x1e, 0x17, 0x0d, 0x32, 0x35, 0x30, 0x31, 0x30, 0x31, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x5a, 0x17, 0x0d, 0x34, 0x35, 0x30, 0x31, 0x30, 0x31, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x5a, 0x30, 0x34, 0x31, 0x0b, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13,
    0x02, 0x43, 0x4e, 0x31, 0x13, 0x30, 0x11, 0x06, 0x03, 0x55, 0x04, 0x0a, 0x0c, 0x0a, 0x51, 0x75,
    0x6f, 0x72, 0x76, 0x20, 0x54, 0x65, 0x73, 0x74, 0x31, 0x10, 0x30, 0x0e, 0x06, 0x03, 0x55, 0x04,
    0x03, 0x0c, 0x07, 0x66, 0x75, 0x7a, 0x7a, 0x20, 0x61, 0x65, 0x30, 0x4a, 0x30, 0x14, 0x06, 0x07,
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x09, 0x2a, 0x81, 0x1c, 0xd7, 0x63, 0x01, 0x01,
    0x02, 0x01, 0x03, 0x32, 0x00, 0x04, 0x65, 0xc7, 0xcc, 0x6f, 0x8d, 0x59, 0x27, 0xee, 0x38, 0x2c,
    0xa2, 0x6b, 0xc4, 0x7e, 0xd1, 0xc2, 0x8a, 0xf8, 0xa9, 0x3a, 0xa9, 0xad, 0xa2, 0x36, 0x62, 0xfb,
    0x26, 0xaf, 0x8b, 0x5b, 0x3e, 0xe3, 0xc6, 0x95, 0xd0, 0x3b, 0xb2, 0xfd, 0x6f, 0x22, 0x94, 0x79,
    0xac, 0xcf, 0x87, 0x0b, 0x1f, 0xcf, 0x30, 0x15, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xd7, 0x63, 0x01,
    0x01, 0x01, 0x06, 0x09, 0x2a, 0x81, 0x1c, 0xd7, 0x63, 0x01, 0x01, 0x02, 0x01, 0x03, 0x37, 0x00,
    0x30, 0x34, 0x02, 0x18, 0x57, 0x34, 0x7c, 0x5f, 0x67, 0x7c, 0x02, 0xe2, 0x1a, 0xd2, 0xe3, 0xcc,
    0xf9, 0xdb, 0xa0, 0x68, 0x6e, 0x82, 0x01, 0x30, 0x46, 0xd8, 0x69, 0x10, 0x02, 0x18, 0x63, 0x62,
    0x24, 0x72, 0x8d, 0x73, 0x44, 0x47, 0x37, 0x97, 0x9e, 0x57, 0x4d, 0xf9, 0x78, 0xd7, 0xfc, 0xda,
    0x51, 0x7f, 0x65, 0xf5, 0x7b, 0x73,
};

const uint8_t kAePriv[24] = {
    0x4b, 0xad, 0x66, 0x02, 0x7a, 0x4b, 0x86, 0xc0, 0x27, 0xdd, 0x40, 0xa0, 0xa1, 0x01, 0x91, 0x08,
    0x54, 0x15, 0xba, 0x94, 0x4b, 0x42, 0x64, 0x28,
};

const uint8_t kAsuPriv[24] = {
    0x1f, 0x0a, 0x93, 0x1f, 0x64, 0xaa, 0xa0, 0x9e, 0xe7, 0x64, 0xbf, 0x39, 0xa6, 0x69, 0x31, 0xc9,
    0xfe, 0x8f, 0xb0, 0xdb, 0x31, 0x36, 0x2f, 0x2c,
};


const uint8_t kCurveOid[11] = {0x06, 0x09, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
const uint8_t kSignAlg[18] = {0x00, 0x10, 0x01, 0x01, 0x01, 0x00, 0x0B, 0x06, 0x09,
                              0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
const uint8_t kNae[32] = {0xae, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                          0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                          0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

void u16(Bytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put(Bytes& b, const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }

Bytes frame(uint8_t stype, uint16_t seq, const Bytes& body) {
  Bytes f;
  u16(f, 1);
  f.push_back(1);
  f.push_back(stype);
  u16(f, 0);
  u16(f, 12 + body.size());
  u16(f, seq);
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

void sign_into(const uint8_t* priv, const uint8_t* msg, size_t len, uint8_t* sig) {
  (void)ecc192_sign(priv, msg, static_cast<uint32_t>(len), sig);
}

size_t get16(const Bytes& b, size_t at) { return (size_t{b[at]} << 8) | b[at + 1]; }

Bytes signature_attr(const uint8_t sig[48]) {
  Bytes a = {1};
  u16(a, 4 + sizeof kSignAlg + 2 + 48);
  u16(a, 1);  // signer identity: type 1, empty (not examined)
  u16(a, 0);
  put(a, kSignAlg, sizeof kSignAlg);
  u16(a, 48);
  put(a, sig, 48);
  return a;
}

}  // namespace

Bytes ae_certificate() { return Bytes(kAeCertDer, kAeCertDer + sizeof kAeCertDer); }

void sign_as_asu(const uint8_t* msg, size_t len, uint8_t sig[48]) { sign_into(kAsuPriv, msg, len, sig); }

void sign_as_ae(const uint8_t* msg, size_t len, uint8_t sig[48]) { sign_into(kAePriv, msg, len, sig); }

bool use_credentials() {
  wapi_user_param p;
  std::memset(&p, 0, sizeof p);
  p.auth_type = AUTH_TYPE_WAPI_CERT;
  std::memcpy(p.para.asu_cert, kAsuPem, sizeof kAsuPem - 1);
  std::memcpy(p.para.user_cert, kUserPem, sizeof kUserPem - 1);
  return wapi_set_user(&p) == 0;
}

Bytes CertAe::activation(uint16_t seq, uint8_t flag) {
  Bytes b = {flag};
  put(b, auth_id_, sizeof auth_id_);
  u16(b, 1);  // ASU identity: type 1, empty
  u16(b, 0);
  u16(b, 1);
  u16(b, sizeof kAeCertDer);
  put(b, kAeCertDer, sizeof kAeCertDer);
  b.push_back(1);
  u16(b, sizeof kCurveOid);
  put(b, kCurveOid, sizeof kCurveOid);
  return frame(3, seq, b);
}

bool CertAe::response(uint16_t seq, const Bytes& request, Bytes& out) {
  // The request: header, flag, identifier, Nasue (32), key length, key (49).
  if (request.size() < at::kBody + at::cert::kRequestAsueKey + 49 || !s_asue) return false;
  if (temp_pub_[0] != 0x04) (void)ecc192_genkey(temp_priv_, temp_pub_);
  const uint8_t* nasue = request.data() + at::kBody + at::cert::kRequestAsueChallenge;
  const uint8_t* asue_key = request.data() + at::kBody + at::cert::kRequestAsueKey;
  Bytes b = {0x08};
  put(b, nasue, 32);
  put(b, kNae, 32);
  b.push_back(0);
  b.push_back(49);
  put(b, asue_key, 49);
  b.push_back(49);
  put(b, temp_pub_, 49);
  const wai_id& ae = s_asue->ae_id;
  const wai_id& sta = zel_eloop.asue_id;
  u16(b, ae.id_type);
  u16(b, ae.id_len);
  put(b, ae.id_data, ae.id_len < sizeof ae.id_data ? ae.id_len : sizeof ae.id_data);
  u16(b, sta.id_type);
  u16(b, sta.id_len);
  put(b, sta.id_data, sta.id_len < sizeof sta.id_data ? sta.id_len : sizeof sta.id_data);
  Bytes res;
  put(res, kNae, 32);
  put(res, nasue, 32);
  res.push_back(0);
  u16(res, 1);
  u16(res, sizeof kAeCertDer);
  put(res, kAeCertDer, sizeof kAeCertDer);
  res.push_back(0);
  u16(res, zel_eloop.cert_index);  // the station's certificate, as it sent it
  const cert_obj* obj = get_cert_obj(zel_eloop.cert_index);
  if (!obj || !obj->cert_bin || !obj->cert_bin->data) return false;
  u16(res, obj->cert_bin->len);
  put(res, obj->cert_bin->data, obj->cert_bin->len);
  Bytes attr = {2};
  u16(attr, res.size());
  attr.insert(attr.end(), res.begin(), res.end());
  b.insert(b.end(), attr.begin(), attr.end());
  uint8_t sig[48];
  sign_into(kAsuPriv, attr.data(), attr.size(), sig);
  const Bytes asu = signature_attr(sig);
  b.insert(b.end(), asu.begin(), asu.end());
  sign_into(kAePriv, b.data(), b.size(), sig);
  const Bytes aes = signature_attr(sig);
  b.insert(b.end(), aes.begin(), aes.end());
  out = frame(5, seq, b);
  return true;
}

void CertAe::accepted() {
  if (s_asue) std::memcpy(auth_id_, s_asue->ae_auth_flag, sizeof auth_id_);
}

void fix_frame(Bytes& f, bool resign, bool fix_echoes) {
  constexpr size_t kAsueChallenge = at::kBody + at::cert::kResponseAsueChallenge;
  constexpr size_t kAeChallenge = at::kBody + at::cert::kResponseAeChallenge;
  constexpr size_t kAsueKeyLen = at::kBody + at::cert::kResponseAsueKeyLen;
  constexpr size_t kAsueKey = at::kBody + at::cert::kResponseAsueKey;
  if (f.size() < at::kBody + at::cert::kActivationAuthId + 32 || !s_asue) return;
  if (f[at::kStype] == 3 && fix_echoes) {
    std::memcpy(f.data() + at::kBody + at::cert::kActivationAuthId, s_asue->ae_auth_flag, 32);
  }
  if (f.size() < kAsueKey || f[at::kStype] != 5) return;
  const size_t end = f.size();
  if (fix_echoes) {
    std::memcpy(f.data() + kAsueChallenge, s_asue->nasue, 32);
    if (f[kAsueKeyLen] == 49 && end >= kAsueKey + 49) {
      std::memcpy(f.data() + kAsueKey, s_asue->asue_key_data.data, 49);
    }
  }
  size_t pos = kAsueKeyLen;
  // Key data of the station and of the AE: a length byte each.
  for (int i = 0; i < 2; ++i) {
    if (pos >= end) return;
    pos += 1 + f[pos];
  }
  // The two identities: type, length, data.
  for (int i = 0; i < 2; ++i) {
    if (pos + 4 > end) return;
    pos += 4 + get16(f, pos + 2);
  }
  // Certificate verification result: signed by the ASU.
  if (pos + 3 > end) return;
  const size_t res = pos;
  const size_t res_len = 3 + get16(f, pos + 1);
  if (fix_echoes && res + 3 + 64 <= end) {
    std::memmove(f.data() + res + 3, f.data() + kAeChallenge, 32);  // first nonce = the AE challenge
    std::memmove(f.data() + res + 3 + 32, f.data() + kAsueChallenge, 32);  // second = the ASUE challenge
  }
  pos += res_len;
  if (!resign || pos + 3 > end) return;
  const size_t asu_len = get16(f, pos + 1);
  const size_t asu_end = pos + 3 + asu_len;
  if (asu_len < 48 || asu_end > end) return;
  sign_into(kAsuPriv, f.data() + res, res_len, f.data() + asu_end - 48);
  // The AE's signature over everything before its own attribute.
  pos = asu_end;
  if (pos + 3 > end) return;
  const size_t ae_len = get16(f, pos + 1);
  const size_t ae_end = pos + 3 + ae_len;
  if (ae_len < 48 || ae_end > end) return;
  sign_into(kAePriv, f.data() + at::kBody, pos - at::kBody, f.data() + ae_end - 48);
}

}  // namespace fuzzcert
