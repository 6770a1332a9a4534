// SPDX-License-Identifier: BSD-3-Clause
// test_ae.h - an independent authenticator (AE) for the WAI key exchanges,
// written against GB 15629.11 with OpenSSL only (HMAC-SHA256, SHA-256,
// SM4-OFB through EVP); it never calls the library's cryptography.
//
// TestAe holds its own pre-shared key and derives BK, BKID, USK and MSK
// itself. It builds every AE-to-station message of the unicast and
// multicast exchanges and checks every station message byte by byte
// (header, response fields, information element, MIC). receive() plays
// the AE automatically: it checks what the station sent and returns the
// AE's answers.
//
// Extension points for other exchanges (the certificate authentication):
//   - set_bk() installs a BK established elsewhere (BKID follows);
//   - on_subtype() registers a handler for a station subtype (e.g. 4);
//   - set_opening() replaces the first message of an association
//     (start()), e.g. by an authentication activation;
//   - build() frames any body with the AE's sequence numbers.
//
// FaultyLink sits between the AE and the station and loses, duplicates,
// reorders, corrupts or fragments the frames it is asked to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorv::test {

using ByteVec = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// ---- OpenSSL oracles ----
ByteVec ossl_sha256(const ByteVec& data);
ByteVec ossl_hmac_sha256(const ByteVec& key, const ByteVec& data);
// KD-HMAC-SHA256 (GB 15629.11): H1 = HMAC(key, text), Hi+1 = HMAC(key, Hi),
// output = H1 || H2 || ... cut to out_len.
ByteVec ossl_kd_hmac_sha256(const ByteVec& key, const ByteVec& text, size_t out_len);
// SM4 in OFB mode (the WPI encryption; decrypts as well).
ByteVec ossl_sm4_ofb(const ByteVec& key, const ByteVec& iv, const ByteVec& data);
ByteVec random_bytes(size_t n);
std::string hex(const ByteVec& b);
ByteVec cat(std::initializer_list<ByteVec> parts);

// ---- WAI frames ----
inline constexpr size_t kWaiHeaderLen = 12;

struct WaiHeader {
  uint16_t version = 1;
  uint8_t type = 1;
  uint8_t stype = 0;
  uint16_t reserved = 0;
  uint16_t length = 0;
  uint16_t packets_sc = 0;
  uint8_t frag_sc = 0;
  uint8_t frag_flag = 0;
};

ByteVec encode_header(const WaiHeader& h);
// make_frame - header (length = 12 + body) followed by the body.
ByteVec make_frame(uint8_t stype, uint16_t packets_sc, const ByteVec& body);
// parse_frame - false when shorter than a header.
bool parse_frame(const ByteVec& frame, WaiHeader& h, ByteVec& body);
// fragment_frame - cuts a frame into fragments with bodies of at most
// `max_body` bytes (frag_sc 0, 1, ...; frag_flag 1 on all but the last).
std::vector<ByteVec> fragment_frame(const ByteVec& frame, size_t max_body);

// Subtypes the AE speaks.
enum : uint8_t {
  kStypeUskRequest = 8,
  kStypeUskResponse = 9,
  kStypeUskConfirm = 10,
  kStypeMskAnnounce = 11,
  kStypeMskResponse = 12,
};

// The standard's initial data packet number: 0x5c36 eight times.
ByteVec reference_packet_number();
// The station's information element for the given authentication type.
ByteVec expected_asue_ie(bool psk);

// ---- the AE ----
class TestAe {
 public:
  struct Usksa {
    bool valid = false;
    ByteVec uek, uck, mak, kek, next_challenge;  // next_challenge already hashed
  };

  TestAe(Mac ae, Mac sta, const ByteVec& psk);

  // ---- keys ----
  void set_psk(const ByteVec& psk);
  // set_bk - a BK established outside this class; recomputes the BKID.
  void set_bk(const ByteVec& bk);
  const ByteVec& bk() const { return bk_; }
  const ByteVec& bkid() const { return bkid_; }
  ByteVec addid() const;
  const Mac& ae_mac() const { return ae_; }
  const Mac& sta_mac() const { return sta_; }
  // The AE's WAPI information element, handed to the station at
  // association and echoed in the confirmation.
  const ByteVec& ae_ie() const { return ae_ie_; }
  void set_ae_ie(const ByteVec& ie) { ae_ie_ = ie; }
  // The station's expected information element (checked in responses).
  void set_expected_sta_ie(const ByteVec& ie) { sta_ie_ = ie; }

  // uskid - the USKID in force (confirmed), -1 before the first.
  int uskid() const { return uskid_; }
  const Usksa& usksa(int id) const { return usksa_[id & 1]; }
  // unicast_key - UEK || UCK of the given USKID (what the station installs).
  ByteVec unicast_key(int id) const;
  const ByteVec& msk() const { return msk_; }
  int mskid() const { return mskid_; }
  const ByteVec& packet_number() const { return pn_; }
  void set_packet_number(const ByteVec& pn) { pn_ = pn; }

  // ---- building AE messages ----
  // build - frames a body with the AE's next packets_sc.
  ByteVec build(uint8_t stype, const ByteVec& body);
  uint16_t last_seq() const { return seq_; }
  void set_seq(uint16_t s) { seq_ = s; }

  // unicast_request - a first negotiation (USKID 0, fresh challenge) or a
  // rekeying (the other USKID, the hashed next_challenge of the current
  // one). `flag_extra` is ORed into the flag byte.
  ByteVec unicast_request(bool rekey, uint8_t flag_extra = 0);
  // The request most recently built (its body).
  const ByteVec& last_request_body() const { return req_body_; }
  // unicast_confirm - the confirmation of the response last accepted.
  ByteVec unicast_confirm();
  // multicast_announce - a new NMK under the current USKSA (the next key
  // announcement identifier, key index toggled unless keep_index). `flag` is the flag byte; `mskid_extra`
  // is ORed into the MSKID byte above the key index (bit 0).
  ByteVec multicast_announce(bool keep_index = false, uint8_t flag = 0, uint8_t mskid_extra = 0);
  // multicast_announce_again - the last announcement's body (same NMK, IV,
  // index, packet number) in a new frame: a retransmission.
  ByteVec multicast_announce_again();
  const ByteVec& last_announce_body() const { return ann_body_; }
  const ByteVec& nmk() const { return nmk_; }
  // ann_id - the key announcement identifier of the last announcement
  // built (16 bytes, big-endian; it counts up by one per announcement and
  // starts afresh with new_association()). set_ann_id - the identifier
  // the next announcement counts up from.
  const ByteVec& ann_id() const { return ann_id_; }
  void set_ann_id(const ByteVec& id) { ann_id_ = id; }
  // with_mic - the frame with its last 20 body bytes replaced by the MIC
  // under the MAK of `uskid` over the rest of the body (for tests that
  // change a field and keep the MIC right).
  ByteVec with_mic(const ByteVec& frame, int uskid) const;

  // ---- checking station messages ("" = all right) ----
  // check_unicast_response - header, every field, the information element
  // and the MIC; on success the USKSA of that USKID is derived.
  std::string check_unicast_response(const ByteVec& frame);
  std::string check_multicast_response(const ByteVec& frame);
  const ByteVec& last_asue_challenge() const { return asue_challenge_; }

  // ---- playing the AE ----
  // start - the first message of an association (a unicast key
  // negotiation request unless set_opening() replaced it).
  std::vector<ByteVec> start();
  using Opening = std::function<std::vector<ByteVec>(TestAe&)>;
  void set_opening(Opening o) { opening_ = std::move(o); }
  // receive - handles one frame from the station, returns the answers.
  // Subtype 9: check, confirm, and after a first negotiation announce the
  // MSK; 12: check. Other subtypes go to the handler registered with
  // on_subtype(), or are recorded as an error.
  std::vector<ByteVec> receive(const ByteVec& frame);
  using Handler = std::function<std::vector<ByteVec>(TestAe&, const WaiHeader&, const ByteVec& body)>;
  void on_subtype(uint8_t stype, Handler h) { handlers_[stype] = std::move(h); }
  // Whether receive() announces the MSK after the confirmation of a
  // rekeying too (default: only after a first negotiation).
  void announce_after_rekey(bool on) { announce_after_rekey_ = on; }
  // errors - what receive() found wrong, in order.
  const std::vector<std::string>& errors() const { return errors_; }
  void clear_errors() { errors_.clear(); }
  // Station frames accepted, and how many were retransmissions.
  int accepted() const { return accepted_; }
  int retransmissions() const { return retransmissions_; }
  // new_association - forget the station's sequence numbers (the station
  // starts again at 2); keys and BK stay.
  void new_association();
  // lost_station_frame - a station frame never reached the AE: the next
  // one the AE sees carries the packets_sc after it.
  void lost_station_frame() { ++sta_seq_; }
  // allow_sequence_gaps - over a lossy link the AE cannot know how many
  // station frames were lost: a station frame then only needs a packets_sc
  // above the last one accepted (default: exactly the next one).
  void allow_sequence_gaps(bool on) { allow_gaps_ = on; }

 private:
  std::string check_station_header(const ByteVec& frame, uint8_t stype, size_t len, WaiHeader& h,
                                   ByteVec& body);

  Mac ae_, sta_;
  ByteVec bk_, bkid_, ae_ie_, sta_ie_;
  uint16_t seq_ = 0;
  int sta_seq_ = 1;  // last station packets_sc seen; the first is 2
  bool allow_gaps_ = false;
  ByteVec last_sta_frame_;
  std::vector<ByteVec> last_answer_;

  // unicast exchange in progress
  ByteVec req_body_;
  ByteVec ae_challenge_;
  int pending_uskid_ = -1;
  bool pending_rekey_ = false;
  uint8_t resp_flag_ = 0;
  ByteVec asue_challenge_;
  Usksa usksa_[2];
  int uskid_ = -1;

  // multicast
  void next_ann_id();
  ByteVec nmk_, msk_, pn_, ann_body_, ann_id_;
  int mskid_ = 1;

  Opening opening_;
  std::map<uint8_t, Handler> handlers_;
  bool announce_after_rekey_ = false;
  std::vector<std::string> errors_;
  int accepted_ = 0;
  int retransmissions_ = 0;
};

// ---- the faulty link ----
// Each frame passed through the link takes the next queued fault (none
// when the queue is empty).
class FaultyLink {
 public:
  enum class Fault { kNone, kDrop, kDuplicate, kCorrupt, kHoldForReorder, kFragment };
  struct Step {
    Fault fault = Fault::kNone;
    size_t offset = 0;     // kCorrupt: byte to flip
    size_t max_body = 0;   // kFragment: body bytes per fragment
  };
  void queue(Step s) { steps_.push_back(s); }
  void drop() { queue({Fault::kDrop}); }
  void duplicate() { queue({Fault::kDuplicate}); }
  void corrupt(size_t offset) { queue({Fault::kCorrupt, offset}); }
  // hold - keeps this frame back and delivers it after the next one.
  void hold() { queue({Fault::kHoldForReorder}); }
  void fragment(size_t max_body) { queue({Fault::kFragment, 0, max_body}); }
  // pass - the frames to deliver for one frame sent.
  std::vector<ByteVec> pass(const ByteVec& frame);
  // flush - a frame still held back.
  std::vector<ByteVec> flush();

 private:
  std::deque<Step> steps_;
  std::vector<ByteVec> held_;
};

}  // namespace quorv::test
