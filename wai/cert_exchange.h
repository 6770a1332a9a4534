// SPDX-License-Identifier: BSD-3-Clause
// cert_exchange.h - the certificate authentication exchange of WAI
// (GB 15629.11, WAI certificate authentication): authentication activation (subtype 3),
// access authentication request (subtype 4) and access authentication
// response (subtype 5), with the BK derivation that closes it.
//
// Hidden like the other message handlers: the receive state machine
// dispatches to them; white-box tests reach them through the static
// archive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/quorv_base.h"
#include "wai/wai_internal.h"

namespace quorv::wai {

// Flag bits of the certificate exchange messages.
inline constexpr uint8_t kFlagBkRekeying = 0x01;     // bit 0
inline constexpr uint8_t kFlagPreAuth = 0x02;        // bit 1
inline constexpr uint8_t kFlagCertVerifyReq = 0x04;  // bit 2: station asks for ASU verification
inline constexpr uint8_t kFlagCertVerifyRes = 0x08;  // bit 3: response carries the ASU result

// Identity, certificate, parameter and attribute types the station speaks.
inline constexpr uint16_t kIdTypeX509 = 1;
inline constexpr uint16_t kCertTypeX509 = 1;
inline constexpr uint8_t kParamTypeOid = 1;
inline constexpr uint8_t kAttrSignature = 1;
inline constexpr uint8_t kAttrCertResult = 2;

// DER of the object identifier 1.2.156.11235.1.1.2.1, the 192-bit curve of
// GB 15629.11: the only ECDH parameter (and signature parameter) accepted.
inline constexpr std::array<uint8_t, WAI_ECDH_PARA_LEN> kCurveOid = {
    0x06, 0x09, 0x2A, 0x81, 0x1C, 0xD7, 0x63, 0x01, 0x01, 0x02, 0x01};

// Sizes of the wire elements.
inline constexpr size_t kAuthIdLen = 32;
// The station's temporary ECDH key pair (wai_key_data): the public key
// 0x04 || x || y and the private key.
inline constexpr size_t kTempPubKeyLen = 49;
inline constexpr size_t kTempPrivKeyLen = 24;
inline constexpr size_t kSignatureLen = 48;  // r || s
inline constexpr size_t kEcdhSecretLen = 24;

// The activation carries at least its fixed fields: flag, identifier, two
// (type, length) pairs and the ECDH parameter's type and length.
inline constexpr size_t kActivationMinPayload = 44;
// The ECDH parameter's type and length, which follow the AE certificate.
inline constexpr size_t kEcdhParaHeaderLen = 3;
// The fixed bytes that follow the ASU identity data in an activation:
// certificate type and length, ECDH parameter type and length.
inline constexpr size_t kActivationTailFixed = 4 + kEcdhParaHeaderLen;
// The response reaches at least the ASUE key data length byte.
inline constexpr size_t kResponseMinPayload = 67;

// Fixed part of the request frame around n (AE identity), c (station
// certificate) and m (station identity): 224 + n + c + m bytes.
inline constexpr size_t kRequestFixedLen = 224;
// The serialised signature algorithm block of the curve.
inline constexpr size_t kSignAlgBlockLen = 18;

// request_frame_len - length of the access authentication request the
// station sends with the given identity and certificate sizes.
constexpr size_t request_frame_len(size_t ae_id_len, size_t cert_len, size_t asue_id_len) {
  return kRequestFixedLen + ae_id_len + cert_len + asue_id_len;
}

// payload_too_short - the line "WPA: WAI frame payload too short" (level
// 5) of a certificate-exchange message whose fields overrun its payload.
QUORV_HIDDEN void payload_too_short();

// set_sign_alg - fills the station's signature algorithm block: SHA-256,
// ECDSA on the 192-bit curve, parameter = the curve's identifier.
QUORV_HIDDEN void set_sign_alg(wai_sign_alg& alg);


// waigroup_cert_1_3 - handles an authentication activation (subtype 3). On
// success a new temporary key pair and challenge are drawn and
// waigroup_cert_2_3_send answers; every failed check drops the frame
// without an answer and leaves wapi_state as it was.
QUORV_HIDDEN void waigroup_cert_1_3(asue_context& ctx, Station& st, const RxFrame& f);
// waigroup_cert_2_3_send - builds, signs, sends and stores the access
// authentication request (subtype 4) in buffers of its own; on success
// wapi_state becomes 2. Returns false when nothing was sent
// (request too long, no credentials, signing refused).
QUORV_HIDDEN bool waigroup_cert_2_3_send(asue_context& ctx, Station& st);
// ResponseResult - the outcome of an access authentication response, with
// the handler's integers: accepted (0; wapi_state 3, new BK, BKID and next
// authentication identifier), a check failed (-1: the request goes out
// again), the authentication failed (-2: the association ends; only from a
// response whose ASU and AE signatures verified).
enum class ResponseResult : int { kAccepted = 0, kCheckFailed = -1, kAuthFailed = -2 };

// waigroup_cert_3_3 - handles an access authentication response (subtype
// 5) over its body.
[[nodiscard]] QUORV_HIDDEN ResponseResult waigroup_cert_3_3(asue_context& ctx, Bytes body);
// asue_certauthbk_derivation - BK, BKID and the next authentication
// identifier from the ECDH secret of the two temporary keys and both
// challenges; the AE's challenge nae and temporary key ae_key (of a
// verified response) are stored in ctx with them. False (nothing changed)
// when the AE's key is not a valid point or the ECDH fails.
[[nodiscard]] QUORV_HIDDEN bool asue_certauthbk_derivation(asue_context& ctx, Bytes nae,
                                                           Bytes ae_key);

}  // namespace quorv::wai
