/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv_base.h - what every interface of libquorv.so shares: the export
 * mark, the byte type u8, the records of the library's single context (its
 * key material, timer, certificate and identity records, the host's
 * callback table and the credentials record), the log threshold and the
 * leveled log, and the zero-filling allocator whose blocks the interfaces
 * hand out. host/quorv.h, the chief header, includes it; so does the
 * public header of every subsystem. C11 and C++ compatible.
 *
 * Records carry their members in a fixed order; the library and the host
 * must agree on it. No name here is one the supplicant defines (its WPA_*
 * states, enum wpa_alg, u16/u32) except the typedef u8, which both declare
 * identically, as C11 and C++ allow.
 */
#ifndef QUORV_BASE_QUORV_BASE_H
#define QUORV_BASE_QUORV_BASE_H

#include <stddef.h>
#include <stdint.h>

#define QUORV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;

/* Authentication types (wapi_user_param.auth_type, asue_context.ap_type). */
#define AUTH_TYPE_NONE 0
#define AUTH_TYPE_WAPI_CERT 1
#define AUTH_TYPE_WAPI_PSK 2

/* Protocol states (asue_context.wapi_state). */
#define WAPISM_UNASSOC 0
#define WAPISM_AL_ASSOC 1
#define WAPISM_AUTH_REQ 2
#define WAPISM_AUTH_OK 3
#define WAPISM_USK_RSP 4
#define WAPISM_USK_DONE 5
#define WAPISM_MSK_RSP 6
#define WAPISM_FINISH 7

/* Host supplicant states passed to wapi_cb.set_state: the numbers of the
 * supplicant's own WPA_4WAY_HANDSHAKE, WPA_GROUP_HANDSHAKE and WPA_COMPLETED
 * (enum wpa_states). The library's names differ from the supplicant's, so
 * this header can be included beside the supplicant's definitions. */
#define QUORV_SUPPLICANT_4WAY_HANDSHAKE 7
#define QUORV_SUPPLICANT_GROUP_HANDSHAKE 8
#define QUORV_SUPPLICANT_COMPLETED 9

/* wapi_fail_cause - why an association failed (wapi_get_fail_cause,
 * wapi_fail_cause_text in host/quorv.h). The values are fixed: new causes
 * only ever get new numbers. */
enum wapi_fail_cause {
    WAPI_FAIL_NONE = 0,              /* no failure (yet) in this association */
    WAPI_FAIL_WRONG_PSK = 1,         /* the AE's BKID is not the station's: the pre-shared keys differ */
    WAPI_FAIL_ASU_SIGNATURE = 2,     /* the ASU's signature does not verify under the ASU certificate */
    WAPI_FAIL_AE_SIGNATURE = 3,      /* the AE's signature does not verify under its certificate */
    WAPI_FAIL_AE_CERT_REFUSED = 4,   /* the ASU's verdict on the AE's certificate (code: the verdict) */
    WAPI_FAIL_STA_CERT_REFUSED = 5,  /* the ASU's verdict on the station's certificate (code: the verdict) */
    WAPI_FAIL_ACCESS_REFUSED = 6,    /* the AE's access result is a refusal (code: the result) */
    WAPI_FAIL_IDENTITY_MISMATCH = 7, /* the AE's answer names another AE, station or certificate */
    WAPI_FAIL_ECDH_PARAMETER = 8,    /* the AE asks for an ECDH parameter other than the 192-bit curve */
    WAPI_FAIL_SIGN = 9,              /* the station could not sign its access authentication request */
    WAPI_FAIL_KEY_REFUSED = 10,      /* the driver (the host's set_key) refused a key */
    WAPI_FAIL_NO_ANSWER = 11,        /* no answer from the AE: the resends ran out */
    WAPI_FAIL_MIC = 12,              /* a key message of the AE failed its MIC check */
    WAPI_FAIL_PROTOCOL = 13          /* the AE's messages failed another of the protocol's checks */
};

/* Capacity of the pre-shared key in wapi_user_param.kv, in bytes. A kl
 * above it is refused by wapi_set_user. */
#define WAPI_PSK_MAX_LEN 256
/* Size of each PEM text field of the certificate variant. */
#define WAPI_CERT_FIELD_LEN 2048

#define WAI_CERT_MAX_LEN 2048
#define WAI_ID_MAX_LEN 1000
#define WAI_KEY_DATA_MAX_LEN 256
#define WAI_TIMER_FRAME_LEN 8192
#define WAI_ECDH_PARA_LEN 11

/* The handler type of register_timeout / cancel_timeout. */
typedef void (*wapi_timeout_handler)(void *eloop_ctx, void *timeout_ctx);

/* wapi_cb - the host callback table: eleven pointer-sized slots. The host
 * allocates it with malloc(); from a successful wapi_lib_init() on the
 * library owns it and wapi_lib_exit() zeroes and frees it. */
typedef struct wapi_cb {
    void *host_ctx;                                           /* 0 */
    void *reserved1;                                          /* 1 */
    void (*log)(int level, const char *format, ...);          /* 2 */
    void (*msg)(void *ctx, int level, const char *text);      /* 3 */
    int (*set_key)(void *ctx, int alg, const u8 *addr, int key_idx,
                   int set_tx, const u8 *seq, size_t seq_len,
                   const u8 *key, size_t key_len);            /* 4 */
    int (*ether_send)(void *ctx, const u8 *frame, size_t len);/* 5 */
    void (*set_state)(void *ctx, int state);                  /* 6 */
    void *reserved7;                                          /* 7 */
    void (*deauth)(void *ctx, int reason);                    /* 8 */
    int (*register_timeout)(unsigned int secs, unsigned int usecs,
                            wapi_timeout_handler handler,
                            void *eloop_data, void *user_data); /* 9 */
    int (*cancel_timeout)(wapi_timeout_handler handler,
                          void *eloop_data, void *user_data); /* 10 */
} wapi_cb;

/* wapi_user_param - credentials handed to wapi_set_user(). The host owns
 * it; the library reads it only during the call. */
typedef struct wapi_user_param {
    uint32_t auth_type;
    union {
        __extension__ struct {   /* AUTH_TYPE_WAPI_PSK */
            uint32_t kt;         /* 0 ASCII passphrase, else hexadecimal */
            uint32_t kl;         /* bytes used in kv, at most WAPI_PSK_MAX_LEN */
            u8 kv[WAPI_PSK_MAX_LEN];
        };
        __extension__ struct {   /* AUTH_TYPE_WAPI_CERT: PEM texts */
            char asu_cert[WAPI_CERT_FIELD_LEN];
            char user_cert[WAPI_CERT_FIELD_LEN]; /* certificate and EC key */
        };
    } para;
} wapi_user_param;

/* wai_buf - a frame in memory. */
typedef struct wai_buf {
    u8 *data;
    int len;
    uint32_t cap;
} wai_buf;

/* wai_timer - the retransmission timer and its copy of the last frame. */
typedef struct wai_timer {
    int t;      /* 0 idle, 1 auth request, 2 unicast response, 3 multicast response */
    int ctm;    /* ticks in the current period */
    int ctx;    /* periods completed = resends made */
    int len;
    u8 frame[WAI_TIMER_FRAME_LEN];
} wai_timer;

/* wai_cert - a certificate as WAI carries it. */
typedef struct wai_cert {
    uint16_t cert_type;
    uint16_t len;
    u8 data[WAI_CERT_MAX_LEN];
} wai_cert;

/* wai_id - a WAI identity: subject, issuer and serial number elements. */
typedef struct wai_id {
    uint16_t id_type;
    uint16_t id_len;
    u8 id_data[WAI_ID_MAX_LEN];
} wai_id;

/* wai_key_data - a temporary ECDH key (49-byte public or 24-byte private). */
typedef struct wai_key_data {
    u8 length;
    u8 data[WAI_KEY_DATA_MAX_LEN];
} wai_key_data;

/* wai_sign_alg - signature algorithm block of a signature attribute. */
typedef struct wai_sign_alg {
    uint16_t alg_length;
    u8 sha256_flag;
    u8 sign_alg;
    u8 sign_para_flag;
    uint16_t sign_para_len;
    u8 sign_para_data[WAI_ECDH_PARA_LEN];
} wai_sign_alg;

/* wai_ecdh_para - the ECDH parameter announced in the activation. */
typedef struct wai_ecdh_para {
    u8 para_flag;
    uint16_t para_len;
    u8 para_data[WAI_ECDH_PARA_LEN];
} wai_ecdh_para;

/* One unicast key security association; uek..next_challenge are exactly
 * the 96 bytes of the USK derivation. */
typedef struct wapi_usksa {
    u8 uek[16];
    u8 uck[16];
    u8 mak[16];
    u8 kek[16];
    u8 next_challenge[32];
    u8 asue_challenge[32];
} wapi_usksa;

/* wapi_sa - key material of the association. */
typedef struct wapi_sa {
    u8 uskid;
    wapi_usksa usksa[2];
    u8 mskid;
    u8 msk[32];
    u8 bkid[16];
    u8 bk[16];  /* the association's BK: a copy of psk_bk, or the exchange's */
    uint64_t bk_len;
    u8 asue_ie[256];
    u8 ae_ie[256];
    u8 ae_ie_len;
    u8 asue_ie_len;
    u8 usk_flag;
} wapi_sa;

/* asue_context - the library's single context. */
typedef struct asue_context {
    u8 own_addr[6];
    u8 bssid[6];
    wapi_sa *sa;
    struct wapi_cb *wapi_cb;
    wai_buf *defrag;
    uint16_t rx_seq;
    uint16_t tx_seq;
    uint32_t wapi_state;
    uint32_t usk_rekeyed;
    uint32_t usk_installed;
    uint32_t msk_installed;
    u8 flag;
    u8 ae_auth_flag[32];
    u8 nasue[32];
    u8 nae[32];
    wai_cert ae_cert;
    wai_id asu_id;
    wai_id ae_id;
    wai_sign_alg sign_alg;
    wai_key_data asue_key_data;
    wai_key_data asue_eck;
    wai_key_data ae_key_data;
    wai_ecdh_para ecdh_para;
    wai_timer *timer;
    wapi_sa sa_data;       /* the record sa refers to */
    wai_timer timer_data;  /* the record timer refers to */
    uint32_t ap_type;
    /* The BK of the pre-shared key (wapi_set_user). It lasts as long as
     * the credentials; sa.bk takes a copy at association, and
     * disassociation clears only that copy. */
    u8 psk_bk[16];
} asue_context;

/* zel_debug_level - log threshold: a message of level L is logged when
 * zel_debug_level <= L. Initially 3. */
extern QUORV_API int zel_debug_level;

/* Logging: zel_wpa_printf formats a message and hands it to the host's log
 * slot when zel_debug_level <= level; zel_wpa_hexdump dumps bytes, every
 * line at level 2. */
QUORV_API void zel_wpa_printf(int level, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
QUORV_API void zel_wpa_hexdump(int level, const char *title, const u8 *data, int len);

/* zel_get_buffer - a zero-filled block of size bytes, or null.
 * zel_free_buffer - overwrites the first size bytes of the block with zeros
 * and releases it (null is ignored); always 0. */
QUORV_API void *zel_get_buffer(int size);
QUORV_API int zel_free_buffer(void *ptr, int size);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_BASE_QUORV_BASE_H */
