/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * beside_supplicant.c - every public header in one translation unit with
 * the supplicant's declarations (supplicant_decls.h), before them or, with
 * QUORV_HEADERS_FIRST, after them; compiled as C11 and as C++17 by
 * headers_test.sh. The states the library reports through set_state are
 * the supplicant's own numbers.
 */
#ifndef QUORV_HEADERS_FIRST
#include "supplicant_decls.h"
#endif

#include "host/quorv.h"
#include "base/quorv_base.h"
#include "crypto/quorv_crypto.h"
#include "ecc/quorv_ecc.h"
#include "cert/quorv_cert.h"
#include "wai/quorv_wai.h"

#ifdef QUORV_HEADERS_FIRST
#include "supplicant_decls.h"
#endif

#ifdef __cplusplus
#define QUORV_STATIC_ASSERT static_assert
#else
#define QUORV_STATIC_ASSERT _Static_assert
#endif

QUORV_STATIC_ASSERT(QUORV_SUPPLICANT_4WAY_HANDSHAKE == WPA_4WAY_HANDSHAKE, "4-way handshake state");
QUORV_STATIC_ASSERT(QUORV_SUPPLICANT_GROUP_HANDSHAKE == WPA_GROUP_HANDSHAKE, "group handshake state");
QUORV_STATIC_ASSERT(QUORV_SUPPLICANT_COMPLETED == WPA_COMPLETED, "completed state");

/* A supplicant's handler of the set_state slot, in its own terms. */
static enum wpa_states last_state = WPA_DISCONNECTED;

static void on_set_state(void *ctx, int state)
{
    (void)ctx;
    last_state = (enum wpa_states)state;
}

int main(void)
{
    wapi_cb cb;
    wapi_user_param param;
    u16 seq = 0;
    u32 kl = 0;
    param.para.kl = kl;
    cb.set_state = on_set_state;
    cb.set_state(NULL, QUORV_SUPPLICANT_COMPLETED);
    return last_state == WPA_COMPLETED && seq == 0 && param.para.kl == 0 ? 0 : 1;
}
