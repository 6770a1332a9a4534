// SPDX-License-Identifier: BSD-3-Clause
// frame.cc - the WAI header, the parsers of the key messages, the MIC, the
// ADDID check shared by the unicast and multicast exchanges and the BKID
// of both modes (GB 15629.11, WAI packet format and key management
// messages).
#include <cstring>

#include "base/ct.h"
#include "base/log.h"
#include "base/secure.h"
#include "crypto/crypto_internal.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

bool parse_header(ByteReader& r, Header& h) {
  ByteReader c = r;
  Header t;
  if (!c.u16be(t.version) || !c.u8(t.type) || !c.u8(t.stype) || !c.u16be(t.reserved) ||
      !c.u16be(t.length) || !c.u16be(t.packets_sc) || !c.u8(t.frag_sc) || !c.u8(t.frag_flag)) {
    return false;
  }
  h = t;
  r = c;
  return true;
}

void write_header(ByteWriter& w, uint8_t stype, uint16_t length, uint16_t packets_sc) {
  w.u16be(kVersion);
  w.u8(kTypeWai);
  w.u8(stype);
  w.u16be(0);  // reserved
  w.u16be(length);
  w.u16be(packets_sc);
  w.u8(0);  // frag_sc
  w.u8(0);  // frag_flag
}

bool parse_unicast_request(ByteReader& r, UnicastRequestView& v) {
  ByteReader c = r;
  UnicastRequestView t;
  if (!c.u8(t.flag) || !c.bytes(kBkidLen, t.bkid) || !c.u8(t.uskid) ||
      !c.bytes(kAddidLen, t.addid) || !c.bytes(kChallengeLen, t.ae_challenge)) {
    return false;
  }
  // Bytes after the AE challenge are not part of the request; they are
  // left in the reader and ignored.
  v = t;
  r = c;
  return true;
}

namespace {

// take_mic - the MIC in the last 20 bytes of what is left in `r` (the
// bytes between the fields and the MIC are covered by it too), and
// `covered`, the message from the start of `whole` up to the MIC.
[[nodiscard]] bool take_mic(ByteReader whole, ByteReader& r, Bytes& covered, Bytes& mic) {
  if (r.remaining() < kMicLen) return false;
  ByteReader c = r;
  Bytes between, m;
  if (!c.bytes(r.remaining() - kMicLen, between) || !c.bytes(kMicLen, m)) return false;
  if (!whole.bytes(whole.remaining() - kMicLen, covered)) return false;
  mic = m;
  r = c;
  return true;
}

}  // namespace

bool parse_unicast_confirm(ByteReader& r, UnicastConfirmView& v) {
  ByteReader whole = r;
  ByteReader c = r;
  UnicastConfirmView t;
  if (!c.u8(t.flag) || !c.bytes(kBkidLen, t.bkid) || !c.u8(t.uskid) ||
      !c.bytes(kAddidLen, t.addid) || !c.bytes(kChallengeLen, t.asue_challenge)) {
    return false;
  }
  // The AE's information element: id, length m, m bytes.
  ByteReader ie = c;
  uint8_t id = 0, m = 0;
  if (!c.u8(id) || !c.u8(m) || !c.skip(m) || !ie.bytes(size_t{2} + m, t.ie)) return false;
  // Whatever lies between the element and the MIC is covered by the MIC.
  if (!take_mic(whole, c, t.covered, t.mic)) return false;
  v = t;
  r = c;
  return true;
}

bool parse_multicast_announce(ByteReader& r, MulticastAnnounceView& v) {
  ByteReader whole = r;
  ByteReader c = r;
  MulticastAnnounceView t;
  if (!c.u8(t.flag) || !c.u8(t.mskid) || !c.u8(t.uskid) || !c.bytes(kAddidLen, t.addid) ||
      !c.bytes(16, t.packet_number) || !c.bytes(16, t.key_ann_id) || !c.u8(t.key_len) ||
      !c.bytes(16, t.key_data)) {
    return false;
  }
  if (!take_mic(whole, c, t.covered, t.mic)) return false;
  v = t;
  r = c;
  return true;
}

void compute_mic(Bytes covered, Bytes mac_key, std::span<uint8_t, kMicLen> out) {
  // MIC = HMAC-SHA256(MAK, message)[0..19].
  crypto::hmac_sha256_truncated_traced(mac_key, covered, out);
}

MicFrame::MicFrame(const asue_context& ctx, uint8_t stype, size_t total)
    : buf_(total), w_(buf_.span()), seq_(static_cast<uint16_t>(ctx.tx_seq + 1)) {
  if (ok()) write_header(w_, stype, static_cast<uint16_t>(total), seq_);
}

bool MicFrame::close() {
  return w_.placeholder(kMicLen, mic_at_) && w_.finish().size() == buf_.size();
}

Bytes MicFrame::covered() const { return Bytes(buf_.data() + kHeaderLen, mic_at_ - kHeaderLen); }

void MicFrame::sign(Bytes mac_key) {
  const std::span<uint8_t, kMicLen> mic(buf_.data() + mic_at_, kMicLen);
  compute_mic(covered(), mac_key, mic);
  ct::mark_public(mic.data(), kMicLen);  // the MIC goes on the air
}

void MicFrame::send(asue_context& ctx, HostPort& port, Awaited awaited) {
  ctx.tx_seq = seq_;
  port.send_and_keep(ctx, buffer(), awaited);
}

bool mic_ok_ct(Bytes covered, Bytes mac_key, Bytes mic) {
  Secret<kMicLen> own;
  compute_mic(covered, mac_key, own.span());
  return ct_equal(own.span(), mic);
}

void derive_bkid(asue_context& ctx) {
  uint8_t addid[kAddidLen];
  std::memcpy(addid, ctx.bssid, 6);
  std::memcpy(addid + 6, ctx.own_addr, 6);
  crypto::kd_hmac_sha256_traced(Bytes(ctx.sa->bk), Bytes(addid), MutBytes(ctx.sa->bkid));
  // The BKID names the BK in the clear in every unicast key frame.
  ct::mark_public(ctx.sa->bkid, sizeof(ctx.sa->bkid));
}

bool wai_check_addid(const asue_context& ctx, Bytes addid) {
  ByteReader r(addid);
  Bytes ae, asue;
  if (r.bytes(6, ae) && r.bytes(6, asue) && std::memcmp(ae.data(), ctx.bssid, 6) == 0 &&
      std::memcmp(asue.data(), ctx.own_addr, 6) == 0) {
    return true;
  }
  hexdump(5, "addid", addid);
  const uint8_t* b = ctx.bssid;
  const uint8_t* o = ctx.own_addr;
  zel_wpa_printf(5,
                 "bssid=%02x:%02x:%02x:%02x:%02x:%02x; "
                 "ownaddr%02x:%02x:%02x:%02x:%02x:%02x",
                 b[0], b[1], b[2], b[3], b[4], b[5], o[0], o[1], o[2], o[3], o[4], o[5]);
  return false;
}

}  // namespace quorv::wai
