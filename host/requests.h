// SPDX-License-Identifier: BSD-3-Clause
// requests.h - internals of the host requests (host/requests.cc) that the
// white-box tests reach (hidden; nothing here is exported).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_internal.h"

namespace quorv::host {

// psk_derive_bk - BK = KD-HMAC-SHA256(key, "preshared key expansion for
// authentication and key negotiation")[0..15]. Writes 16 bytes to out and
// returns 0, or returns -1 without writing when key_len is 0 or a pointer
// is null.
[[nodiscard]] QUORV_HIDDEN int psk_derive_bk(const uint8_t* key, size_t key_len, uint8_t* out);

// kAsueIeLen - the length of the station's WAPI information element.
inline constexpr int kAsueIeLen = 24;

// write_asue_ie - the station's WAPI information element for the given
// authentication type (the PSK AKM for AUTH_TYPE_WAPI_PSK, the certificate
// AKM for any other) at the start of out; its length, kAsueIeLen, or 0
// (nothing written) when out is shorter. build_asue_ie - the same into
// sa.asue_ie (asue_ie_len = 24).
[[nodiscard]] QUORV_HIDDEN size_t write_asue_ie(MutBytes out, uint32_t ap_type);
QUORV_HIDDEN void build_asue_ie(wapi_sa& sa, uint32_t ap_type);

}  // namespace quorv::host
