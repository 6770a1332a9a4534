/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv.h - the host interface of libquorv.so, the station-side WAPI
 * security module (ASUE of GB 15629.11).
 *
 * The host (the Wi-Fi supplicant) fills a wapi_cb table, calls
 * wapi_lib_init() once, hands in credentials with wapi_set_user(), reports
 * association with wapi_set_msg() and passes every received WAI frame to
 * wapi_set_rx_wai(). Everything runs on the host's event-loop thread.
 *
 * This header needs C11 or C++ (C++17 and later). The records it works
 * on (asue_context, wapi_cb, wapi_user_param and theirs), the leveled log
 * and the allocator come with it from base/quorv_base.h, which every public
 * header of the library shares. No name here is one the supplicant defines.
 */
#ifndef QUORV_HOST_QUORV_H
#define QUORV_HOST_QUORV_H

#include <stddef.h>
#include <stdint.h>

#include "../base/quorv_base.h"

/* QUORV_VERSION_STRING - the version of these headers and of the library
 * they come with, "MAJOR.MINOR" (the project's version in its build). */
#define QUORV_VERSION_STRING "1.4"

/* wapi_set_msg actions. */
#define CONN_ASSOC 0
#define CONN_DISASSOC 1

#ifdef __cplusplus
extern "C" {
#endif

/* s_asue - the context; null before wapi_lib_init and after wapi_lib_exit. */
extern QUORV_API asue_context *s_asue;
/* wapi_lib_init - creates the context and takes ownership of cb (malloc'd).
 * Returns 0, or -1 (already initialised, no memory, or cb null), in which
 * case cb stays the caller's. wapi_lib_exit - cancels the tick, releases
 * the credentials, zeroes and frees cb and the context; always 0.
 * wapi_get_state - the state number for the host (WAPISM_UNASSOC without
 * a context). */
QUORV_API int wapi_lib_init(wapi_cb *cb);
QUORV_API int wapi_lib_exit(void);
QUORV_API int wapi_get_state(void);

/* Logging (zel_wpa_printf and zel_wpa_hexdump: base/quorv_base.h). */
QUORV_API void wapi_set_log_level(int level);
QUORV_API int wapi_get_log_level(void);
QUORV_API void print_buf(const char *title, const u8 *data, int len);
QUORV_API void DPrint_string(const char *title, const u8 *data, int len);

/* Host requests. */
QUORV_API int wapi_set_user(const wapi_user_param *param);
QUORV_API void wapi_set_msg(int action, const u8 *bssid, const u8 *own_addr,
                            const u8 *ie, u8 ie_len);
QUORV_API int wapi_set_rx_wai(const u8 *frame, int len);

/* Key installation (0 installed, -1 failure). */
QUORV_API int wapi_set_unicastkey(asue_context *ctx, const u8 *key, int key_len, int key_idx);
QUORV_API int wapi_set_groupkey(asue_context *ctx, const u8 *key, int key_len, int key_idx,
                                const u8 *keysc);

/* Timer, transmission and deauthentication. */
QUORV_API void timer_set(int t, const u8 *frame, int len);
QUORV_API void timer_reset(void);
QUORV_API void timer_resend(void);
QUORV_API void wlan_deauth_for_otherc(void);
QUORV_API int zel_wpa_ether_send(const u8 *frame, int len);

/* Helpers. */
QUORV_API void zel_getshort(const u8 *src, u8 *dst);
QUORV_API void zel_setshort(u8 *dst, uint16_t value);
QUORV_API void show_wapi_pack(const u8 *frame, int len);

/* Since 1.4 (version node QUORV_1.4). */

/* wapi_get_fail_cause - why the last failed association failed
 * (enum wapi_fail_cause, base/quorv_base.h), WAPI_FAIL_NONE while nothing
 * has failed since the last CONN_ASSOC, or without a context. A cause is
 * recorded when the association fails: when the library gives up on the
 * AE (deauth slot), when a refusal leaves it unable to go on and the host
 * then reports CONN_DISASSOC before it completed, or when the resends run
 * out. Read it in the deauth slot or after CONN_DISASSOC. When code is not
 * null, *code receives the verdict of WAPI_FAIL_AE_CERT_REFUSED and
 * WAPI_FAIL_STA_CERT_REFUSED and the access result of
 * WAPI_FAIL_ACCESS_REFUSED as the frame carried it, 0 for the others. */
QUORV_API enum wapi_fail_cause wapi_get_fail_cause(int *code);
/* wapi_fail_cause_text - a short English text of a cause (a static
 * string, never null; "unknown cause" for a number outside the enum). */
QUORV_API const char *wapi_fail_cause_text(int cause);
/* wapi_build_ie - writes the station's WAPI information element for
 * auth_type AUTH_TYPE_WAPI_PSK or AUTH_TYPE_WAPI_CERT into ie (len bytes
 * available): the element wapi_set_user builds and the station sends in
 * its unicast key negotiation responses. Returns its length (24), or -1
 * (nothing written) for another auth_type, a null ie or len below 24.
 * Needs no context. */
QUORV_API int wapi_build_ie(int auth_type, u8 *ie, int len);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_HOST_QUORV_H */
