// SPDX-License-Identifier: BSD-3-Clause
// test_ae.cc - the independent test AE (OpenSSL only). See test_ae.h.
#include "test_ae.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/wai_offsets.h"

namespace quorv::test {

namespace {

namespace at = wai_at;
namespace usk_at = wai_at::usk;

// These texts are key derivation input, so changing one character changes every key derived from
// it. label() leaves out the terminating zero.
const char kPskLabel[] = "preshared key expansion for authentication and key negotiation";
const char kUskLabel[] = "pairwise key expansion for unicast and additional keys and nonce";
const char kMskLabel[] =
    "multicast or station key expansion for station unicast and multicast and broadcast";

ByteVec label(const char* s) { return ByteVec(s, s + std::strlen(s)); }

// A range outside b gives an empty vector instead of an exception, so a comparison with a
// non-empty expected field simply fails. Subtracting after the first test avoids overflow in off +
// n.
ByteVec slice(const ByteVec& b, size_t off, size_t n) {
  if (off > b.size() || n > b.size() - off) return {};
  return ByteVec(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n));
}

// The MIC is the first 20 bytes of the 32-byte HMAC.
ByteVec mic_of(const ByteVec& mak, const ByteVec& covered) {
  ByteVec m = ossl_hmac_sha256(mak, covered);
  m.resize(20);
  return m;
}

std::string field_error(const char* what, const ByteVec& got, const ByteVec& want) {
  return std::string(what) + ": got " + hex(got) + ", want " + hex(want);
}

}  // namespace

// ---- OpenSSL oracles ----

ByteVec ossl_sha256(const ByteVec& data) {
  ByteVec out(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

ByteVec ossl_hmac_sha256(const ByteVec& key, const ByteVec& data) {
  ByteVec out(32);
  unsigned len = 0;
  // data() of an empty vector may be null, so the address of this byte is passed with length 0
  // instead.
  static const uint8_t empty = 0;
  HMAC(EVP_sha256(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
       data.empty() ? &empty : data.data(), data.size(), out.data(), &len);
  out.resize(len);
  return out;
}

// Each round HMACs the previous round's output, the first one HMACs text, and the rounds are
// joined and cut to out_len. 96 bytes take three rounds; 16 bytes are the first half of one.
ByteVec ossl_kd_hmac_sha256(const ByteVec& key, const ByteVec& text, size_t out_len) {
  ByteVec out;
  ByteVec block = text;
  while (out.size() < out_len) {
    block = ossl_hmac_sha256(key, block);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(out_len);
  return out;
}

// Key and iv are passed as bare pointers, so both must hold 16 bytes. OFB only XORs a key stream
// onto the data: the output is as long as the input, and the same call also decrypts.
ByteVec ossl_sm4_ofb(const ByteVec& key, const ByteVec& iv, const ByteVec& data) {
  ByteVec out(data.size() + 16);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  if (!c || EVP_EncryptInit_ex(c, EVP_sm4_ofb(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(c, out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(c, out.data() + n1, &n2) != 1) {
    EVP_CIPHER_CTX_free(c);
    throw std::runtime_error("SM4-OFB unavailable in OpenSSL");
  }
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

ByteVec random_bytes(size_t n) {
  ByteVec b(n);
  if (n && RAND_bytes(b.data(), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes");
  return b;
}

std::string hex(const ByteVec& b) {
  std::string s;
  char t[3];
  for (uint8_t v : b) {
    std::snprintf(t, sizeof(t), "%02x", v);
    s += t;
  }
  return s;
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- frames ----

ByteVec encode_header(const WaiHeader& h) {
  // Multi-byte fields go out high byte first; parse_frame reads them back the same way.
  return {static_cast<uint8_t>(h.version >> 8), static_cast<uint8_t>(h.version), h.type, h.stype,
          static_cast<uint8_t>(h.reserved >> 8), static_cast<uint8_t>(h.reserved),
          static_cast<uint8_t>(h.length >> 8), static_cast<uint8_t>(h.length),
          static_cast<uint8_t>(h.packets_sc >> 8), static_cast<uint8_t>(h.packets_sc), h.frag_sc,
          h.frag_flag};
}

// The length field counts header and body together: a 62-byte body gives 74.
ByteVec make_frame(uint8_t stype, uint16_t packets_sc, const ByteVec& body) {
  WaiHeader h;
  h.stype = stype;
  h.length = static_cast<uint16_t>(kWaiHeaderLen + body.size());
  h.packets_sc = packets_sc;
  return cat({encode_header(h), body});
}

// Only the minimum size is checked. The length field is returned as received, and
// check_station_header compares it with the real size.
bool parse_frame(const ByteVec& f, WaiHeader& h, ByteVec& body) {
  if (f.size() < kWaiHeaderLen) return false;
  h.version = static_cast<uint16_t>(f[0] << 8 | f[1]);
  h.type = f[2];
  h.stype = f[3];
  h.reserved = static_cast<uint16_t>(f[4] << 8 | f[5]);
  h.length = static_cast<uint16_t>(f[6] << 8 | f[7]);
  h.packets_sc = static_cast<uint16_t>(f[8] << 8 | f[9]);
  h.frag_sc = f[10];
  h.frag_flag = f[11];
  body.assign(f.begin() + kWaiHeaderLen, f.end());
  return true;
}

// Splits the body and repeats the header with its own length, frag_sc and frag_flag. A 250-byte
// body with max_body 100 gives bodies of 100, 100 and 50, frag_sc 0, 1, 2 and frag_flag 1, 1, 0.
// All pieces keep the same packets_sc.
std::vector<ByteVec> fragment_frame(const ByteVec& frame, size_t max_body) {
  WaiHeader h;
  ByteVec body;
  if (!parse_frame(frame, h, body) || max_body == 0) return {frame};
  std::vector<ByteVec> out;
  size_t off = 0;
  uint8_t sc = 0;
  // The loop runs at least once, so a frame with an empty body still yields one frame.
  do {
    const size_t n = std::min(max_body, body.size() - off);
    WaiHeader fh = h;
    fh.length = static_cast<uint16_t>(kWaiHeaderLen + n);
    fh.frag_sc = sc++;
    fh.frag_flag = off + n < body.size() ? 1 : 0;
    out.push_back(cat({encode_header(fh), slice(body, off, n)}));
    off += n;
  } while (off < body.size());
  return out;
}

ByteVec reference_packet_number() {
  ByteVec pn;
  for (int i = 0; i < 8; ++i) {
    pn.push_back(0x5c);
    pn.push_back(0x36);
  }
  return pn;
}

ByteVec expected_asue_ie(bool psk) {
  // The second byte, 0x16, is the 22 bytes that follow it. Only the tenth byte depends on psk.
  return {0x44, 0x16, 0x01, 0x00, 0x01, 0x00, 0x00, 0x14, 0x72, static_cast<uint8_t>(psk ? 2 : 1),
          0x01, 0x00, 0x00, 0x14, 0x72, 0x01, 0x00, 0x14, 0x72, 0x01, 0x00, 0x00, 0x00, 0x00};
}

// ---- the AE ----

TestAe::TestAe(Mac ae, Mac sta, const ByteVec& psk) : ae_(ae), sta_(sta) {
  // A plausible AE element: WAPI IE with the PSK AKM.
  ae_ie_ = expected_asue_ie(true);
  sta_ie_ = expected_asue_ie(true);
  pn_ = reference_packet_number();
  // This comes last because it derives the BKID from both addresses, which the initializer list
  // has already set.
  set_psk(psk);
}

void TestAe::set_psk(const ByteVec& psk) {
  ByteVec bk = ossl_kd_hmac_sha256(psk, label(kPskLabel), 16);
  set_bk(bk);
}

// The BKID depends on the BK and both addresses, so the two are set together; changing bk_ alone
// would leave an old BKID in the frames.
void TestAe::set_bk(const ByteVec& bk) {
  bk_ = bk;
  bkid_ = ossl_kd_hmac_sha256(bk_, addid(), 16);
}

// The AE address comes first. This order enters the BKID, the USK derivation and the frame bodies,
// so both ends must use it.
ByteVec TestAe::addid() const {
  ByteVec a(ae_.begin(), ae_.end());
  a.insert(a.end(), sta_.begin(), sta_.end());
  return a;
}

ByteVec TestAe::unicast_key(int id) const {
  const Usksa& k = usksa_[id & 1];
  return cat({k.uek, k.uck});
}

// Every frame built here takes a new packets_sc, even when its body is a repeat.
ByteVec TestAe::build(uint8_t stype, const ByteVec& body) {
  ++seq_;
  return make_frame(stype, seq_, body);
}

// Keeps the request body and challenge for check_unicast_response. A rekey targets the other key
// slot, so with uskid_ 0 it asks for 1, and takes the challenge derived with the current key.
// Without a current key it falls back to slot 0 and a random challenge, but still sets the 0x10
// flag. uskid_ itself moves only in unicast_confirm.
ByteVec TestAe::unicast_request(bool rekey, uint8_t flag_extra) {
  uint8_t u = 0;
  if (rekey && uskid_ >= 0) {
    u = static_cast<uint8_t>(1 - uskid_);
    ae_challenge_ = usksa_[uskid_].next_challenge;
  } else {
    ae_challenge_ = random_bytes(32);
  }
  const uint8_t flag = static_cast<uint8_t>((rekey ? 0x10 : 0) | flag_extra);
  pending_uskid_ = u;
  pending_rekey_ = rekey;
  req_body_ = cat({{flag}, bkid_, {u}, addid(), ae_challenge_});
  return build(kStypeUskRequest, req_body_);
}

// Returns an empty string when the header is right. It leaves sta_seq_ alone, so a frame that
// fails a later check does not use up its number.
std::string TestAe::check_station_header(const ByteVec& frame, uint8_t stype, size_t len,
                                         WaiHeader& h, ByteVec& body) {
  if (!parse_frame(frame, h, body)) return "frame shorter than a header";
  if (h.version != 1) return "version " + std::to_string(h.version);
  if (h.type != 1) return "type " + std::to_string(h.type);
  if (h.stype != stype) return "subtype " + std::to_string(h.stype) + ", want " + std::to_string(stype);
  if (h.reserved != 0) return "reserved " + std::to_string(h.reserved);
  if (h.length != frame.size()) return "length field " + std::to_string(h.length) + " for " +
                                       std::to_string(frame.size()) + " bytes";
  if (frame.size() != len) return "frame length " + std::to_string(frame.size()) + ", want " + std::to_string(len);
  if (h.frag_sc != 0 || h.frag_flag != 0) return "fragmented";
  // With sta_seq_ at 4, only 5 is accepted, or any number above 4 when allow_gaps_ is set.
  if (allow_gaps_ ? h.packets_sc <= sta_seq_ : h.packets_sc != sta_seq_ + 1) {
    return "packets_sc " + std::to_string(h.packets_sc) + ", want " +
           (allow_gaps_ ? "above " + std::to_string(sta_seq_) : std::to_string(sta_seq_ + 1));
  }
  return "";
}

// Nothing in the AE changes until the MIC matches, so a refused response leaves the old key,
// challenge and sequence number in place. The exact length check comes first because the code
// after it indexes the body directly.
std::string TestAe::check_unicast_response(const ByteVec& frame) {
  WaiHeader h;
  ByteVec b;
  constexpr size_t kIe = usk_at::kSecondChallenge + 32;  // the station's information element
  const size_t want_len = at::kBody + kIe + sta_ie_.size() + 20;
  if (std::string e = check_station_header(frame, kStypeUskResponse, want_len, h, b); !e.empty()) {
    return "unicast response: " + e;
  }
  if (pending_uskid_ < 0 || req_body_.empty()) return "unicast response without a request";
  const uint8_t want_flag = req_body_[usk_at::kFlag] & 0x10;
  if (b[usk_at::kFlag] != want_flag) return field_error("flag", {b[usk_at::kFlag]}, {want_flag});
  if (slice(b, usk_at::kBkid, 16) != bkid_) {
    return field_error("BKID", slice(b, usk_at::kBkid, 16), bkid_);
  }
  if (b[usk_at::kUskid] != (req_body_[usk_at::kUskid] & 1)) {
    return field_error("USKID", {b[usk_at::kUskid]}, {req_body_[usk_at::kUskid]});
  }
  if (slice(b, usk_at::kAddid, 12) != addid()) {
    return field_error("ADDID", slice(b, usk_at::kAddid, 12), addid());
  }
  // The station chose this challenge, so there is nothing to compare it with; it is confirmed by
  // the MIC, whose key is derived from it.
  const ByteVec nasue = slice(b, usk_at::kChallenge, 32);
  if (slice(b, usk_at::kSecondChallenge, 32) != ae_challenge_) {
    return field_error("AE challenge", slice(b, usk_at::kSecondChallenge, 32), ae_challenge_);
  }
  if (slice(b, kIe, sta_ie_.size()) != sta_ie_) {
    return field_error("information element", slice(b, kIe, sta_ie_.size()), sta_ie_);
  }
  // The 96 bytes are cut into four 16-byte keys, and the last 32 are hashed into the challenge of
  // the next rekey.
  const ByteVec usk = ossl_kd_hmac_sha256(bk_, cat({addid(), ae_challenge_, nasue, label(kUskLabel)}), 96);
  Usksa k;
  k.valid = true;
  k.uek = slice(usk, 0, 16);
  k.uck = slice(usk, 16, 16);
  k.mak = slice(usk, 32, 16);
  k.kek = slice(usk, 48, 16);
  k.next_challenge = ossl_sha256(slice(usk, 64, 32));
  const size_t covered = kIe + sta_ie_.size();
  // The MIC covers the body from its first byte through the information element, not the WAI
  // header.
  const ByteVec want_mic = mic_of(k.mak, slice(b, 0, covered));
  if (slice(b, covered, 20) != want_mic) return field_error("MIC", slice(b, covered, 20), want_mic);
  usksa_[pending_uskid_] = k;
  asue_challenge_ = nasue;
  resp_flag_ = b[usk_at::kFlag];
  sta_seq_ = h.packets_sc;
  return "";
}

// Must follow an accepted response, which fills the slot whose MAK signs this frame and sets the
// challenge and flag echoed here. Setting uskid_ makes that slot the current key.
ByteVec TestAe::unicast_confirm() {
  const int u = pending_uskid_ < 0 ? 0 : pending_uskid_;
  const ByteVec fields = cat({{resp_flag_}, bkid_, {static_cast<uint8_t>(u)}, addid(), asue_challenge_, ae_ie_});
  const ByteVec body = cat({fields, mic_of(usksa_[u].mak, fields)});
  uskid_ = u;
  return build(kStypeUskConfirm, body);
}

ByteVec TestAe::multicast_announce(bool keep_index, uint8_t flag, uint8_t mskid_extra) {
  // The index alternates between 0 and 1: new_association leaves 1, so the next announcement uses
  // 0, then 1. With keep_index the key is new but a valid index stays.
  if (!keep_index || mskid_ < 0) mskid_ = 1 - (mskid_ & 1);
  nmk_ = random_bytes(16);
  // Only the encrypted NMK is sent; the 32-byte MSK is kept here and has to be derived from the
  // NMK at the other end.
  msk_ = ossl_kd_hmac_sha256(nmk_, label(kMskLabel), 32);
  const Usksa& k = usksa_[uskid_ < 0 ? 0 : uskid_];
  // Before any USK the announcement is built under all-zero keys (it can
  // only be refused then).
  const ByteVec zero(16, 0);
  const ByteVec& kek = k.valid ? k.kek : zero;
  const ByteVec& mak = k.valid ? k.mak : zero;
  // The key announcement identifier (the IV of the NMK encryption) counts
  // up by one for every new announcement of the association.
  next_ann_id();
  const ByteVec& iv = ann_id_;
  const ByteVec enc = ossl_sm4_ofb(kek, iv, nmk_);
  // The low bit always carries the real index; mskid_extra can set only the seven bits above it.
  const uint8_t mskid_byte = static_cast<uint8_t>(mskid_ | (mskid_extra & 0xfe));
  const ByteVec fields = cat({{flag, mskid_byte, static_cast<uint8_t>(uskid_ < 0 ? 0 : uskid_)},
                              addid(), pn_, iv, {16}, enc});
  ann_body_ = cat({fields, mic_of(mak, fields)});
  return build(kStypeMskAnnounce, ann_body_);
}

void TestAe::next_ann_id() {
  if (ann_id_.size() != 16) {
    // A random start with room to count: the top byte stays below 0x80.
    ann_id_ = random_bytes(16);
    ann_id_[0] &= 0x7f;
  }
  // Adds one to a big-endian number: the carry moves left only while a byte wraps to zero, so an
  // ending of 00 ff becomes 01 00.
  for (size_t i = ann_id_.size(); i-- > 0;) {
    if (++ann_id_[i] != 0) break;
  }
}

// Same body, identifier and MIC as the last announcement, but build gives it a new packets_sc.
ByteVec TestAe::multicast_announce_again() { return build(kStypeMskAnnounce, ann_body_); }

std::string TestAe::check_multicast_response(const ByteVec& frame) {
  WaiHeader h;
  ByteVec b;
  // 63 is the 12-byte header, 15 echoed bytes, the 16-byte identifier and the 20-byte MIC.
  if (std::string e = check_station_header(frame, kStypeMskResponse, 63, h, b); !e.empty()) {
    return "multicast response: " + e;
  }
  if (ann_body_.empty()) return "multicast response without an announcement";
  using namespace wai_at::msk;
  if (slice(b, 0, kEchoedLen) != slice(ann_body_, 0, kEchoedLen)) {
    return field_error("flag, MSKID, USKID, ADDID", slice(b, 0, kEchoedLen),
                       slice(ann_body_, 0, kEchoedLen));
  }
  if (slice(b, kResponseId, kIdLen) != slice(ann_body_, kAnnouncementId, kIdLen)) {
    return field_error("key announcement identifier", slice(b, kResponseId, kIdLen),
                       slice(ann_body_, kAnnouncementId, kIdLen));
  }
  const ByteVec want_mic = mic_of(usksa_[uskid_ < 0 ? 0 : uskid_].mak, slice(b, 0, kResponseMic));
  if (slice(b, kResponseMic, 20) != want_mic) {
    return field_error("MIC", slice(b, kResponseMic, 20), want_mic);
  }
  sta_seq_ = h.packets_sc;
  return "";
}

// Recomputes the last 20 bytes over the rest of the body, so a frame changed after it was built
// carries a matching MIC again. A frame too short to hold one comes back unchanged.
ByteVec TestAe::with_mic(const ByteVec& frame, int uskid) const {
  if (frame.size() < kWaiHeaderLen + 20) return frame;
  ByteVec f = frame;
  const ByteVec covered(f.begin() + kWaiHeaderLen, f.end() - 20);
  const ByteVec m = mic_of(usksa_[uskid & 1].mak, covered);
  std::copy(m.begin(), m.end(), f.end() - 20);
  return f;
}

std::vector<ByteVec> TestAe::start() {
  if (opening_) return opening_(*this);
  return {unicast_request(false)};
}

// With sta_seq_ at 1, the strict check expects the station's next frame to carry 2. The stored
// frame is cleared so that an equal frame in the new association is not taken for a repeat. The BK
// and the AE's own seq_ carry on.
void TestAe::new_association() {
  sta_seq_ = 1;
  last_sta_frame_.clear();
  last_answer_.clear();
  pending_uskid_ = -1;
  uskid_ = -1;
  usksa_[0] = usksa_[1] = Usksa{};
  mskid_ = 1;
  ann_id_.clear();
}

std::vector<ByteVec> TestAe::receive(const ByteVec& frame) {
  // This must come before the checks: a repeat carries a packets_sc already accepted and would be
  // refused. The stored answer goes out byte for byte, with its old sequence numbers.
  if (!last_sta_frame_.empty() && frame == last_sta_frame_) {
    // The station repeated its last frame: answer it again.
    ++retransmissions_;
    return last_answer_;
  }
  WaiHeader h;
  ByteVec body;
  if (!parse_frame(frame, h, body)) {
    errors_.push_back("frame shorter than a header");
    return {};
  }
  std::vector<ByteVec> out;
  std::string err;
  switch (h.stype) {
    case kStypeUskResponse: {
      const bool rekey = pending_rekey_;
      err = check_unicast_response(frame);
      if (err.empty()) {
        // The confirm is built first because it switches uskid_, and the announcement takes its
        // KEK and MAK from that slot.
        out.push_back(unicast_confirm());
        if (!rekey || announce_after_rekey_) out.push_back(multicast_announce());
      }
      break;
    }
    case kStypeMskResponse:
      err = check_multicast_response(frame);
      break;
    default: {
      auto it = handlers_.find(h.stype);
      if (it == handlers_.end()) {
        err = "unexpected subtype " + std::to_string(h.stype);
      } else {
        out = it->second(*this, h, body);
        // The two check methods advance sta_seq_ themselves; for a handler's subtype it is done
        // here.
        sta_seq_ = h.packets_sc;
      }
    }
  }
  // A refused frame is not remembered, so sending it again runs the checks again and records
  // another error.
  if (!err.empty()) {
    errors_.push_back(err);
    return {};
  }
  ++accepted_;
  last_sta_frame_ = frame;
  last_answer_ = out;
  return out;
}

// ---- the faulty link ----

std::vector<ByteVec> FaultyLink::pass(const ByteVec& frame) {
  Step s;
  if (!steps_.empty()) {
    s = steps_.front();
    steps_.pop_front();
  }
  std::vector<ByteVec> out;
  switch (s.fault) {
    case Fault::kNone:
      out.push_back(frame);
      break;
    case Fault::kDrop:
      break;
    case Fault::kDuplicate:
      out.push_back(frame);
      out.push_back(frame);
      break;
    case Fault::kCorrupt: {
      ByteVec f = frame;
      // An offset past the end leaves the frame intact.
      if (s.offset < f.size()) f[s.offset] ^= 0xff;
      out.push_back(f);
      break;
    }
    case Fault::kHoldForReorder:
      held_.push_back(frame);
      // Returning here skips the release below, so the frame waits for the next call that does not
      // hold. Holding A and then passing B gives B, A; a dropped B still releases A.
      return {};
    case Fault::kFragment:
      out = fragment_frame(frame, s.max_body);
      break;
  }
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
  return out;
}

// Releases frames that no later frame pushed out. Session::run calls it once its queue is empty,
// so a held last frame still arrives.
std::vector<ByteVec> FaultyLink::flush() {
  std::vector<ByteVec> out;
  out.swap(held_);
  return out;
}

}  // namespace quorv::test
