/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * abi_layout_c.c - the record layouts as the target's C compiler lays them
 * out (C11, -pedantic), for abi_layout_test.cc to compare with the C++
 * compiler's. Including abi_layout.h asserts the table of the ABI.
 */
#include <stddef.h>

#include "abi_layout.h"

#define QUORV_C_OFF(r, m, lp64, ilp32) offsetof(r, m),
#define QUORV_C_SIZE(r, lp64, ilp32) sizeof(r),

const size_t quorv_abi_c_layout[] = {
    sizeof(void *), sizeof(size_t), QUORV_ABI_LAYOUT(QUORV_C_OFF, QUORV_C_SIZE)};
const size_t quorv_abi_c_count = sizeof quorv_abi_c_layout / sizeof quorv_abi_c_layout[0];
