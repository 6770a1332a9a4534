/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv_crypto.h - the symmetric cryptography of libquorv.so: SMS4 and its
 * WPI modes, SHA-256, HMAC-SHA256, KD-HMAC-SHA256 and random challenges.
 * C11 and C++ compatible.
 *
 * All buffers belong to the caller. Keys and blocks of SMS4 are 16 bytes,
 * round keys 32 words, digests and MACs 32 bytes. Argument order of the MAC
 * and derivation functions: text and its length, key and its length, then
 * the output (and its length). Every function reads its whole input before
 * writing an output that may share the input's buffer. The level-2 trace
 * lines these functions write carry names and lengths, never key bytes.
 */
#ifndef QUORV_CRYPTO_QUORV_CRYPTO_H
#define QUORV_CRYPTO_QUORV_CRYPTO_H

#include <stdint.h>

#include "../base/quorv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SMS4 (SM4, GB/T 32907-2016) block cipher ---- */

/* SBOX - the S-box: entry i holds the S-box value of byte i (0 to 255). */
extern QUORV_API const uint32_t SBOX[256];
/* CK - the fixed parameters CK0..CK31 of the key schedule. */
extern QUORV_API const uint32_t CK[32];

/* LS - x rotated left by n bits (n modulo 32). */
QUORV_API uint32_t LS(uint32_t x, uint32_t n);
/* TAO - the S-box on each byte of a. */
QUORV_API uint32_t TAO(uint32_t a);
/* L / LP - the linear transforms of the rounds and of the key schedule. */
QUORV_API uint32_t L(uint32_t b);
QUORV_API uint32_t LP(uint32_t b);
/* T / TP - L(TAO(x)) and LP(TAO(x)). */
QUORV_API uint32_t T(uint32_t x);
QUORV_API uint32_t TP(uint32_t x);
/* F - one round: x0 ^ T(x1 ^ x2 ^ x3 ^ rk). */
QUORV_API uint32_t F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk);
/* R - reverses the order of the four words at x in place. */
QUORV_API void R(uint32_t *x);
/* RK_generate / SMS4_init - the 32 round keys of a 16-byte key into rk. */
QUORV_API void RK_generate(const u8 *key, uint32_t *rk);
QUORV_API void SMS4_init(const u8 *key, uint32_t *rk);
/* SMS4_encrypt / SMS4_decrypt - one 16-byte block; in may equal out. */
QUORV_API void SMS4_encrypt(const u8 *in, u8 *out, const uint32_t *rk);
QUORV_API void SMS4_decrypt(const u8 *in, u8 *out, const uint32_t *rk);
/* SMS4KeyExt / SMS4Crypt - SMS4_init / SMS4_encrypt between two level-2
 * trace lines. */
QUORV_API void SMS4KeyExt(const u8 *key, uint32_t *rk);
QUORV_API void SMS4Crypt(const u8 *in, u8 *out, const uint32_t *rk);

/* ---- WPI: SMS4-OFB encryption and CBC-MAC (GB 15629.11) ---- */

/* wpi_encrypt - len bytes of in XOR the keystream E(iv), E(E(iv)), ... into
 * out (which may be in). Note the order: IV first, key fourth. Returns 0,
 * or 1 with nothing written when len is 0. wpi_decrypt is the same. */
QUORV_API int wpi_encrypt(const u8 *iv, const u8 *in, uint32_t len, const u8 *key, u8 *out);
QUORV_API int wpi_decrypt(const u8 *iv, const u8 *in, uint32_t len, const u8 *key, u8 *out);
/* wpi_pmac - the CBC-MAC E(..E(E(E(iv) ^ B1) ^ B2).. ^ Bn) over `blocks`
 * whole 16-byte blocks (a count of blocks, not bytes) into mac (16 bytes).
 * Returns 0, or 1 with mac untouched unless 1 <= blocks <= 4096.
 * wpi_pmac_enc and wpi_pmac_dec are the same. */
QUORV_API int wpi_pmac(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);
QUORV_API int wpi_pmac_enc(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);
QUORV_API int wpi_pmac_dec(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);

/* ---- SHA-256 (FIPS 180-4) ---- */

/* sha256_context - the caller's record of an incremental SHA-256. */
typedef struct sha256_context {
    uint32_t count_lo;   /* bits taken in, low 32 bits */
    uint32_t count_hi;   /* bits taken in, high 32 bits */
    uint32_t buffered;   /* bytes waiting in block, 0 to 63 */
    uint32_t H[8];       /* chaining value */
    uint32_t W[64];      /* message schedule (scratch) */
    uint32_t K[64];      /* the SHA-256 constants, written by sha256Init */
    u8 block[64];        /* block buffer */
    uint32_t work[10];   /* T1, T2, a..h (scratch) */
} sha256_context;

/* sha256Init - starts a message. sha256Update - appends len bytes (any
 * split gives the same digest). sha256Final - the 32-byte digest; the
 * context must be initialised again afterwards. sha256Transform - the
 * compression of the block buffer into H. */
QUORV_API void sha256Init(sha256_context *ctx);
QUORV_API void sha256Update(sha256_context *ctx, const u8 *data, uint32_t len);
QUORV_API void sha256Final(sha256_context *ctx, u8 *digest);
QUORV_API void sha256Transform(sha256_context *ctx);
/* sha256Encode / sha256Decode - words to bytes and back, most significant
 * byte first; len counts bytes and is a multiple of 4. */
QUORV_API void sha256Encode(const uint32_t *in, u8 *out, uint32_t len);
QUORV_API void sha256Decode(const u8 *in, uint32_t len, uint32_t *out);
/* mhash_sha256 - the digest of msg (digest may be msg); traces the length;
 * returns 8. */
QUORV_API int mhash_sha256(const u8 *msg, uint32_t len, u8 *digest);

/* ---- HMAC-SHA256 (RFC 2104) and KD-HMAC-SHA256 (GB 15629.11) ---- */

/* hmacSHA256 - the 32-byte HMAC-SHA256 of text under key. */
QUORV_API void hmacSHA256(const u8 *text, uint32_t text_len, const u8 *key, uint32_t key_len,
                          u8 *mac);
/* wapi_hmac_sha256 - the first out_len bytes of the HMAC; traces the
 * lengths; returns the number of bytes written (out_len, at most 32). */
QUORV_API int wapi_hmac_sha256(const u8 *text, uint32_t text_len, const u8 *key,
                               uint32_t key_len, u8 *out, uint32_t out_len);
/* KD_hmac_sha256 - out_len bytes of HMAC(key, text) | HMAC(key, block 1) |
 * ...; writes exactly out_len bytes; out may be text; traces the lengths. */
QUORV_API void KD_hmac_sha256(const u8 *text, uint32_t text_len, const u8 *key,
                              uint32_t key_len, u8 *out, uint32_t out_len);
/* The _ecc family: the same digests and MACs without sha256_context.
 * mhash_sha256_ecc - the digest, untraced; 0 (1 for a missing buffer).
 * hmac_sha256_ecc - the first out_len (at most 32) bytes of the HMAC; a
 * key_len of 0 or below is the empty key; 0, or 1 with nothing written for
 * a missing buffer with a non-zero length or an out_len above 32.
 * KD_hmac_sha256_ecc - the bytes of KD_hmac_sha256, traced once per block
 * as wapi_hmac_sha256; returns out_len. */
QUORV_API int mhash_sha256_ecc(const u8 *msg, uint32_t len, u8 *digest);
QUORV_API int hmac_sha256_ecc(const u8 *text, uint32_t text_len, const u8 *key, int key_len,
                              u8 *out, uint32_t out_len);
QUORV_API uint32_t KD_hmac_sha256_ecc(const u8 *text, uint32_t text_len, const u8 *key,
                                      uint32_t key_len, u8 *out, uint32_t out_len);

/* ---- Random challenges ---- */

/* WIFI_get_rand_byte - one byte (0 to 255) from the platform's secure
 * random source. */
QUORV_API int WIFI_get_rand_byte(void);
/* get_random - len (not negative) random bytes into buf, whitened with
 * KD-HMAC-SHA256 under the library's fixed public whitening key; a length
 * of 0 writes nothing. */
QUORV_API void get_random(u8 *buf, int len);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_CRYPTO_QUORV_CRYPTO_H */
