// SPDX-License-Identifier: BSD-3-Clause
// der.h - the forward-only DER reader of the certificate walk, and the walk
// through the fixed field order of an X.509 v3 TBSCertificate (X.690 §8.1,
// RFC 5280 §4.1). Internal to the certificate subsystem.
//
// Every read goes through quorv::ByteReader. An element is entered as a
// child reader over exactly its content, so nothing inside it can reach past
// its end (nor past the certificate's bytes). A failed read leaves the
// reader where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/hidden.h"
#include "base/quorv_base.h"

namespace quorv::cert {

// Tags of the certificate shape (X.690 §8.1.2, universal class).
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagUtcTime = 0x17;
inline constexpr uint8_t kTagGeneralizedTime = 0x18;
// Low five bits of an identifier octet: the tag number; all set announces
// the high-tag-number form (X.690 §8.1.2.4).
inline constexpr uint8_t kTagNumberMask = 0x1F;

// Longest OBJECT IDENTIFIER content the walk copies.
inline constexpr size_t kMaxOidLen = 100;
// Longest Name or serialNumber element a cert_field holds.
inline constexpr size_t kMaxFieldLen = 255;
// The subjectPublicKey BIT STRING of a key on the 192-bit curve: the
// unused-bits octet and the 49-byte uncompressed point.
inline constexpr size_t kPubKeyBitStringLen = 50;
inline constexpr size_t kPubKeyLen = 49;
// One half of an r || s signature.
inline constexpr size_t kSigHalfLen = 24;

// der_read_length - the length octets at r (X.690 §8.1.3): short form; 0x80
// (indefinite, not DER) read as 0; long form of 1 to 127 octets. A value too
// large for any certificate saturates at SIZE_MAX, so the bounds test of the
// caller refuses it.
[[nodiscard]] QUORV_HIDDEN bool der_read_length(ByteReader& r, size_t& len);

// der_read_header - consumes identifier and length octets; r stands on the
// first content octet and len is the content length. Fails when the
// content would run past the end of r. The tag is not returned: a caller
// that needs it peeks first.
[[nodiscard]] QUORV_HIDDEN bool der_read_header(ByteReader& r, size_t& len);

// der_peek - the next octet without consuming it.
[[nodiscard]] QUORV_HIDDEN bool der_peek(const ByteReader& r, uint8_t& octet);

// der_enter - reads the header at r; content is a child reader over exactly
// the element's content, and r moves past the whole element.
[[nodiscard]] QUORV_HIDDEN bool der_enter(ByteReader& r, ByteReader& content);

// der_take_element - the complete element at r (identifier through the end
// of the content); r moves past it.
[[nodiscard]] QUORV_HIDDEN bool der_take_element(ByteReader& r, Bytes& element);

// der_read_oid - the OBJECT IDENTIFIER at r (tag 0x06, content at most
// kMaxOidLen octets) and the parameters element after it. A NULL is measured
// as two octets; any other parameters as a one-octet tag, its length octets
// and the content. r moves past the parameters.
[[nodiscard]] QUORV_HIDDEN bool der_read_oid(ByteReader& r, Bytes& oid, Bytes& params);

// der_skip_validity - passes over the Validity SEQUENCE; notBefore and
// notAfter must carry UTCTime or GeneralizedTime. The dates are not read.
[[nodiscard]] QUORV_HIDDEN bool der_skip_validity(ByteReader& r);

// Stopping points of the walk through the TBSCertificate.
enum class WalkStop { kSerial, kIssuer, kSubject, kPublicKey };

// CertFields - what a walk passed, as views into the certificate.
struct CertFields {
  Bytes serial;    // serialNumber INTEGER element
  Bytes issuer;    // issuer Name element
  Bytes subject;   // subject Name element
  ByteReader spki; // at the subjectPublicKeyInfo (kPublicKey only)
};

// cert_walk - walks the certificate DER from its outer SEQUENCE to the
// field `stop`, filling `out` up to that field. The serialNumber element
// must be at most kMaxFieldLen octets.
[[nodiscard]] QUORV_HIDDEN bool cert_walk(Bytes der, WalkStop stop, CertFields& out);

// parse_pubkey - ParsePubKey on a reader: out empty asks for the size only
// (len = 50, r unchanged); otherwise out must hold 49 bytes, gets the point
// and r moves past the subjectPublicKeyInfo.
enum class PubKeyResult { kFail, kSize, kKey };
[[nodiscard]] QUORV_HIDDEN PubKeyResult parse_pubkey(ByteReader& r, MutBytes out, size_t& len);

// tbs_element - the complete TBSCertificate element of the certificate.
[[nodiscard]] QUORV_HIDDEN bool tbs_element(Bytes der, Bytes& tbs);

// signature_value - r || s of the signatureValue, each right-aligned into 24
// bytes of out (48 bytes). Writes r before reading s.
[[nodiscard]] QUORV_HIDDEN bool signature_value(Bytes der, std::span<uint8_t, 2 * kSigHalfLen> out);

// cert_bytes - the DER bytes of a wai_cert; refused when len exceeds the
// record's room.
[[nodiscard]] QUORV_HIDDEN bool cert_bytes(const wai_cert* cert, Bytes& der);

}  // namespace quorv::cert
