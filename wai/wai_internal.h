// SPDX-License-Identifier: BSD-3-Clause
// wai_internal.h - the WAI protocol's internal interface: the header, the
// message views and their parsers, and the handlers the receive state
// machine dispatches to (hidden; nothing here is exported).
//
// A parser has the form parse_xxx(ByteReader&, XxxView&) -> bool. It checks
// only the shape of a message (that every field is inside the bytes
// received) and fills a view of spans into the frame; the handlers check
// the meaning (flags, BKID, ADDID, challenges, MIC) afterwards, and verify
// the MIC before anything is decrypted. On failure the reader is left
// where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/hidden.h"
#include "base/quorv_base.h"
#include "base/secure.h"
#include "wai/quorv_wai.h"
#include "wai/station.h"

namespace quorv::wai {

inline constexpr size_t kHeaderLen = WAI_HDR_LEN;
inline constexpr size_t kMicLen = 20;
inline constexpr size_t kBkidLen = 16;
inline constexpr size_t kAddidLen = 12;
inline constexpr size_t kChallengeLen = 32;
inline constexpr uint16_t kVersion = 1;
inline constexpr uint8_t kTypeWai = 1;

// Flag bits of the key messages.
inline constexpr uint8_t kFlagUskRekey = 0x10;    // bit 4: USK rekeying
inline constexpr uint8_t kFlagStakeyNeg = 0x20;   // bit 5: STAKey negotiation

// The 12-byte WAI header (big-endian 16-bit fields).
struct Header {
  uint16_t version = 0;
  uint8_t type = 0;
  uint8_t stype = 0;
  uint16_t reserved = 0;
  uint16_t length = 0;
  uint16_t packets_sc = 0;
  uint8_t frag_sc = 0;
  uint8_t frag_flag = 0;
};

// parse_header - reads the 12 header bytes.
[[nodiscard]] QUORV_HIDDEN bool parse_header(ByteReader& r, Header& h);

// write_header - header of an outgoing frame: version 1, type 1, reserved
// 0, no fragmentation. `length` is the whole frame, header included.
QUORV_HIDDEN void write_header(ByteWriter& w, uint8_t stype, uint16_t length,
                               uint16_t packets_sc);

// A complete received frame as the handlers see it: its header and the
// body that follows (plen = length - 12 bytes; the state machine has
// checked that the header's length equals the bytes received).
struct RxFrame {
  Header hdr;
  Bytes body;
};

// Unicast key negotiation request (subtype 8). Bytes after the AE
// challenge are allowed and ignored.
struct UnicastRequestView {
  uint8_t flag = 0;
  Bytes bkid;
  uint8_t uskid = 0;
  Bytes addid;
  Bytes ae_challenge;
};
inline constexpr size_t kUnicastRequestMin = 62;
[[nodiscard]] QUORV_HIDDEN bool parse_unicast_request(ByteReader& r,
                                                      UnicastRequestView& v);

// Unicast key negotiation confirmation (subtype 10): fixed fields, the AE's
// information element (id, length m, m bytes), and the MIC in the last 20
// bytes; `covered` is everything before the MIC.
struct UnicastConfirmView {
  uint8_t flag = 0;
  Bytes bkid;
  uint8_t uskid = 0;
  Bytes addid;
  Bytes asue_challenge;
  Bytes ie;  // element id, length and value
  Bytes covered;
  Bytes mic;
};
inline constexpr size_t kUnicastConfirmFixed = 62;
[[nodiscard]] QUORV_HIDDEN bool parse_unicast_confirm(ByteReader& r,
                                                      UnicastConfirmView& v);

// Multicast key announcement (subtype 11): 64 bytes of fields, the MIC in
// the last 20 bytes of the body.
struct MulticastAnnounceView {
  uint8_t flag = 0;
  uint8_t mskid = 0;
  uint8_t uskid = 0;
  Bytes addid;
  Bytes packet_number;  // KEYSC handed to the driver
  Bytes key_ann_id;     // IV of the NMK encryption
  uint8_t key_len = 0;
  Bytes key_data;       // 16 bytes, encrypted NMK
  Bytes covered;
  Bytes mic;
};
inline constexpr size_t kMulticastAnnounceMin = 84;
[[nodiscard]] QUORV_HIDDEN bool parse_multicast_announce(ByteReader& r,
                                                         MulticastAnnounceView& v);

// parse_key_message - a key message's parser over the whole body; a body
// too short for it is logged ("WPA: WAI frame payload too short, len(%u)",
// level 5) and false returned.
template <typename View>
[[nodiscard]] bool parse_key_message(Bytes body, bool (*parse)(ByteReader&, View&), View& v) {
  ByteReader r(body);
  if (parse(r, v)) return true;
  zel_wpa_printf(5, "WPA: WAI frame payload too short, len(%u)", static_cast<unsigned>(body.size()));
  return false;
}

// mic_ok_ct - compares a received MIC with the first 20 bytes of
// HMAC-SHA256 keyed with `mac_key` over `covered`, in constant time.
[[nodiscard]] QUORV_HIDDEN bool mic_ok_ct(Bytes covered, Bytes mac_key, Bytes mic);
// compute_mic - the first 20 bytes of HMAC-SHA256 keyed with `mac_key`
// over `covered`, written to out (20 bytes).
QUORV_HIDDEN void compute_mic(Bytes covered, Bytes mac_key, std::span<uint8_t, kMicLen> out);

// MicFrame - one outgoing key message closed by its MIC: a buffer of
// exactly `total` bytes from zel_get_buffer (wiped on release), the header
// with the next packet number (tx_seq + 1, taken into the context only by
// send), the body the caller writes through body(), and the 20-byte MIC
// over the body in the last bytes. Builds the unicast key negotiation
// response and the multicast key response.
class MicFrame {
 public:
  QUORV_HIDDEN MicFrame(const asue_context& ctx, uint8_t stype, size_t total);
  MicFrame(const MicFrame&) = delete;
  MicFrame& operator=(const MicFrame&) = delete;

  // ok - whether the buffer was allocated.
  [[nodiscard]] bool ok() const { return static_cast<bool>(buf_); }
  ByteWriter& body() { return w_; }
  // buffer - the whole buffer as it stands (what is not written yet is
  // zero).
  [[nodiscard]] Bytes buffer() const { return Bytes(buf_.data(), buf_.size()); }
  // close - reserves the MIC as the last 20 bytes; false unless the frame
  // then has exactly `total` bytes.
  [[nodiscard]] QUORV_HIDDEN bool close();
  // covered - the body before the MIC (once closed).
  [[nodiscard]] QUORV_HIDDEN Bytes covered() const;
  // sign - MIC = HMAC-SHA256(mac_key, covered())[0..19], declared public:
  // it goes on the air.
  QUORV_HIDDEN void sign(Bytes mac_key);
  // send - the packet number into tx_seq, then the frame out through the
  // station's way out, kept as what it awaits (HostPort::send_and_keep).
  QUORV_HIDDEN void send(asue_context& ctx, HostPort& port, Awaited awaited);

 private:
  SecureBuffer buf_;
  ByteWriter w_;
  uint16_t seq_;
  size_t mic_at_ = 0;
};

// derive_bkid - BKID = KD-HMAC-SHA256(BK, ADDID)[0..15] from sa.bk into
// sa.bkid, ADDID = the AE's address (bssid) followed by the station's
// (own_addr); the BKID is declared public. Both modes: a pre-shared-key
// association and an accepted access authentication response.
QUORV_HIDDEN void derive_bkid(asue_context& ctx);

// wai_check_addid - true when the ADDID is bssid followed by
// own_addr; otherwise dumps it and both addresses at level 5.
[[nodiscard]] QUORV_HIDDEN bool wai_check_addid(const asue_context& ctx, Bytes addid);

// defrag - zel_wpa_defrag: returns &received for an unfragmented frame,
// ctx.defrag for a completed reassembly, or null when nothing is to be
// processed now. Reads at most received.len bytes of received.data.
[[nodiscard]] QUORV_HIDDEN wai_buf* defrag(asue_context& ctx, wai_buf& received);


// The message handlers (one per received message) and builders. Each
// handler is handed the context and the station (wai/station.h), each
// builder the context and the station's way out.
QUORV_HIDDEN void waigroup_unicast_1_3(asue_context& ctx, Station& st, const RxFrame& f);
QUORV_HIDDEN void waigroup_unicast_3_3(asue_context& ctx, Station& st, const RxFrame& f);
QUORV_HIDDEN void waigroup_multicast_1_2(asue_context& ctx, Station& st,
                                         const RxFrame& f);
// waigroup_unicast_2_3_send - builds, sends and stores the response to an
// accepted request, announcing the USKSA `k` derived for `uskid` (not yet
// in the context); false when no buffer was available, and then neither
// tx_seq nor usk_flag has changed.
[[nodiscard]] QUORV_HIDDEN bool waigroup_unicast_2_3_send(asue_context& ctx, HostPort& port,
                                                          const UnicastRequestView& req,
                                                          uint8_t uskid, const wapi_usksa& k);
// waigroup_multicast_2_2_send - builds, sends and stores the response to
// an accepted announcement; false when no buffer was available, and then
// tx_seq has not changed.
[[nodiscard]] QUORV_HIDDEN bool waigroup_multicast_2_2_send(asue_context& ctx, HostPort& port,
                                                            const MulticastAnnounceView& a);
// kDefragBufferLen - size of the data block of a reassembly record
// (asue_context.defrag): a wai_buf from zel_get_buffer whose data is a
// zel_get_buffer block of exactly this many bytes.
inline constexpr size_t kDefragBufferLen = WAI_DEFRAG_LEN;
// defrag_release - releases the pending reassembly record of the context
// (its data block, then the record itself, both wiped) and sets defrag to
// null. Does nothing when there is none.
QUORV_HIDDEN void defrag_release(asue_context& ctx);

// rx - zel_wapi_sm_rx_wai on a complete frame, with the station.
QUORV_HIDDEN void rx(asue_context& ctx, Station& st, Bytes frame);

}  // namespace quorv::wai
