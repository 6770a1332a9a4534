/*
 * quorv_ecc.h - elliptic-curve cryptography of libquorv.so on the 192-bit
 * prime curve of GB 15629.11 (ECDSA with SHA-256, ECDH, key generation).
 * C11 and C++ compatible.
 *
 * Octet encodings: private key 24 bytes (big-endian d); public key 49 bytes
 * (0x04, x, y); signature 48 bytes (r, s); ECDH secret 24 bytes (x).
 */
#ifndef QUORV_ECC_QUORV_ECC_H
#define QUORV_ECC_QUORV_ECC_H

#include <stdint.h>

#include "host/quorv.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORV_API int ECC_Init(void);
QUORV_API int ecc192_genkey(u8 *priv, u8 *pub);
QUORV_API int ecc192_sign(const u8 *priv, const u8 *msg, uint32_t len, u8 *sig);
QUORV_API int ecc192_verify(const u8 *pub, const u8 *msg, uint32_t len, const u8 *sig, int sig_len);
QUORV_API int ecc192_ecdh(const u8 *priv, const u8 *peer_pub, u8 *secret);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_ECC_QUORV_ECC_H */
