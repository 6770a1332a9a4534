/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * quorv_wai.h - the WAI protocol of libquorv.so (GB 15629.11): frame
 * reassembly and the receive state machine. The host normally reaches both
 * through wapi_set_rx_wai() (host/quorv.h); they are exported so that it
 * can also call these steps directly. C11 and C++ compatible.
 */
#ifndef QUORV_WAI_QUORV_WAI_H
#define QUORV_WAI_QUORV_WAI_H

#include "../base/quorv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the WAI header that starts every frame. */
#define WAI_HDR_LEN 12
/* Capacity of a reassembly buffer: the largest frame that fragments can
 * build. */
#define WAI_DEFRAG_LEN 4096

/* WAI subtypes (the header's stype). */
#define WAI_PREAUTH_START 1
#define WAI_STAKEY_REQUEST 2
#define WAI_AUTH_ACTIVE 3
#define WAI_ACCESS_AUTH_REQUEST 4
#define WAI_ACCESS_AUTH_RESPONSE 5
#define WAI_CERT_AUTH_REQUEST 6
#define WAI_CERT_AUTH_RESPONSE 7
#define WAI_USK_NEGOTIATION_REQUEST 8
#define WAI_USK_NEGOTIATION_RESPONSE 9
#define WAI_USK_NEGOTIATION_CONFIRMATION 10
#define WAI_MSK_ANNOUNCEMENT 11
#define WAI_MSK_ANNOUNCEMENT_RESPONSE 12

/* zel_wpa_defrag - passes one received frame through reassembly.
 * Returns `received` itself for an unfragmented frame, ctx->defrag when the
 * frame completed a reassembly (it stays owned by the context and is
 * released by zel_wapi_sm_rx_wai), or null when a fragment was kept to wait
 * for more or the frame was dropped. Never reads beyond received->len
 * bytes; a fragment whose header length exceeds the bytes received is
 * dropped. */
QUORV_API wai_buf *zel_wpa_defrag(asue_context *ctx, wai_buf *received);

/* zel_wapi_sm_rx_wai - the receive state machine: checks the header of a
 * complete frame (len bytes) against the context and dispatches it by
 * subtype. `ae_addr` is not used. Rejections are logged and the frame is
 * dropped; nothing is reported to the caller. */
QUORV_API void zel_wapi_sm_rx_wai(asue_context *ctx, const u8 *ae_addr, const u8 *frame,
                                  int len);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_WAI_QUORV_WAI_H */
