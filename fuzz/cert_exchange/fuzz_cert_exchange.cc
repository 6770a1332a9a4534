// SPDX-License-Identifier: BSD-3-Clause
// fuzz_cert_exchange.cc - structure-aware libFuzzer target of a whole
// certificate-mode association. The input is a script of steps; each step
// is one message of the AE (or ASU) that the harness builds from its
// fields, valid by default, with the edits the input asks for applied to
// single fields. Length fields follow the edited fields unless an edit
// sets them, the header is always right, the MICs are computed under the
// station's keys and the ASU's and AE's signatures are made over the
// edited bytes, so mutations reach the checks behind the framing.
//
// Step: an opcode byte (mod 8), then its own bytes, then the edits:
//   0 activation        flag byte (bit 0: BK rekeying)
//   1 access authentication response to the station's last request
//                       options byte: bit 0 leave the ASU signature as it
//                       stands, bit 1 the same for the AE's signature
//   2 unicast key negotiation request
//                       options byte: bit 0 rekeying (flag 0x10, the other
//                       USKID, the challenge the station expects)
//   3 unicast key negotiation confirmation of the station's last response
//   4 multicast key announcement
//                       options byte: bits 0-1 the key announcement
//                       identifier (0 the next one, 1 the last one again,
//                       2 one below the last, 3 taken from the input),
//                       bit 2 a new NMK (else the last one), bit 3 the
//                       other MSKID
//   5 ticks             a count byte (mod 41) of one-second ticks
//   6 raw frame         subtype byte, length byte, that many body bytes
//   7 association       byte: bit 0 CONN_DISASSOC (else CONN_ASSOC), bit 1
//                       the driver refuses the keys from here on (else
//                       it takes them)
// Edits (steps 0-4): a count byte (mod 6), then per edit a field
// byte (mod the message's field count), a kind byte (mod 4) and its
// arguments:
//   0 replace the field's bytes: a length byte, that many bytes
//   1 xor one byte: position byte (mod the field's size), value byte
//   2 a length field's value: two bytes, big-endian (other fields: as 1)
//   3 drop the field
// Then (steps 0-4 and 6) a frame byte: bit 0 hands the frame over in
// fragments of 40 to 295
// bytes (40 + the next byte), bit 1 repeats the last packets_sc.
// An input that runs out reads zeros: a short script is a valid one.
//
// The harness reads the station's context for the keys it needs (BK,
// MAK, KEK, challenges): it has to be deterministic, not independent (the
// tests check the exchange against OpenSSL).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../frame/cert_driver.h"
#include "../frame/host_stub.h"
#include "cert/quorv_cert.h"
#include "crypto/quorv_crypto.h"
#include "host/quorv.h"
#include "tests/support/wai_offsets.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace at = quorv::test::wai_at;

const uint8_t kAe[6] = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x11};
const uint8_t kSta[6] = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x67};
const uint8_t kAeIe[4] = {0x44, 0x02, 0x01, 0x00};
const uint8_t kCurveOid[11] = {0x06, 0x09, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
const uint8_t kSignAlg[18] = {0x00, 0x10, 0x01, 0x01, 0x01, 0x00, 0x0B, 0x06, 0x09,
                              0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};
const uint8_t kReferencePn[16] = {0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36,
                                  0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36, 0x5c, 0x36};

std::vector<Bytes>& g_sent = fuzzhost::sent();

// ---- the input ----

struct Input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  Bytes take(size_t len) {
    len = std::min(len, n);
    Bytes b(p, p + len);
    p += len;
    n -= len;
    return b;
  }
};

// ---- messages as fields ----

// Field - a run of bytes, or a length field (1 or 2 bytes) whose value is
// the size of fields [from, to] unless an edit set it.
struct Field {
  Bytes data;
  int width = 0;  // 0: data; 1 or 2: a length field
  size_t from = 0, to = 0;
  bool set = false;
  uint16_t value = 0;
  bool dropped = false;
};

struct Message {
  std::vector<Field> f;
  size_t add(Bytes b) {
    f.push_back(Field{std::move(b)});
    return f.size() - 1;
  }
  size_t add8(uint8_t v) { return add(Bytes{v}); }
  size_t add16(uint16_t v) { return add(Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
  // open - a length field over the fields added until close(it).
  size_t open(int width) {
    Field l;
    l.width = width;
    l.from = f.size() + 1;
    f.push_back(l);
    return f.size() - 1;
  }
  void close(size_t at) { f[at].to = f.size() - 1; }
  // prefixed - a length field and the bytes it counts.
  size_t prefixed(int width, Bytes b) {
    const size_t l = open(width);
    const size_t d = add(std::move(b));
    close(l);
    return d;
  }
  size_t size_of(size_t i) const {
    const Field& x = f[i];
    if (x.dropped) return 0;
    return x.width ? static_cast<size_t>(x.width) : x.data.size();
  }
  size_t span(size_t from, size_t to) const {
    size_t s = 0;
    for (size_t i = from; i <= to && i < f.size(); ++i) s += size_of(i);
    return s;
  }
  Bytes bytes(std::vector<size_t>* offsets = nullptr) const {
    Bytes out;
    for (size_t i = 0; i < f.size(); ++i) {
      if (offsets) offsets->push_back(out.size());
      const Field& x = f[i];
      if (x.dropped) continue;
      if (x.width == 0) {
        out.insert(out.end(), x.data.begin(), x.data.end());
        continue;
      }
      const size_t v = x.set ? x.value : span(x.from, x.to);
      if (x.width == 2) out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
    }
    if (offsets) offsets->push_back(out.size());
    return out;
  }
  void edit(Input& in) {
    const int count = in.u8() % 6;
    for (int e = 0; e < count && !f.empty(); ++e) {
      Field& x = f[in.u8() % f.size()];
      switch (in.u8() % 4) {
        case 0: {
          const size_t n = in.u8();
          if (x.width == 0) {
            x.data = in.take(n);
          } else {
            (void)in.take(n);
          }
          break;
        }
        case 2:
          if (x.width != 0) {
            x.set = true;
            x.value = static_cast<uint16_t>(in.u8() << 8);
            x.value = static_cast<uint16_t>(x.value | in.u8());
            break;
          }
          [[fallthrough]];
        case 1: {
          const uint8_t pos = in.u8();
          const uint8_t v = in.u8();
          if (x.width == 0 && !x.data.empty()) x.data[pos % x.data.size()] ^= v;
          if (x.width != 0) {
            x.set = true;
            x.value = static_cast<uint16_t>(span(x.from, x.to) ^ v);
          }
          break;
        }
        default:
          x.dropped = true;
          break;
      }
    }
  }
};

// ---- the AE and the ASU ----

struct Harness {
  uint16_t seq = 0;
  Bytes auth_id = Bytes(32, 0x11);
  Bytes ae_temp_pub;                 // the AE's temporary key: the key of its certificate
  Bytes last_request;                // the station's last access authentication request
  uint8_t ann_id[16] = {};           // the last key announcement identifier sent
  uint8_t nmk[16] = {};              // the last NMK sent
  uint8_t mskid = 0;
  uint8_t rekey_challenge_seed = 0;

  void reset() {
    seq = 0;
    auth_id.assign(32, 0x11);
    last_request.clear();
    std::memset(ann_id, 0, sizeof ann_id);
    ann_id[15] = 1;
    std::memset(nmk, 0x3c, sizeof nmk);
    mskid = 0;
    rekey_challenge_seed = 0;  // the same input builds the same frames on every run
  }

  // frame - the header (right length, the next packets_sc) and the body.
  Bytes frame(uint8_t stype, const Bytes& body, bool same_seq) {
    if (!same_seq || seq == 0) ++seq;
    const size_t len = std::min<size_t>(12 + body.size(), 0xffff);
    Bytes f = {0, 1, 1, stype, 0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
               static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0};
    f.insert(f.end(), body.begin(), body.end());
    f.resize(len);
    return f;
  }

  Message activation(uint8_t flag) const {
    Message m;
    m.add8(flag);
    m.add((flag & 1) && s_asue ? Bytes(s_asue->ae_auth_flag, s_asue->ae_auth_flag + 32) : auth_id);
    m.add16(1);                     // ASU identity: type 1, empty
    m.prefixed(2, {});
    m.add16(1);                     // AE certificate
    m.prefixed(2, fuzzcert::ae_certificate());
    m.add8(1);                      // ECDH parameter
    m.prefixed(2, Bytes(kCurveOid, kCurveOid + sizeof kCurveOid));
    m.add({});                      // nothing after it
    return m;
  }

  // Fields of the response whose place the signing needs.
  struct ResponseLayout {
    size_t result_first = 0, result_last = 0, asu_value = 0, ae_first = 0, ae_value = 0;
  };

  Message response(ResponseLayout& lay) const {
    Message m;
    const Bytes& q = last_request;
    const bool have = q.size() >= at::kBody + at::cert::kRequestAsueKey + 49;
    const auto from_request = [&](size_t off, size_t n) {
      return have ? Bytes(q.begin() + static_cast<long>(at::kBody + off),
                          q.begin() + static_cast<long>(at::kBody + off + n))
                  : Bytes(n, 0);
    };
    const Bytes nasue = from_request(at::cert::kRequestAsueChallenge, 32);
    const Bytes nae(32, 0xae);
    m.add8(0x08);
    m.add(nasue);
    m.add(nae);
    m.add8(0);                       // access result
    m.prefixed(1, from_request(at::cert::kRequestAsueKey, 49));
    m.prefixed(1, ae_temp_pub);
    const wai_id* ae = s_asue ? &s_asue->ae_id : nullptr;
    const wai_id& sta = zel_eloop.asue_id;
    m.add16(ae ? ae->id_type : 1);
    m.prefixed(2, ae ? Bytes(ae->id_data, ae->id_data + std::min<size_t>(ae->id_len, sizeof ae->id_data))
                     : Bytes());
    m.add16(sta.id_type);
    m.prefixed(2, Bytes(sta.id_data, sta.id_data + std::min<size_t>(sta.id_len, sizeof sta.id_data)));
    // The certificate verification result.
    lay.result_first = m.add8(2);
    const size_t res_len = m.open(2);
    m.add(nae);
    m.add(nasue);
    m.add8(0);
    m.add16(1);
    m.prefixed(2, fuzzcert::ae_certificate());
    m.add8(0);
    m.add16(zel_eloop.cert_index);
    const cert_obj* obj = get_cert_obj(zel_eloop.cert_index);
    m.prefixed(2, obj && obj->cert_bin && obj->cert_bin->data
                      ? Bytes(obj->cert_bin->data, obj->cert_bin->data + obj->cert_bin->len)
                      : Bytes());
    lay.result_last = m.add({});     // bytes after the second certificate
    m.close(res_len);
    // The ASU's and the AE's signature attributes.
    size_t* values[2] = {&lay.asu_value, &lay.ae_value};
    for (int i = 0; i < 2; ++i) {
      const size_t type = m.add8(1);
      if (i == 1) lay.ae_first = type;
      const size_t attr = m.open(2);
      m.add16(1);                    // signer identity, not examined
      m.prefixed(2, {});
      m.add(Bytes(kSignAlg, kSignAlg + sizeof kSignAlg));
      m.add16(48);
      *values[i] = m.add(Bytes(48, 0));
      m.close(attr);
    }
    m.add({});                       // nothing after the AE's attribute
    return m;
  }

  Message unicast_request(bool rekey) {
    Message m;
    const wapi_sa* sa = s_asue ? s_asue->sa : nullptr;
    const uint8_t k = sa ? (sa->uskid & 1) : 0;
    m.add8(rekey ? 0x10 : 0);
    m.add(sa ? Bytes(sa->bkid, sa->bkid + 16) : Bytes(16, 0));
    m.add8(rekey ? static_cast<uint8_t>(k ^ 1) : 0);
    Bytes addid(kAe, kAe + 6);
    addid.insert(addid.end(), kSta, kSta + 6);
    m.add(addid);
    if (rekey && sa) {
      m.add(Bytes(sa->usksa[k].next_challenge, sa->usksa[k].next_challenge + 32));
    } else {
      m.add(Bytes(32, ++rekey_challenge_seed));
    }
    m.add({});
    return m;
  }

  // mic - the last 20 body bytes: HMAC-SHA256 under the MAK in force.
  static void mic(Bytes& body) {
    if (body.size() < 20 || !s_asue) return;
    const wapi_usksa& u = s_asue->sa->usksa[s_asue->sa->uskid & 1];
    wapi_hmac_sha256(body.data(), static_cast<uint32_t>(body.size() - 20), u.mak, 16,
                     body.data() + body.size() - 20, 20);
  }

  Message confirmation() const {
    Message m;
    const wapi_sa* sa = s_asue ? s_asue->sa : nullptr;
    const uint8_t k = sa ? (sa->uskid & 1) : 0;
    m.add8(sa ? sa->usk_flag : 0);
    m.add(sa ? Bytes(sa->bkid, sa->bkid + 16) : Bytes(16, 0));
    m.add8(k);
    Bytes addid(kAe, kAe + 6);
    addid.insert(addid.end(), kSta, kSta + 6);
    m.add(addid);
    m.add(sa ? Bytes(sa->usksa[k].asue_challenge, sa->usksa[k].asue_challenge + 32) : Bytes(32, 0));
    m.add8(kAeIe[0]);
    m.prefixed(1, Bytes(kAeIe + 2, kAeIe + sizeof kAeIe));
    m.add(Bytes(20, 0));             // MIC
    return m;
  }

  Message announcement(Input& in, uint8_t opt) {
    const wapi_sa* sa = s_asue ? s_asue->sa : nullptr;
    const uint8_t k = sa ? (sa->uskid & 1) : 0;
    switch (opt & 3) {
      case 0:
        for (int i = 15; i >= 0 && ++ann_id[i] == 0; --i) {
        }
        break;
      case 1:
        break;
      case 2:
        for (int i = 15; i >= 0 && ann_id[i]-- == 0; --i) {
        }
        break;
      default: {
        const Bytes id = in.take(16);
        std::copy(id.begin(), id.end(), ann_id);
        break;
      }
    }
    if (opt & 4) ++nmk[0];
    if (opt & 8) mskid ^= 1;
    Message m;
    m.add8(0);
    m.add8(mskid);
    m.add8(k);
    Bytes addid(kAe, kAe + 6);
    addid.insert(addid.end(), kSta, kSta + 6);
    m.add(addid);
    m.add(Bytes(kReferencePn, kReferencePn + 16));
    m.add(Bytes(ann_id, ann_id + 16));
    uint8_t data[16] = {};
    if (sa) wpi_encrypt(ann_id, nmk, 16, sa->usksa[k].kek, data);
    m.prefixed(1, Bytes(data, data + 16));
    m.add(Bytes(20, 0));             // MIC
    return m;
  }
};

Harness g_h;

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzzhost::start();
  if (!fuzzcert::use_credentials()) std::abort();
  // The AE's temporary key: the point of its certificate (a valid one).
  const Bytes der = fuzzcert::ae_certificate();
  const uint8_t mark[4] = {0x03, 0x32, 0x00, 0x04};
  const auto it = std::search(der.begin(), der.end(), mark, mark + 4);
  if (it == der.end()) std::abort();
  g_h.ae_temp_pub.assign(it + 3, it + 3 + 49);
}

void associate() {
  wapi_set_msg(CONN_DISASSOC, kAe, kSta, nullptr, 0);
  wapi_set_msg(CONN_ASSOC, kAe, kSta, kAeIe, sizeof kAeIe);
  g_h.reset();
}

// deliver - the frame as one piece or (frame byte bit 0) in fragments of
// 40 + the next input byte, each in a heap block of exactly its size (so
// that a read past it is caught).
void deliver(const Bytes& f, uint8_t frame_opt, Input& in) {
  std::vector<Bytes> pieces;
  if ((frame_opt & 1) && f.size() > 12) {
    const size_t chunk = 40 + size_t{in.u8()};
    uint8_t frag = 0;
    for (size_t pos = 12; pos < f.size(); pos += chunk) {
      const size_t n = std::min(chunk, f.size() - pos);
      Bytes p(f.begin(), f.begin() + 12);
      const size_t len = 12 + n;
      p[at::kLength] = static_cast<uint8_t>(len >> 8);
      p[at::kLength + 1] = static_cast<uint8_t>(len);
      p[at::kFragSc] = frag++;
      p[at::kFragFlag] = pos + n < f.size() ? 1 : 0;
      p.insert(p.end(), f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + n));
      pieces.push_back(std::move(p));
    }
  } else {
    pieces.push_back(f);
  }
  for (const Bytes& p : pieces) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(p.empty() ? 1 : p.size()));
    if (!p.empty()) std::memcpy(copy, p.data(), p.size());
    const size_t before = g_sent.size();
    wapi_set_rx_wai(copy, static_cast<int>(p.size()));
    std::free(copy);
    for (size_t i = before; i < g_sent.size(); ++i) {
      if (g_sent[i].size() > at::kStype && g_sent[i][at::kStype] == 4) g_h.last_request = g_sent[i];
    }
  }
}

// send_body - the header around the body, then the frame byte and the
// delivery.
void send_body(uint8_t stype, const Bytes& body, Input& in) {
  const uint8_t frame_opt = in.u8();
  deliver(g_h.frame(stype, body, (frame_opt & 2) != 0), frame_opt, in);
}

void send_message(uint8_t stype, Message& m, Input& in, bool with_mic) {
  m.edit(in);
  Bytes body = m.bytes();
  if (with_mic) Harness::mic(body);
  send_body(stype, body, in);
}

// send_response - the response to the station's last request, edited,
// then signed by the ASU over the result attribute and by the AE over
// everything before its attribute (unless the options byte says not to).
void send_response(Input& in) {
  const uint8_t opt = in.u8();
  Harness::ResponseLayout lay;
  Message m = g_h.response(lay);
  m.edit(in);
  std::vector<size_t> off;
  Bytes body = m.bytes(&off);
  uint8_t sig[48];
  const auto value_ok = [&](size_t i) { return !m.f[i].dropped && m.f[i].data.size() == 48; };
  if (!(opt & 1) && value_ok(lay.asu_value)) {
    const size_t a = off[lay.result_first];
    const size_t b = off[lay.result_last + 1];
    fuzzcert::sign_as_asu(body.data() + a, b - a, sig);
    std::memcpy(body.data() + off[lay.asu_value], sig, 48);
  }
  if (!(opt & 2) && value_ok(lay.ae_value)) {
    fuzzcert::sign_as_ae(body.data(), off[lay.ae_first], sig);
    std::memcpy(body.data() + off[lay.ae_value], sig, 48);
  }
  send_body(5, body, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_once();
  associate();
  fuzzhost::set_key_result(0, 0);
  Input in{data, size};
  for (int steps = 0; !in.empty() && steps < 32; ++steps) {
    switch (in.u8() % 8) {
      case 0: {
        Message m = g_h.activation(in.u8());
        send_message(3, m, in, false);
        break;
      }
      case 1:
        send_response(in);
        break;
      case 2: {
        Message m = g_h.unicast_request((in.u8() & 1) != 0);
        send_message(8, m, in, false);
        break;
      }
      case 3: {
        Message m = g_h.confirmation();
        send_message(10, m, in, true);
        break;
      }
      case 4: {
        const uint8_t opt = in.u8();
        Message m = g_h.announcement(in, opt);
        send_message(11, m, in, true);
        break;
      }
      case 5:
        fuzzhost::run_ticks(in.u8() % 41);
        break;
      case 6: {
        const uint8_t stype = in.u8();
        const Bytes body = in.take(in.u8());
        send_body(stype, body, in);
        break;
      }
      default: {
        const uint8_t b = in.u8();
        if (b & 1) {
          wapi_set_msg(CONN_DISASSOC, kAe, kSta, nullptr, 0);
        } else {
          associate();
        }
        const int key_result = (b & 2) ? -1 : 0;
        fuzzhost::set_key_result(key_result, key_result);
        break;
      }
    }
  }
  g_sent.clear();
  return 0;
}
