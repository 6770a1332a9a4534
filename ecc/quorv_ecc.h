/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv_ecc.h - elliptic-curve cryptography of libquorv.so on the 192-bit
 * prime curve of GB 15629.11 (OID 1.2.156.11235.1.1.2.1): ECDSA with
 * SHA-256, ECDH and key generation. C11 and C++ compatible.
 *
 * Octet encodings (big-endian, fixed length, zero-filled on the left):
 *   private key     24 bytes  d
 *   public key      49 bytes  0x04, x (24 bytes), y (24 bytes)
 *   signature       48 bytes  r (24 bytes), s (24 bytes)
 *   ECDH secret     24 bytes  x of the shared point
 *
 * Digit-array forms of the lower-level functions: 32-bit digits, least
 * significant first; a coordinate is exactly 6 digits.
 *
 * The functions need no preparation (ECC_Init is kept for hosts that call
 * it). Nothing here is thread-safe: the library runs on the host's
 * event-loop thread only. Every buffer belongs to the caller.
 */
#ifndef QUORV_ECC_QUORV_ECC_H
#define QUORV_ECC_QUORV_ECC_H

#include <stdint.h>

#include "../base/quorv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of a BigNum in 32-bit digits (448 bits). */
#define BIGNUM_MAX_DIGITS 14
/* Digits of a curve coordinate or scalar (192 bits). */
#define ECC192_DIGITS 6

#define ECC192_PRIVKEY_LEN 24
#define ECC192_PUBKEY_LEN 49
#define ECC192_SIG_LEN 48
#define ECC192_SECRET_LEN 24

/* BigNum - an unsigned integer of up to 448 bits: the sum of digits[i] *
 * 2^(32*i) for i below ndigits. Digits at ndigits and above carry no
 * meaning. Zero is ndigits 0, or ndigits 1 with digits[0] 0. */
typedef struct BigNum {
    int32_t ndigits;
    uint32_t digits[BIGNUM_MAX_DIGITS];
} BigNum;

/* EccPointWords - an affine point as two caller-owned arrays of exactly 6
 * digits each. Both arrays all zero stand for the point at infinity. */
typedef struct EccPointWords {
    uint32_t *x;
    uint32_t *y;
} EccPointWords;

/* ECC_Init - returns 1. The curve and its tables are constant data, so
 * there is nothing left to prepare; it stays for hosts that call it. */
QUORV_API int ECC_Init(void);

/* FpMinus - r = modulus - a, except that a one-digit zero is copied as it
 * is. Returns 0. r may be a. */
QUORV_API int FpMinus(const BigNum *a, const BigNum *modulus, BigNum *r);

/* KTimesPoint - R = k*P for the scalar of *ndigits digits at k (at most 6)
 * and the point P. Returns 1 (R all zero for the point at infinity, which
 * P all zero stands for too), or 0 with R untouched when k is not below the
 * group order n or P is not a point of the curve with coordinates below p.
 * The two bit sizes (192) are not read. The running time and memory
 * accesses do not depend on the scalar (only whether it is below n is
 * public). */
QUORV_API int KTimesPoint(const uint32_t *k, const int32_t *ndigits, const EccPointWords *P,
                          int p_bits, EccPointWords *R, int r_bits);

/* ecc192_genkey - a fresh key pair from arc4random_buf: the private key
 * (24 bytes) and the public key (49 bytes). Returns 0, non-zero on a null
 * pointer. */
QUORV_API int ecc192_genkey(u8 *priv, u8 *pub);

/* ecc192_sign - ECDSA signature (r, s) over SHA-256(msg), with e taken as
 * the whole digest modulo n. Returns 48, or 0 with nothing written on a
 * null pointer or a private key that is zero or not below n. */
QUORV_API int ecc192_sign(const u8 *priv, const u8 *msg, uint32_t len, u8 *sig);

/* ecc192_verify - 1 when sig (two halves of sig_len/2 bytes each, an odd
 * last byte ignored) is a valid signature of msg under the 49-byte public
 * key, else 0. Byte 0 of the key is not read; a key whose coordinates are
 * not below p or whose point is not on the curve gives 0. */
QUORV_API int ecc192_verify(const u8 *pub, const u8 *msg, uint32_t len, const u8 *sig,
                            int sig_len);

/* ecc192_ecdh - secret = x of priv*Q for the peer's 49-byte public key Q.
 * Returns 24, or 0 with nothing written when the private key is zero or not
 * below n, or the peer key does not start with 0x04, has a coordinate not
 * below p or is not a point of the curve. */
QUORV_API int ecc192_ecdh(const u8 *priv, const u8 *peer_pub, u8 *secret);

/* Sign_With_Private_Key - ecc192_sign over the private key as digits
 * (least significant first, ndigits of them, at most 6). Returns 48, or 0
 * with nothing written as ecc192_sign does. */
QUORV_API int Sign_With_Private_Key(u8 *sig, const u8 *msg, uint32_t len, const uint32_t *priv,
                                    int32_t ndigits);

/* Verify_With_Public_Key - ecc192_verify over the public key as two 6-digit
 * arrays. Returns 1 or 0. */
QUORV_API int Verify_With_Public_Key(const u8 *msg, uint32_t len, const u8 *sig, int sig_len,
                                     const uint32_t *x, const uint32_t *y);

/* PubKeyToOctetString - writes x then y, 24 bytes each, into out and sets
 * *out_len to 48. capacity applies to each coordinate and must be at least
 * 24. Returns 0. */
QUORV_API int PubKeyToOctetString(const EccPointWords *point, uint32_t capacity,
                                  uint32_t *out_len, u8 *out);

/* PriKeyToOctetString - writes the value of the ndigits digits as exactly
 * len bytes and sets *out_len to len. Returns 0, or 1 (nothing written)
 * when the value does not fit in len bytes. */
QUORV_API int PriKeyToOctetString(const uint32_t *digits, int32_t ndigits, uint32_t len,
                                  uint32_t *out_len, u8 *out);

/* OctetStringToPubKey - x from the first len/2 bytes, y from the next len/2
 * bytes, each written as 6 digits. Returns 0, or 1 (nothing written) when
 * len is above 48. */
QUORV_API int OctetStringToPubKey(const u8 *octets, uint32_t len, const EccPointWords *point);

/* OctetStringToPriKey - writes the normalised digits of the big-endian
 * value (digits beyond the count are not written) and their count. Returns
 * 0, or 1 (nothing written) when len is above 24. */
QUORV_API int OctetStringToPriKey(const u8 *octets, uint32_t len, uint32_t *digits,
                                  int32_t *ndigits);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_ECC_QUORV_ECC_H */
