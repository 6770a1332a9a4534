// SPDX-License-Identifier: BSD-3-Clause
// cert_internal.h - internal interface of the certificate subsystem: PEM
// framing, Base64, the EC private key layout and the certificate object.
// Nothing here is exported; white-box tests reach it through the static
// archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cert/quorv_cert.h"
#include "base/bytes.h"
#include "base/hidden.h"

namespace quorv::cert {

// PEM boundaries (RFC 7468 §2) of the three credentials.
inline constexpr const char* kCertBegin = "-----BEGIN CERTIFICATE-----";
inline constexpr const char* kCertEnd = "-----END CERTIFICATE-----";
inline constexpr const char* kKeyBegin = "-----BEGIN EC PRIVATE KEY-----";
inline constexpr const char* kKeyEnd = "-----END EC PRIVATE KEY-----";

// Size of the process-wide text and decode scratch buffers of a load; also
// the size of each PEM field of wapi_user_param.
inline constexpr size_t kScratchLen = 2048;

// find_marker - position of the first occurrence of marker in buf, or -1
// (null buffer or marker, or buf shorter than marker).
[[nodiscard]] QUORV_HIDDEN int32_t find_marker(Bytes buf, Bytes marker);

// base64_char_value - the 6-bit value of a Base64 character (RFC 4648 §4);
// every other character, "=" included, gives 0.
[[nodiscard]] QUORV_HIDDEN uint8_t base64_char_value(uint8_t c);

// pem_body - copies the Base64 characters ("=" included) between the first
// begin marker and the first end marker of text into out; count is their
// number. False when either marker is missing, the begin marker does not
// stand before the end marker, or out is too small.
[[nodiscard]] QUORV_HIDDEN bool pem_body(Bytes text, const char* begin_marker,
                                         const char* end_marker, std::span<char> out, size_t& count);

// base64_decode - Base64Dec over spans: decodes in (a multiple of 4
// characters) into out; returns the DER size or bytes written (see
// Base64Dec), or -1.
[[nodiscard]] QUORV_HIDDEN int base64_decode(Bytes in, MutBytes out);

// unpack_key - unpack_private_key over a span.
[[nodiscard]] QUORV_HIDDEN int unpack_key(unpacked_key& key, Bytes der);

// field_text - the text of a PEM field of wapi_user_param: up to its first
// NUL, or all of its kScratchLen characters.
[[nodiscard]] QUORV_HIDDEN Bytes field_text(const char (&field)[WAPI_CERT_FIELD_LEN]);

// object - the certificate object registered at index (the identity type),
// or null when none is registered there or the index is out of range.
[[nodiscard]] QUORV_HIDDEN cert_obj* object(uint16_t index);

// fixdata_id_by_ident - fills id with the subject, issuer and serial number
// of cert, read through the object registered at index, which also becomes
// id's type. Returns 0, -2 when a field cannot be read, -4 when no complete
// object is registered there. Writes the same trace lines as the exported
// zel_wai_fixdata_id_by_ident, which is its shim.
[[nodiscard]] QUORV_HIDDEN int fixdata_id_by_ident(const wai_cert& cert, wai_id& id,
                                                   uint16_t index);

// public_key - the public key of cert (the uncompressed point, 49 bytes)
// into point, the work of zel_x509_get_pubkey without its buffer: true and
// len = 49, with the same trace lines; false, with the same level-5 line
// where the key cannot be read.
[[nodiscard]] QUORV_HIDDEN bool public_key(const wai_cert& cert, std::span<uint8_t, 49> point,
                                           size_t& len);

}  // namespace quorv::cert
