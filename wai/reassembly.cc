// SPDX-License-Identifier: BSD-3-Clause
// reassembly.cc - zel_wpa_defrag: header diagnostics and the joining of
// fragmented WAI frames (GB 15629.11, WAI fragmentation: frag_sc counts
// the fragments of one packets_sc, frag_flag 1 = more fragments follow).
//
// A reassembly in progress is ctx.defrag: a wai_buf whose 4096-byte buffer
// holds the first fragment's header and body followed by the bodies of the
// later fragments, with the header's length kept equal to len.
#include <cstring>

#include "base/log.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

namespace {

constexpr int kDefragBlockLen = static_cast<int>(kDefragBufferLen);

// patch_pending_header - rewrites length, packets_sc and frag_sc of the
// header at the start of the reassembly buffer (frag_flag stays as the
// first fragment set it).
void patch_pending_header(wai_buf& pending, uint16_t packets_sc, uint8_t frag_sc) {
  ByteWriter w(MutBytes(pending.data + 6, 5));
  w.u16be(static_cast<uint16_t>(pending.len));
  w.u16be(packets_sc);
  w.u8(frag_sc);
}

// start_reassembly - opens a reassembly with the first fragment (header
// included, `frag` holds exactly the L declared bytes).
void start_reassembly(asue_context& ctx, Bytes frag, uint16_t packets_sc) {
  if (frag.size() > kDefragBufferLen) {
    zel_wpa_printf(5, "WPA: WAI fragment length(%u) exceeds the reassembly buffer(%u)",
                   static_cast<unsigned>(frag.size()), static_cast<unsigned>(kDefragBufferLen));
    return;
  }
  auto* rec = static_cast<wai_buf*>(zel_get_buffer(static_cast<int>(sizeof(wai_buf))));
  auto* data = static_cast<uint8_t*>(zel_get_buffer(kDefragBlockLen));
  if (!rec || !data) {
    zel_free_buffer(data, kDefragBlockLen);
    zel_free_buffer(rec, static_cast<int>(sizeof(wai_buf)));
    return;
  }
  std::memcpy(data, frag.data(), frag.size());
  rec->data = data;
  rec->len = static_cast<int>(frag.size());
  rec->cap = static_cast<uint32_t>(kDefragBufferLen);
  ctx.defrag = rec;
  ByteReader hr(frag);
  Header h;
  if (parse_header(hr, h)) patch_pending_header(*rec, packets_sc, h.frag_sc);
}

// diagnose_header - the header's inconsistencies, only logged (the state
// machine rejects the frame later); returns the declared length, at least
// the header's 12 bytes.
size_t diagnose_header(const Header& h, size_t n) {
  if (h.version != kVersion) {
    zel_wpa_printf(5, "zel_wpa_defrag: WPA: WAI frame Version(%u) is wrong", h.version);
  }
  if (h.type != kTypeWai) {
    zel_wpa_printf(5, "zel_wpa_defrag - WPA: WAI frame type(%u) is wrong", h.type);
  }
  size_t declared = h.length;
  if (declared == n) {
    zel_wpa_printf(3, "WPA: WAI frame length(%u) received frame len(%u)",
                   static_cast<unsigned>(n), static_cast<unsigned>(n));
  } else {
    zel_wpa_printf(5, "WPA: WAI frame length(%u) is wrong", h.length);
    zel_wpa_printf(3, "WPA: WAI frame length(%u) received frame len(%u)", h.length,
                   static_cast<unsigned>(n));
    if (n < declared) {
      zel_wpa_printf(5, "Severe error WPA: WAI frame length(%u) received frame len(%u)",
                     h.length, static_cast<unsigned>(n));
    }
  }
  if (declared < kHeaderLen) {
    zel_wpa_printf(5, "Severe error WPA: WAI frame length(%u) WAI header min. len(%u)",
                   h.length, static_cast<unsigned>(kHeaderLen));
    declared = kHeaderLen;
  }
  return declared;
}

// continues_pending - whether a fragment of n received bytes continues the
// pending reassembly: the same packets_sc, the next frag_sc, and room for
// it in the buffer.
bool continues_pending(const wai_buf& pending, const Header& h, size_t n) {
  ByteReader pr(pending.data, static_cast<size_t>(pending.len));
  Header ph;
  const size_t used = static_cast<size_t>(pending.len);
  const size_t room = pending.cap > used ? pending.cap - used : 0;
  return parse_header(pr, ph) && h.packets_sc == ph.packets_sc &&
         h.frag_sc == static_cast<uint8_t>(ph.frag_sc + 1) && ph.frag_sc != 0xff && n <= room;
}

// append_fragment - the fragment's body after the pending data, and the
// pending header brought up to date.
void append_fragment(wai_buf& pending, const Header& h, Bytes body) {
  const size_t used = static_cast<size_t>(pending.len);
  std::memcpy(pending.data + used, body.data(), body.size());
  pending.len = static_cast<int>(used + body.size());
  patch_pending_header(pending, h.packets_sc, h.frag_sc);
}

}  // namespace

void defrag_release(asue_context& ctx) {
  if (ctx.defrag == nullptr) return;
  wai_buf* rec = ctx.defrag;
  ctx.defrag = nullptr;
  zel_free_buffer(rec->data, kDefragBlockLen);
  zel_free_buffer(rec, static_cast<int>(sizeof(wai_buf)));
}

wai_buf* defrag(asue_context& ctx, wai_buf& received) {
  const size_t n = (received.data && received.len > 0) ? static_cast<size_t>(received.len) : 0;
  const Bytes frame(received.data, n);
  ByteReader r(frame);
  Header h;

  zel_wpa_printf(2, "WPA: in %s:%d", "zel_wpa_defrag", 1);
  if (n < kHeaderLen) {
    zel_wpa_printf(5, "%s - WPA: WAI frame too short, len %d", "zel_wpa_defrag",
                   static_cast<int>(n));
  }
  if (!parse_header(r, h)) {
    // The fragment fields are not all there, so this cannot be a fragment;
    // it is passed on whole and the state machine rejects it as too short.
    defrag_release(ctx);
    return &received;
  }
  const size_t declared = diagnose_header(h, n);

  // Unfragmented frame: passed on as it is (the state machine checks its
  // length); a pending reassembly is abandoned.
  if (h.frag_sc == 0 && h.frag_flag == 0) {
    defrag_release(ctx);
    return &received;
  }

  // A fragment must hold every byte its header announces: one that claims
  // more than was received is dropped, and with it the chain it belongs to.
  if (declared > n) {
    zel_wpa_printf(5, "WPA: WAI fragment length(%u) exceeds received len(%u), dropped",
                   static_cast<unsigned>(declared), static_cast<unsigned>(n));
    defrag_release(ctx);
    return nullptr;
  }
  ByteReader whole(frame);
  Bytes declared_bytes;
  if (!whole.bytes(declared, declared_bytes)) return nullptr;
  ByteReader body_reader(declared_bytes);
  Bytes body;
  if (!body_reader.skip(kHeaderLen) || !body_reader.bytes(body_reader.remaining(), body)) {
    return nullptr;
  }

  if (ctx.defrag) {
    wai_buf& pending = *ctx.defrag;
    if (continues_pending(pending, h, n)) {
      zel_wpa_printf(2, "WPA: in %s:%d", "zel_wpa_defrag", 2);
      append_fragment(pending, h, body);
      return h.frag_flag ? nullptr : &pending;
    }
    zel_wpa_printf(2, "WPA: in %s:%d", "zel_wpa_defrag", 3);
    defrag_release(ctx);
  }

  if (h.frag_sc != 0) {
    // A later fragment without its predecessors.
    zel_wpa_printf(2, "WPA: in %s:%d", "zel_wpa_defrag", 4);
    return nullptr;
  }
  start_reassembly(ctx, declared_bytes, h.packets_sc);
  return nullptr;
}

}  // namespace quorv::wai

extern "C" QUORV_API wai_buf* zel_wpa_defrag(asue_context* ctx, wai_buf* received) {
  if (!ctx || !received) return nullptr;
  return quorv::wai::defrag(*ctx, *received);
}
