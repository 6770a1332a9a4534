// SPDX-License-Identifier: BSD-3-Clause
// wai_offsets.h - where the fields of a WAI frame stand, for the tests and
// tools that read or alter frames by hand (GB 15629.11 frame layout).
//
// Header fields count from the frame's first byte; message fields count
// from the body (the frame offset is kBody + the body offset): write
// f[kBody + usk::kUskid].
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv::test::wai_at {

// The 12-byte header.
inline constexpr size_t kStype = 3;
inline constexpr size_t kLength = 6;
inline constexpr size_t kPacketsSc = 8;
inline constexpr size_t kFragSc = 10;
inline constexpr size_t kFragFlag = 11;
inline constexpr size_t kBody = 12;

// Unicast key negotiation request, response and confirmation (subtypes 8,
// 9, 10): the fixed fields they share. kChallenge is the first challenge:
// the AE's in a request, the station's in a response and a confirmation.
namespace usk {
inline constexpr size_t kFlag = 0;
inline constexpr size_t kBkid = 1;
inline constexpr size_t kUskid = 17;
inline constexpr size_t kAddid = 18;
inline constexpr size_t kChallenge = 30;
inline constexpr size_t kSecondChallenge = 62;  // response: the AE's challenge
inline constexpr size_t kFixedLen = 62;
}  // namespace usk

// Multicast key announcement and response (subtypes 11, 12).
namespace msk {
inline constexpr size_t kFlag = 0;
inline constexpr size_t kMskid = 1;
inline constexpr size_t kUskid = 2;
inline constexpr size_t kAddid = 3;
// The response echoes flag, MSKID, USKID and ADDID (15 bytes) and then the
// key announcement identifier, which stands after the 16-byte packet number
// in the announcement; the response's MIC follows the identifier.
inline constexpr size_t kEchoedLen = 15;
inline constexpr size_t kIdLen = 16;
inline constexpr size_t kAnnouncementId = 31;
inline constexpr size_t kResponseId = 15;
inline constexpr size_t kResponseMic = 31;
}  // namespace msk

// The certificate exchange (subtypes 3, 4, 5): the activation, request and
// response all start with the flag byte. The activation and the request
// then carry the authentication identifier; the request the station's
// challenge, its temporary key's length byte and the key; the response
// the echoed station's challenge, the AE's challenge, the access result,
// the station's temporary key (length byte, key) and from there the AE's
// key, the identities and the attributes.
namespace cert {
inline constexpr size_t kFlag = 0;
inline constexpr size_t kActivationAuthId = 1;
inline constexpr size_t kRequestAuthId = 1;
inline constexpr size_t kRequestAsueChallenge = 33;
inline constexpr size_t kRequestAsueKey = 66;
inline constexpr size_t kResponseAsueChallenge = 1;
inline constexpr size_t kResponseAeChallenge = 33;
inline constexpr size_t kResponseAsueKeyLen = 66;
inline constexpr size_t kResponseAsueKey = 67;
}  // namespace cert

// subtype_name - the name of a WAI message subtype, "(none)" for 0 and for
// the subtypes this station does not know.
inline const char* subtype_name(uint8_t stype) {
  static const char* const names[] = {"(none)",
                                      "pre-authentication start",
                                      "STAKey request",
                                      "authentication activation",
                                      "access authentication request",
                                      "access authentication response",
                                      "certificate authentication request",
                                      "certificate authentication response",
                                      "unicast key negotiation request",
                                      "unicast key negotiation response",
                                      "unicast key negotiation confirmation",
                                      "multicast key announcement",
                                      "multicast key response"};
  return stype < sizeof(names) / sizeof(names[0]) ? names[stype] : "(none)";
}

}  // namespace quorv::test::wai_at
