/*
 * quorv_cert.h - certificates and credentials of libquorv.so: the DER /
 * X.509 field extractors, PEM credential loading, and the certificate
 * object through which the protocol reaches the loaded credentials.
 * C11 and C++ compatible.
 */
#ifndef QUORV_CERT_QUORV_CERT_H
#define QUORV_CERT_QUORV_CERT_H

#include <stdint.h>

#include "host/quorv.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* The private key held by the certificate object. */
typedef struct cert_private_key {
    uint16_t len;
    u8 data[2048];
} cert_private_key;

/* cert_bin - a copy of the user certificate's DER. */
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

/* zel_eloop - state of the certificate layer. */
typedef struct zel_eloop_t {
    cert_obj *cert;
    uint16_t cert_index;
    wai_id asue_id;
    uint32_t cert_loaded;
} zel_eloop_t;

extern QUORV_API zel_eloop_t zel_eloop;

/* X.509 field extraction. */
QUORV_API cert_field *zel_x509_get_subject_name(const wai_cert *cert);
QUORV_API cert_field *zel_x509_get_issuer_name(const wai_cert *cert);
QUORV_API cert_field *zel_x509_get_serial_number(const wai_cert *cert);
QUORV_API x509_pubkey *zel_x509_get_pubkey(const wai_cert *cert);
QUORV_API int ParsePubKey(const u8 **cursor, const u8 *end, u8 *out, int *len);
QUORV_API int zel_x509_get_sign(const wai_cert *cert, u8 *out, int cap);
QUORV_API int zel_x509_get_sign_inlen(const wai_cert *cert);

/* Credential loading. */
QUORV_API int init_cert(const wapi_user_param *param);
QUORV_API int cleanup_cert(void);

/* Certificate object, registry and identities. */
QUORV_API void cert_obj_register(cert_obj *obj);
QUORV_API void cert_obj_unregister(cert_obj *obj);
QUORV_API cert_obj *get_cert_obj(uint16_t index);
QUORV_API int X509_init(void);
QUORV_API void X509_exit(void);
QUORV_API int x509_ecc_sign(const u8 *priv, int priv_len, const u8 *data, int data_len, u8 *sig);
QUORV_API int x509_ecc_verify(const u8 *pub, int pub_len, const u8 *data, int data_len,
                              const u8 *sig, int sig_len);
QUORV_API int x509_ecc_verify_key(const u8 *pub, int pub_len, const u8 *priv, int priv_len);
QUORV_API int zel_wai_fixdata_id_by_ident(const wai_cert *cert, wai_id *id, uint16_t index);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_CERT_QUORV_CERT_H */
