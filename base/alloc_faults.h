// SPDX-License-Identifier: BSD-3-Clause
// alloc_faults.h - failure injection for zel_get_buffer, present only in
// builds made with QUORV_ALLOC_FAULTS (an option of the test builds; the
// shipped library has no such code). Hidden, for white-box tests against
// the static archive.
//
// Once armed, zel_get_buffer counts its calls from 1: the `nth` one fails
// (returns null), and with `and_later` every one after it fails too. nth 0
// fails nothing and only counts. Disarming stops the failures; the count
// stays readable until the next arm.
#pragma once

#if defined(QUORV_ALLOC_FAULTS) && QUORV_ALLOC_FAULTS

#include <cstdint>

#include "base/hidden.h"

#define QUORV_HAVE_ALLOC_FAULTS 1

namespace quorv {

QUORV_HIDDEN void alloc_faults_arm(uint64_t nth, bool and_later);
QUORV_HIDDEN void alloc_faults_disarm();
// alloc_faults_calls - zel_get_buffer calls since the last arm.
QUORV_HIDDEN uint64_t alloc_faults_calls();
// alloc_faults_failed - how many of them were made to fail.
QUORV_HIDDEN uint64_t alloc_faults_failed();
// alloc_faults_live - blocks handed out by zel_get_buffer less non-null
// blocks given back to zel_free_buffer, counted at all times (armed or
// not). The callback table, which the host allocates and the library
// releases, counts as one block given back.
QUORV_HIDDEN int64_t alloc_faults_live();
// alloc_faults_count - the allocator's side of alloc_faults_live.
QUORV_HIDDEN void alloc_faults_count(int64_t delta);

}  // namespace quorv

#endif
