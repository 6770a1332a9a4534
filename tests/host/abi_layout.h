// SPDX-License-Identifier: BSD-3-Clause
/*
 * abi_layout.h - the layout of the records that a host and libquorv.so
 * share, for each ABI the library is tested on: offsets of the members and
 * sizes of wapi_cb, wai_cert, wapi_user_param, wapi_sa and asue_context.
 *
 * QUORV_ABI_LAYOUT(OFF, SIZE) lists OFF(record, member, lp64, ilp32) and
 * SIZE(record, lp64, ilp32): the value on 64-bit Linux (x86-64, aarch64,
 * s390x) and on 32-bit ARM (EABI: 4-byte pointers and size_t, 8-byte
 * alignment of uint64_t). Every file that includes this header asserts the
 * table at compile time, with its own compiler: the C host test
 * (abi_layout_c.c, C11) and the C++ side (abi_layout_test.cc, which also
 * compares the two compilers' numbers on any ABI, listed or not).
 */
#ifndef QUORV_TESTS_HOST_ABI_LAYOUT_H
#define QUORV_TESTS_HOST_ABI_LAYOUT_H

#include <stddef.h>

#include "host/quorv.h"

/* clang-format off */
#define QUORV_ABI_LAYOUT(OFF, SIZE) \
    OFF(wapi_cb, host_ctx, 0, 0)                      \
    OFF(wapi_cb, reserved1, 8, 4)                     \
    OFF(wapi_cb, log, 16, 8)                          \
    OFF(wapi_cb, msg, 24, 12)                         \
    OFF(wapi_cb, set_key, 32, 16)                     \
    OFF(wapi_cb, ether_send, 40, 20)                  \
    OFF(wapi_cb, set_state, 48, 24)                   \
    OFF(wapi_cb, reserved7, 56, 28)                   \
    OFF(wapi_cb, deauth, 64, 32)                      \
    OFF(wapi_cb, register_timeout, 72, 36)            \
    OFF(wapi_cb, cancel_timeout, 80, 40)              \
    SIZE(wapi_cb, 88, 44)                             \
    OFF(wai_cert, cert_type, 0, 0)                    \
    OFF(wai_cert, len, 2, 2)                          \
    OFF(wai_cert, data, 4, 4)                         \
    SIZE(wai_cert, 2052, 2052)                        \
    OFF(wapi_user_param, auth_type, 0, 0)             \
    OFF(wapi_user_param, para, 4, 4)                  \
    OFF(wapi_user_param, para.kt, 4, 4)               \
    OFF(wapi_user_param, para.kl, 8, 8)               \
    OFF(wapi_user_param, para.kv, 12, 12)             \
    OFF(wapi_user_param, para.asu_cert, 4, 4)         \
    OFF(wapi_user_param, para.user_cert, 2052, 2052)  \
    SIZE(wapi_user_param, 4100, 4100)                 \
    OFF(wapi_sa, uskid, 0, 0)                         \
    OFF(wapi_sa, usksa, 1, 1)                         \
    OFF(wapi_sa, mskid, 257, 257)                     \
    OFF(wapi_sa, msk, 258, 258)                       \
    OFF(wapi_sa, bkid, 290, 290)                      \
    OFF(wapi_sa, bk, 306, 306)                        \
    OFF(wapi_sa, bk_len, 328, 328)                    \
    OFF(wapi_sa, asue_ie, 336, 336)                   \
    OFF(wapi_sa, ae_ie, 592, 592)                     \
    OFF(wapi_sa, ae_ie_len, 848, 848)                 \
    OFF(wapi_sa, asue_ie_len, 849, 849)               \
    OFF(wapi_sa, usk_flag, 850, 850)                  \
    SIZE(wapi_sa, 856, 856)                           \
    OFF(asue_context, own_addr, 0, 0)                 \
    OFF(asue_context, bssid, 6, 6)                    \
    OFF(asue_context, sa, 16, 12)                     \
    OFF(asue_context, wapi_cb, 24, 16)                \
    OFF(asue_context, defrag, 32, 20)                 \
    OFF(asue_context, rx_seq, 40, 24)                 \
    OFF(asue_context, tx_seq, 42, 26)                 \
    OFF(asue_context, wapi_state, 44, 28)             \
    OFF(asue_context, usk_rekeyed, 48, 32)            \
    OFF(asue_context, usk_installed, 52, 36)          \
    OFF(asue_context, msk_installed, 56, 40)          \
    OFF(asue_context, flag, 60, 44)                   \
    OFF(asue_context, ae_auth_flag, 61, 45)           \
    OFF(asue_context, nasue, 93, 77)                  \
    OFF(asue_context, nae, 125, 109)                  \
    OFF(asue_context, ae_cert, 158, 142)              \
    OFF(asue_context, asu_id, 2210, 2194)             \
    OFF(asue_context, ae_id, 3214, 3198)              \
    OFF(asue_context, sign_alg, 4218, 4202)           \
    OFF(asue_context, asue_key_data, 4238, 4222)      \
    OFF(asue_context, asue_eck, 4495, 4479)           \
    OFF(asue_context, ae_key_data, 4752, 4736)        \
    OFF(asue_context, ecdh_para, 5010, 4994)          \
    OFF(asue_context, timer, 5032, 5012)              \
    OFF(asue_context, sa_data, 5040, 5016)            \
    OFF(asue_context, timer_data, 5896, 5872)         \
    OFF(asue_context, ap_type, 14104, 14080)          \
    OFF(asue_context, psk_bk, 14108, 14084)           \
    SIZE(asue_context, 14128, 14104)
/* clang-format on */

#if defined(__LP64__)
#define QUORV_ABI_EXPECTED(lp64, ilp32) (lp64)
#elif defined(__arm__) && defined(__ARM_EABI__) && !defined(__ARMEB__)
#define QUORV_ABI_EXPECTED(lp64, ilp32) (ilp32)
#endif

#ifdef QUORV_ABI_EXPECTED
#ifdef __cplusplus
#define QUORV_ABI_ASSERT(cond, what) static_assert(cond, what)
#else
#define QUORV_ABI_ASSERT(cond, what) _Static_assert(cond, what)
#endif
#define QUORV_ABI_ASSERT_OFF(r, m, lp64, ilp32) \
    QUORV_ABI_ASSERT(offsetof(r, m) == QUORV_ABI_EXPECTED(lp64, ilp32), "offset of " #r "." #m);
#define QUORV_ABI_ASSERT_SIZE(r, lp64, ilp32) \
    QUORV_ABI_ASSERT(sizeof(r) == QUORV_ABI_EXPECTED(lp64, ilp32), "size of " #r);
QUORV_ABI_ASSERT(sizeof(void *) == QUORV_ABI_EXPECTED(8, 4), "size of a pointer");
QUORV_ABI_ASSERT(sizeof(size_t) == QUORV_ABI_EXPECTED(8, 4), "size of size_t");
QUORV_ABI_LAYOUT(QUORV_ABI_ASSERT_OFF, QUORV_ABI_ASSERT_SIZE)
#endif

#endif /* QUORV_TESTS_HOST_ABI_LAYOUT_H */
