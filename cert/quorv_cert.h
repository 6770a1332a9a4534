/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv_cert.h - certificates and credentials of libquorv.so: the DER /
 * X.509 field extractors, PEM credential loading, and the certificate
 * object through which the protocol reaches the loaded credentials.
 * C11 and C++ compatible.
 *
 * Records handed out by the extractors (cert_field, x509_pubkey) are
 * allocated with zel_get_buffer and released by the caller with
 * zel_free_buffer(p, sizeof *p). Everything runs on the host's event-loop
 * thread; nothing here is re-entrant.
 */
#ifndef QUORV_CERT_QUORV_CERT_H
#define QUORV_CERT_QUORV_CERT_H

#include <stdint.h>

#include "../base/quorv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room of the variable parts of an unpacked EC private key. */
#define UNPACKED_KEY_PART_LEN 256
#define UNPACKED_KEY_VERSION_LEN 2

/* cert_field - a complete DER element (Name or serialNumber INTEGER);
 * allocated by the extractor, released by the caller with
 * zel_free_buffer(p, sizeof(cert_field)). */
typedef struct cert_field {
    u8 len;
    u8 data[255];
} cert_field;

/* x509_pubkey - a public key as 0x04 || x || y (49 bytes used). Released
 * like cert_field. */
typedef struct x509_pubkey {
    uint16_t len;
    u8 data[2048];
} x509_pubkey;

/* cert_private_key - the private key held by the certificate object: len
 * (k) big-endian key bytes. */
typedef struct cert_private_key {
    uint16_t len;
    u8 data[2048];
} cert_private_key;

/* cert_bin_data - a copy of the user certificate's DER (data is null while
 * no certificate is loaded). */
typedef struct cert_bin_data {
    uint16_t len;
    u8 *data;
} cert_bin_data;

/* cert_obj - the certificate object: loaded credentials and the handlers
 * of the X.509 and ECC operations. */
typedef struct cert_obj {
    int cert_index;
    const char *name;
    wai_cert *asu_cert_st;
    x509_pubkey *asu_pubkey;
    wai_cert *user_cert_st;
    cert_private_key *private_key;
    cert_bin_data *cert_bin;
    x509_pubkey *(*get_public_key)(const wai_cert *cert);
    cert_field *(*get_subject_name)(const wai_cert *cert);
    cert_field *(*get_issuer_name)(const wai_cert *cert);
    cert_field *(*get_serial_number)(const wai_cert *cert);
    int (*verify_key)(const u8 *pub, int pub_len, const u8 *priv, int priv_len);
    int (*sign)(const u8 *priv, int priv_len, const u8 *data, int data_len, u8 *sig);
    int (*verify)(const u8 *pub, int pub_len, const u8 *data, int data_len,
                  const u8 *sig, int sig_len);
} cert_obj;

/* zel_eloop_t - state of the certificate layer. */
typedef struct zel_eloop_t {
    cert_obj *cert;       /* object whose credentials are loaded */
    uint16_t cert_index;  /* index of the registered object (1) */
    wai_id asue_id;       /* the station's identity */
    uint32_t cert_loaded; /* 1 after a successful init_cert, else 0 */
} zel_eloop_t;

extern QUORV_API zel_eloop_t zel_eloop;

/* unpacked_key - an EC private key taken apart by position (RFC 5915
 * layout, every length a single short-form byte). */
typedef struct unpacked_key {
    u8 version_tag;
    u8 version_len;
    u8 version[UNPACKED_KEY_VERSION_LEN];
    u8 prikey_tag;
    u8 prikey_len;
    u8 prikey[UNPACKED_KEY_PART_LEN];
    u8 params_tag;
    u8 params_len;
    u8 oid_tag;
    u8 oid_len;
    u8 oid[UNPACKED_KEY_PART_LEN];
    u8 pubkey_tag;
    u8 pubkey_len;
    u8 bitstring_tag;
    u8 bitstring_len;
    u8 bitstring[UNPACKED_KEY_PART_LEN];
} unpacked_key;

/* ---- X.509 field extraction ----
 * zel_x509_get_subject_name / _issuer_name / _serial_number - a new
 * cert_field holding the complete DER element, or null (refused or no
 * memory). zel_x509_get_pubkey - a new x509_pubkey (49 bytes), or null. */
QUORV_API cert_field *zel_x509_get_subject_name(const wai_cert *cert);
QUORV_API cert_field *zel_x509_get_issuer_name(const wai_cert *cert);
QUORV_API cert_field *zel_x509_get_serial_number(const wai_cert *cert);
QUORV_API x509_pubkey *zel_x509_get_pubkey(const wai_cert *cert);
/* ParsePubKey - reads the subjectPublicKeyInfo at *cursor (data ending at
 * end). With out null or *len at most 48 it only reports the size (50) in
 * *len. Otherwise writes 0x04 || x || y to out, sets *len to 49 and moves
 * *cursor past the element. 0 success, 1 failure (nothing changed). */
QUORV_API int ParsePubKey(const u8 **cursor, const u8 *end, u8 *out, int *len);
/* zel_x509_get_sign - the certificate's signature as r || s, 24 bytes each,
 * into out (cap at least 48). 0 success, -1 failure. */
QUORV_API int zel_x509_get_sign(const wai_cert *cert, u8 *out, int cap);
/* zel_x509_get_sign_inlen - size of the complete TBSCertificate element,
 * or 0. */
QUORV_API int zel_x509_get_sign_inlen(const wai_cert *cert);

/* ---- PEM and credential loading ---- */
/* get_realinfo_from_cert - copies the Base64 characters between the first
 * begin marker and the first end marker of text[0 .. len) into out (which
 * must hold len bytes; no terminator is appended). Returns out, or null
 * when no block was found. */
QUORV_API char *get_realinfo_from_cert(char *out, const char *text, uint32_t len,
                                       const char *begin_marker, const char *end_marker);
/* Base64Dec - decodes n characters (a multiple of 4) into out, which must
 * hold 3 * n / 4 bytes. Returns the size of the DER SEQUENCE at the start of
 * the output (or the bytes written when it does not start with 0x30), or -1. */
QUORV_API int Base64Dec(u8 *out, const char *in, uint32_t n);
/* unpack_private_key - takes the n DER bytes of an EC private key apart into
 * *key. Returns the number of bytes used, or -1. */
QUORV_API int unpack_private_key(unpacked_key *key, const u8 *der, int16_t n);
/* get_x509_cert - loads the PEM credentials of param into obj and checks
 * them. 0 or -1. */
QUORV_API int get_x509_cert(const wapi_user_param *param, cert_obj *obj);
/* x509_verify_cert - both certificates of obj verify under its ASU key:
 * 0, else -1. */
QUORV_API int x509_verify_cert(cert_obj *obj);
/* x509_free_obj_data - wipes and releases the credentials held by obj. */
QUORV_API void x509_free_obj_data(cert_obj *obj);
/* init_cert - drops the earlier credentials and loads new ones; 0 loaded,
 * -1 failed. */
QUORV_API int init_cert(const wapi_user_param *param);
/* cleanup_cert - releases the loaded credentials; always -1. */
QUORV_API int cleanup_cert(void);

/* ---- Certificate object, registry and identities ---- */
QUORV_API void cert_obj_register(cert_obj *obj);
QUORV_API void cert_obj_unregister(cert_obj *obj);
QUORV_API cert_obj *get_cert_obj(uint16_t index);
QUORV_API int X509_init(void);
QUORV_API void X509_exit(void);
/* x509_ecc_sign - 48 signed, 0 refused. */
QUORV_API int x509_ecc_sign(const u8 *priv, int priv_len, const u8 *data, int data_len, u8 *sig);
/* x509_ecc_verify - 1 valid, 0 not. */
QUORV_API int x509_ecc_verify(const u8 *pub, int pub_len, const u8 *data, int data_len,
                              const u8 *sig, int sig_len);
/* x509_ecc_verify_key - above 0 when the two keys belong together, else 0. */
QUORV_API int x509_ecc_verify_key(const u8 *pub, int pub_len, const u8 *priv, int priv_len);
/* zel_wai_fixdata_id_by_ident - fills *id with subject, issuer and serial
 * number of cert. 0; -1 null argument; -2 a part missing; -4 no complete
 * object for index. */
QUORV_API int zel_wai_fixdata_id_by_ident(const wai_cert *cert, wai_id *id, uint16_t index);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_CERT_QUORV_CERT_H */
