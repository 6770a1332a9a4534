/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * c_api_test.c - a plain C11 host of libquorv.so: it includes every public
 * header, fills a callback table with its own functions, initialises the
 * library, logs through it, changes the log level and shuts it down.
 * Exit status 0 when everything the host saw was as expected.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/quorv.h"
#include "crypto/quorv_crypto.h"
#include "ecc/quorv_ecc.h"
#include "cert/quorv_cert.h"
#if defined(__has_include)
#if __has_include("wai/quorv_wai.h")
#include "wai/quorv_wai.h"
#endif
#endif

static int failures;

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__,   \
                    __LINE__, #cond);                                 \
            ++failures;                                               \
        }                                                             \
    } while (0)

/* The host's side of the callback table. host_ctx comes back as the first
 * argument of msg, set_key, ether_send, set_state and deauth. */
static int log_lines;
static char last_line[512];

struct my_host {
    int frames_sent;
    int last_state;
};

static void my_log(int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(last_line, sizeof last_line, format, ap);
    va_end(ap);
    ++log_lines;
    printf("[wapi %d] %s\n", level, last_line);
}

static void my_msg(void *ctx, int level, const char *text)
{
    (void)ctx;
    printf("<%d>%s\n", level, text);
}

static int my_set_key(void *ctx, int alg, const u8 *addr, int key_idx, int set_tx,
                      const u8 *seq, size_t seq_len, const u8 *key, size_t key_len)
{
    (void)ctx; (void)alg; (void)addr; (void)key_idx; (void)set_tx;
    (void)seq; (void)seq_len; (void)key; (void)key_len;
    return 0; /* a negative result tells the library the driver refused */
}

static int my_ether_send(void *ctx, const u8 *frame, size_t len)
{
    struct my_host *h = ctx;
    (void)frame; (void)len; /* transmit as a WAI (EtherType 0x88B4) frame */
    ++h->frames_sent;
    return 0;
}

static void my_set_state(void *ctx, int state)
{
    struct my_host *h = ctx;
    h->last_state = state;
}

static void my_deauth(void *ctx, int reason)
{
    (void)ctx; (void)reason;
}

static int my_register_timeout(unsigned int secs, unsigned int usecs,
                               wapi_timeout_handler handler, void *eloop_data,
                               void *user_data)
{
    /* The event loop calls handler(eloop_data, user_data) once, later. */
    (void)secs; (void)usecs; (void)handler; (void)eloop_data; (void)user_data;
    return 0;
}

static int my_cancel_timeout(wapi_timeout_handler handler, void *eloop_data,
                             void *user_data)
{
    (void)handler; (void)eloop_data; (void)user_data;
    return 0;
}

static int start_library(struct my_host *h)
{
    /* malloc'd: a successful wapi_lib_init takes ownership, and
     * wapi_lib_exit zeroes and frees it. */
    wapi_cb *cb = calloc(1, sizeof *cb);
    if (cb == NULL)
        return -1;
    cb->host_ctx = h;
    cb->log = my_log;
    cb->msg = my_msg;
    cb->set_key = my_set_key;
    cb->ether_send = my_ether_send;
    cb->set_state = my_set_state;
    cb->deauth = my_deauth;
    cb->register_timeout = my_register_timeout;
    cb->cancel_timeout = my_cancel_timeout;
    if (wapi_lib_init(cb) != 0) {
        free(cb); /* refused: the table is still ours */
        return -1;
    }
    return 0;
}
/* Credentials, association, received frames, disassociation. */
static int join_psk_network(const u8 ae_addr[6], const u8 own_addr[6],
                            const u8 *ae_ie, u8 ae_ie_len)
{
    static wapi_user_param param; /* large: keep it off the stack */
    const char *passphrase = "my WAPI passphrase";

    memset(&param, 0, sizeof param);
    param.auth_type = AUTH_TYPE_WAPI_PSK;
    param.para.kt = 0; /* ASCII passphrase */
    param.para.kl = (uint32_t)strlen(passphrase);
    memcpy(param.para.kv, passphrase, param.para.kl);
    if (wapi_set_user(&param) != 0)
        return -1;
    /* Once the 802.11 association with the AE is up: */
    wapi_set_msg(CONN_ASSOC, ae_addr, own_addr, ae_ie, ae_ie_len);
    return 0;
}

/* Every WAI frame (EtherType 0x88B4) from the AE goes in as it came: */
static void on_wai_frame(const u8 *frame, size_t len)
{
    wapi_set_rx_wai(frame, (int)len);
}

int main(void)
{
    struct my_host host = {0, 0};

    CHECK(wapi_get_log_level() == 3);
    CHECK(zel_debug_level == 3);
    CHECK(s_asue == NULL);

    CHECK(start_library(&host) == 0);
    CHECK(s_asue != NULL);
    CHECK(wapi_get_state() == WAPISM_UNASSOC);
    /* The banner arrives with the library's own format, unfiltered. */
    CHECK(log_lines == 1);
    CHECK(strcmp(last_line, "[WAPI]wapi_lib_init => !!!wapi_lib_init!!! in libquorv.so") == 0);

    zel_wpa_printf(3, "hello %d %s", 42, "100%");
    CHECK(log_lines == 2);
    CHECK(strcmp(last_line, "hello 42 100%") == 0);

    zel_wpa_printf(2, "below the threshold");
    CHECK(log_lines == 2);
    wapi_set_log_level(2);
    CHECK(wapi_get_log_level() == 2);
    zel_wpa_printf(2, "now visible");
    CHECK(log_lines == 3);
    wapi_set_log_level(7);
    zel_wpa_printf(5, "silenced");
    CHECK(log_lines == 3);
    wapi_set_log_level(3);

    /* A second initialisation is refused; the first context stays. */
    CHECK(start_library(&host) == -1);
    CHECK(s_asue != NULL);

    CHECK(zel_wpa_ether_send((const u8 *)"\x00\x01", 2) == 0);
    CHECK(host.frames_sent == 1);

    {
        static const u8 ae[6] = {0x00, 0x1e, 0x58, 0x3c, 0x42, 0x10};
        static const u8 sta[6] = {0x7c, 0x2e, 0xbd, 0x91, 0x05, 0x66};
        static const u8 short_frame[5] = {0x00, 0x01, 0x01, 0x08, 0x00};
        CHECK(join_psk_network(ae, sta, NULL, 0) == 0);
        CHECK(wapi_get_state() == WAPISM_AL_ASSOC);
        on_wai_frame(short_frame, sizeof short_frame); /* dropped, logged */
        CHECK(wapi_get_state() == WAPISM_AL_ASSOC);
        wapi_set_msg(CONN_DISASSOC, ae, sta, NULL, 0);
        CHECK(wapi_get_state() == WAPISM_UNASSOC);
    }

    /* Since 1.4: why an association failed, and the station's element. */
    {
        int code = -1;
        enum wapi_fail_cause cause = wapi_get_fail_cause(&code);
        u8 ie[24];
        CHECK(cause == WAPI_FAIL_NONE && code == 0);
        CHECK(strcmp(wapi_fail_cause_text(WAPI_FAIL_KEY_REFUSED), "the driver refused a key") == 0);
        CHECK(wapi_build_ie(AUTH_TYPE_WAPI_PSK, ie, (int)sizeof ie) == 24);
        CHECK(ie[0] == 68 && ie[1] == 22 && ie[9] == 2);
    }

    CHECK(wapi_lib_exit() == 0);
    CHECK(s_asue == NULL);
    CHECK(wapi_lib_exit() == 0);

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    puts("c_api_test: OK");
    return 0;
}
