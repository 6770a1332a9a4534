/*
 * quorv_crypto.h - the symmetric cryptography of libquorv.so: SMS4 and its
 * WPI modes, SHA-256, HMAC-SHA256, KD-HMAC-SHA256 and random challenges.
 * C11 and C++ compatible.
 */
#ifndef QUORV_CRYPTO_QUORV_CRYPTO_H
#define QUORV_CRYPTO_QUORV_CRYPTO_H

#include <stdint.h>

#include "host/quorv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SMS4 (SM4) block cipher ---- */
extern QUORV_API const uint32_t SBOX[256];
extern QUORV_API const uint32_t CK[32];

QUORV_API uint32_t LS(uint32_t x, uint32_t n);
QUORV_API uint32_t TAO(uint32_t a);
QUORV_API uint32_t L(uint32_t b);
QUORV_API uint32_t LP(uint32_t b);
QUORV_API uint32_t T(uint32_t x);
QUORV_API uint32_t TP(uint32_t x);
QUORV_API uint32_t F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk);
QUORV_API void R(uint32_t *x);
QUORV_API void RK_generate(const u8 *key, uint32_t *rk);
QUORV_API void SMS4_init(const u8 *key, uint32_t *rk);
QUORV_API void SMS4_encrypt(const u8 *in, u8 *out, const uint32_t *rk);
QUORV_API void SMS4_decrypt(const u8 *in, u8 *out, const uint32_t *rk);
QUORV_API void SMS4KeyExt(const u8 *key, uint32_t *rk);
QUORV_API void SMS4Crypt(const u8 *in, u8 *out, const uint32_t *rk);

/* ---- WPI: SMS4-OFB encryption and CBC-MAC ---- */
QUORV_API int wpi_encrypt(const u8 *iv, const u8 *in, uint32_t len, const u8 *key, u8 *out);
QUORV_API int wpi_decrypt(const u8 *iv, const u8 *in, uint32_t len, const u8 *key, u8 *out);
QUORV_API int wpi_pmac(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);
QUORV_API int wpi_pmac_enc(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);
QUORV_API int wpi_pmac_dec(const u8 *iv, const u8 *in, uint32_t blocks, const u8 *key, u8 *mac);

/* ---- SHA-256 ---- */
typedef struct sha256_context {
    uint32_t count_lo;
    uint32_t count_hi;
    uint32_t buffered;
    uint32_t H[8];
    uint32_t W[64];
    uint32_t K[64];
    u8 block[64];
    uint32_t work[10];
} sha256_context;

QUORV_API void sha256Init(sha256_context *ctx);
QUORV_API void sha256Update(sha256_context *ctx, const u8 *data, uint32_t len);
QUORV_API void sha256Final(sha256_context *ctx, u8 *digest);
QUORV_API void sha256Transform(sha256_context *ctx);
QUORV_API void sha256Encode(const uint32_t *in, u8 *out, uint32_t len);
QUORV_API void sha256Decode(const u8 *in, uint32_t len, uint32_t *out);
QUORV_API int mhash_sha256(const u8 *msg, uint32_t len, u8 *digest);
QUORV_API void hmacSHA256(const u8 *text, uint32_t text_len, const u8 *key, uint32_t key_len,
                          u8 *mac);
QUORV_API int wapi_hmac_sha256(const u8 *text, uint32_t text_len, const u8 *key,
                               uint32_t key_len, u8 *out, uint32_t out_len);
QUORV_API void KD_hmac_sha256(const u8 *text, uint32_t text_len, const u8 *key,
                              uint32_t key_len, u8 *out, uint32_t out_len);
QUORV_API int mhash_sha256_ecc(const u8 *msg, uint32_t len, u8 *digest);
QUORV_API int hmac_sha256_ecc(const u8 *text, uint32_t text_len, const u8 *key, int key_len,
                              u8 *out, uint32_t out_len);
QUORV_API uint32_t KD_hmac_sha256_ecc(const u8 *text, uint32_t text_len, const u8 *key,
                                      uint32_t key_len, u8 *out, uint32_t out_len);

/* ---- Random challenges ---- */
QUORV_API int WIFI_get_rand_byte(void);
QUORV_API void get_random(u8 *buf, int len);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_CRYPTO_QUORV_CRYPTO_H */
