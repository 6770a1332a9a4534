/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * supplicant_decls.h - a stand-in, written for this test, of the
 * declarations of a supplicant's own headers that the library's public
 * headers meet when a supplicant source includes both: its fixed-width
 * typedefs, its connection states (enum wpa_states) and its key algorithms
 * (enum wpa_alg), with the names and the order of the supplicant's.
 */
#ifndef QUORV_TEST_SUPPLICANT_DECLS_H
#define QUORV_TEST_SUPPLICANT_DECLS_H

#include <stdint.h>

typedef uint64_t u64;
typedef uint32_t u32;
typedef uint16_t u16;
typedef uint8_t u8;
typedef int64_t s64;
typedef int32_t s32;
typedef int16_t s16;
typedef int8_t s8;

enum wpa_states {
    WPA_DISCONNECTED,
    WPA_INTERFACE_DISABLED,
    WPA_INACTIVE,
    WPA_SCANNING,
    WPA_AUTHENTICATING,
    WPA_ASSOCIATING,
    WPA_ASSOCIATED,
    WPA_4WAY_HANDSHAKE,
    WPA_GROUP_HANDSHAKE,
    WPA_COMPLETED
};

enum wpa_alg {
    WPA_ALG_NONE,
    WPA_ALG_WEP,
    WPA_ALG_TKIP,
    WPA_ALG_CCMP,
    WPA_ALG_BIP_CMAC_128,
    WPA_ALG_GCMP,
    WPA_ALG_SMS4,
    WPA_ALG_KRK,
    WPA_ALG_GCMP_256,
    WPA_ALG_CCMP_256,
    WPA_ALG_BIP_GMAC_128,
    WPA_ALG_BIP_GMAC_256,
    WPA_ALG_BIP_CMAC_256
};

#endif /* QUORV_TEST_SUPPLICANT_DECLS_H */
