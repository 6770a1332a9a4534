// SPDX-License-Identifier: BSD-3-Clause
// pem.cc - PEM framing (RFC 7468), Base64 decoding (RFC 4648 §4) and the
// positional layout of an EC private key (RFC 5915, SEC 1 §C.4).
//
// The texts are the host's credential fields; every character is read
// within the field's own length.
//
// The user's field carries the EC private key, so its characters are
// secret: the scans below read every character the same way whatever it
// is, without branches or table indices that depend on it (the Base64
// decoder is branch-free and table-free, in the style of the constant-time
// RFC 4648 decoders of BoringSSL and libsodium). What is public is the
// framing: the text's length, where the boundaries stand, where the line
// ends and blanks are, and the DER tags and lengths. Each of these is
// declared public (ct::declassify) where it is found, and only there do
// the scans branch.
#include <cstring>

#include "cert/cert_internal.h"
#include "base/ct.h"

namespace quorv::cert {

namespace {

// in_range - all ones when lo <= c <= hi.
uint64_t in_range(uint64_t c, uint64_t lo, uint64_t hi) { return ~ct::lt(c, lo) & ~ct::lt(hi, c); }

// base64_class - all ones when c is a character of the Base64 alphabet or
// "=", by masks alone.
uint64_t base64_class(uint8_t c) {
  const uint64_t x = c;
  return in_range(x, 'A', 'Z') | in_range(x, 'a', 'z') | in_range(x, '0', '9') | ct::eq(x, '+') |
         ct::eq(x, '/') | ct::eq(x, '=');
}

Bytes text_bytes(const char* s) {
  return s ? Bytes(reinterpret_cast<const uint8_t*>(s), std::strlen(s)) : Bytes();
}

}  // namespace

// Every position is compared with the whole marker, without an early
// exit, and the first match is kept by masks; only whether and where the
// boundary stands is declared public.
int32_t find_marker(Bytes buf, Bytes marker) {
  if (!buf.data() || !marker.data() || buf.size() < marker.size()) return -1;
  const size_t last = buf.size() - marker.size();
  uint64_t found = 0, pos = 0;
  for (size_t p = 0; p <= last; ++p) {
    const Bytes window = buf.subspan(p, marker.size());
    uint64_t diff = 0;
    for (size_t i = 0; i < marker.size(); ++i) diff |= window[i] ^ marker[i];
    const uint64_t hit = ct::is_zero(diff) & ~found;
    pos = ct::select(hit, p, pos);
    found |= hit;
  }
  if (!ct::declassify(found)) return -1;
  return static_cast<int32_t>(ct::declassify(pos));
}

// Each range adds its value under its mask; a character outside every
// range gives 0.
uint8_t base64_char_value(uint8_t c) {
  const uint64_t x = c;
  const uint64_t v = (in_range(x, 'A', 'Z') & (x - 'A')) | (in_range(x, 'a', 'z') & (x - 'a' + 26)) |
                     (in_range(x, '0', '9') & (x - '0' + 52)) | (ct::eq(x, '+') & 62) |
                     (ct::eq(x, '/') & 63);
  return static_cast<uint8_t>(v);
}

bool pem_body(Bytes text, const char* begin_marker, const char* end_marker, std::span<char> out,
              size_t& count) {
  if (!text.data() || !begin_marker || !end_marker) return false;
  const Bytes begin = text_bytes(begin_marker);
  const int32_t b = find_marker(text, begin);
  const int32_t e = find_marker(text, text_bytes(end_marker));
  if (b < 0 || e < 0 || b >= e) return false;

  // The body runs from the first character after the begin marker to the
  // one before the end marker; markers that overlap leave it empty.
  const size_t start = static_cast<size_t>(b) + begin.size();
  const size_t stop = static_cast<size_t>(e);
  Bytes body;
  ByteReader r(text);
  if (stop > start && (!r.skip(start) || !r.bytes(stop - start, body))) return false;

  size_t n = 0;
  for (const uint8_t c : body) {
    // Whether a character belongs to the alphabet is the layout of the
    // lines (line ends, blanks), public; which character it is stays secret.
    if (!ct::declassify(base64_class(c) & 1)) continue;  // line ends, blanks, anything else
    if (n >= out.size()) return false;
    out[n++] = static_cast<char>(c);
  }
  count = n;
  return true;
}

int base64_decode(Bytes in, MutBytes out) {
  if (in.size() % 4 != 0) return -1;
  ByteReader r(in);
  ByteWriter w(out);
  Bytes g;
  while (r.bytes(4, g)) {
    const uint32_t a = base64_char_value(g[0]);
    const uint32_t b = base64_char_value(g[1]);
    const uint32_t c = base64_char_value(g[2]);
    const uint32_t d = base64_char_value(g[3]);
    w.u8(static_cast<uint8_t>((a << 2) | (b >> 4)));
    w.u8(static_cast<uint8_t>((b << 4) | (c >> 2)));
    w.u8(static_cast<uint8_t>((c << 6) | d));
  }
  if (!w.ok()) return -1;
  const MutBytes written = w.written();

  // The result is the size of the DER SEQUENCE that the output starts with
  // (short form, or long form of one or two octets); padding bytes after it
  // are not counted. Its tag and length octets are DER framing, public.
  ByteReader der(written);
  uint8_t tag, first;
  if (!der.u8(tag)) return 0;
  if (ct::declassify(tag) != 0x30) return static_cast<int>(written.size());
  if (!der.u8(first)) return -1;
  first = ct::declassify(first);
  size_t size;
  if (first == 0x81) {
    uint8_t l;
    if (!der.u8(l)) return -1;
    size = size_t{ct::declassify(l)} + 3;
  } else if (first == 0x82) {
    uint16_t l;
    if (!der.u16be(l)) return -1;
    size = size_t{ct::declassify(l)} + 4;
  } else {
    size = size_t{first} + 2;
  }
  if (size > written.size()) return -1;
  return static_cast<int>(size);
}

// framing_u8 - one tag or length octet of the key's DER: framing, so
// public (the octets of the values between them stay secret).
bool framing_u8(ByteReader& r, uint8_t& v) {
  if (!r.u8(v)) return false;
  ct::mark_public(&v, 1);
  return true;
}

int unpack_key(unpacked_key& k, Bytes der) {
  ByteReader r(der);
  uint8_t seq_tag, seq_len;
  // ECPrivateKey ::= SEQUENCE { version, privateKey, [0] parameters,
  // [1] publicKey }, each part read by position (RFC 5915 §3).
  if (!framing_u8(r, seq_tag) || !framing_u8(r, seq_len)) return -1;
  if (!framing_u8(r, k.version_tag) || !framing_u8(r, k.version_len)) return -1;
  if (k.version_len > sizeof(k.version) || !r.copy(MutBytes(k.version, k.version_len))) return -1;
  if (!framing_u8(r, k.prikey_tag) || !framing_u8(r, k.prikey_len)) return -1;
  if (!r.copy(MutBytes(k.prikey, k.prikey_len))) return -1;
  if (!framing_u8(r, k.params_tag) || !framing_u8(r, k.params_len) || !framing_u8(r, k.oid_tag) ||
      !framing_u8(r, k.oid_len)) {
    return -1;
  }
  if (!r.copy(MutBytes(k.oid, k.oid_len))) return -1;
  if (!framing_u8(r, k.pubkey_tag) || !framing_u8(r, k.pubkey_len) ||
      !framing_u8(r, k.bitstring_tag) || !framing_u8(r, k.bitstring_len)) {
    return -1;
  }
  if (!r.copy(MutBytes(k.bitstring, k.bitstring_len))) return -1;
  // The curve identifier and the public key are public.
  ct::mark_public(k.oid, k.oid_len);
  ct::mark_public(k.bitstring, k.bitstring_len);
  return static_cast<int>(der.size() - r.remaining());
}

// Every character of the field is read; the length, the text's framing,
// is the one thing declared public.
Bytes field_text(const char (&field)[WAPI_CERT_FIELD_LEN]) {
  const Bytes all(reinterpret_cast<const uint8_t*>(field), sizeof(field));
  uint64_t ended = 0, n = 0;
  for (const uint8_t c : all) {
    ended |= ct::is_zero(c);
    n += ~ended & 1;
  }
  return all.first(ct::declassify(n));
}

}  // namespace quorv::cert

using namespace quorv;
using namespace quorv::cert;

extern "C" {

char* get_realinfo_from_cert(char* out, const char* text, uint32_t len, const char* begin_marker,
                             const char* end_marker) {
  if (!out || !text || len > INT32_MAX) return nullptr;
  size_t n = 0;
  // The body is shorter than the text, so out (len bytes) always holds it.
  if (!pem_body(Bytes(reinterpret_cast<const uint8_t*>(text), len), begin_marker, end_marker,
                std::span<char>(out, len), n)) {
    return nullptr;
  }
  return out;
}

int Base64Dec(u8* out, const char* in, uint32_t n) {
  if (!out || (!in && n)) return -1;
  if (n % 4 != 0) return -1;
  return base64_decode(Bytes(reinterpret_cast<const uint8_t*>(in), in ? n : 0),
                       MutBytes(out, n / 4 * 3));
}

int unpack_private_key(unpacked_key* key, const u8* der, int16_t n) {
  if (!key || !der || n < 0) return -1;
  return unpack_key(*key, Bytes(der, static_cast<size_t>(n)));
}

}  // extern "C"
