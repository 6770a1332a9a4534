// pem.cc - PEM framing (RFC 7468), Base64 decoding (RFC 4648 §4) and the
// positional layout of an EC private key (RFC 5915, SEC 1 §C.4).
//
// The texts are the host's credential fields; every character is read
// through a ByteReader over the field's own length.
#include <cstring>

#include "cert/internal.h"

namespace quorv::cert {

namespace {

bool is_base64_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

Bytes text_bytes(const char* s) {
  return s ? Bytes(reinterpret_cast<const uint8_t*>(s), std::strlen(s)) : Bytes();
}

}  // namespace

int32_t find_marker(Bytes buf, Bytes marker) {
  if (!buf.data() || !marker.data() || buf.size() < marker.size()) return -1;
  ByteReader r(buf);
  for (int32_t pos = 0;; ++pos) {
    ByteReader probe = r;
    Bytes window;
    if (!probe.bytes(marker.size(), window)) return -1;
    if (std::memcmp(window.data(), marker.data(), marker.size()) == 0) return pos;
    if (!r.skip(1)) return -1;
  }
}

uint8_t base64_char_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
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
    if (!is_base64_char(c)) continue;  // line ends, blanks, anything else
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
  // are not counted.
  ByteReader der(written);
  uint8_t tag, first;
  if (!der.u8(tag)) return 0;
  if (tag != 0x30) return static_cast<int>(written.size());
  if (!der.u8(first)) return -1;
  size_t size;
  if (first == 0x81) {
    uint8_t l;
    if (!der.u8(l)) return -1;
    size = size_t{l} + 3;
  } else if (first == 0x82) {
    uint16_t l;
    if (!der.u16be(l)) return -1;
    size = size_t{l} + 4;
  } else {
    size = size_t{first} + 2;
  }
  if (size > written.size()) return -1;
  return static_cast<int>(size);
}

int unpack_key(unpacked_key& k, Bytes der) {
  ByteReader r(der);
  uint8_t seq_tag, seq_len;
  // ECPrivateKey ::= SEQUENCE { version, privateKey, [0] parameters,
  // [1] publicKey }, each part read by position (RFC 5915 §3).
  if (!r.u8(seq_tag) || !r.u8(seq_len)) return -1;
  if (!r.u8(k.version_tag) || !r.u8(k.version_len)) return -1;
  if (k.version_len > sizeof(k.version) || !r.copy(MutBytes(k.version, k.version_len))) return -1;
  if (!r.u8(k.prikey_tag) || !r.u8(k.prikey_len)) return -1;
  if (!r.copy(MutBytes(k.prikey, k.prikey_len))) return -1;
  if (!r.u8(k.params_tag) || !r.u8(k.params_len) || !r.u8(k.oid_tag) || !r.u8(k.oid_len)) return -1;
  if (!r.copy(MutBytes(k.oid, k.oid_len))) return -1;
  if (!r.u8(k.pubkey_tag) || !r.u8(k.pubkey_len) || !r.u8(k.bitstring_tag) ||
      !r.u8(k.bitstring_len)) {
    return -1;
  }
  if (!r.copy(MutBytes(k.bitstring, k.bitstring_len))) return -1;
  return static_cast<int>(der.size() - r.remaining());
}

Bytes field_text(const char (&field)[WAPI_CERT_FIELD_LEN]) {
  const Bytes all(reinterpret_cast<const uint8_t*>(field), sizeof(field));
  ByteReader r(all);
  size_t n = 0;
  uint8_t c;
  while (r.u8(c) && c != 0) ++n;
  return all.first(n);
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
