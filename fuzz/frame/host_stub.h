// SPDX-License-Identifier: BSD-3-Clause
// host_stub.h - the host of the WAI fuzz targets: one callback table for
// the library's whole lifetime (the process), the frames the library sends
// kept in order, its one-second ticks queued, and set_key answering what
// the target chooses.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzzhost {

using Bytes = std::vector<uint8_t>;

// start - wapi_lib_init with the stub's table, at log level 2 so that every
// log and dump path runs; once per process (later calls do nothing).
// Aborts when the library refuses.
void start();

// sent - the frames handed to ether_send, in order; the target clears it.
std::vector<Bytes>& sent();

// set_key_result - what set_key returns from now on for a unicast key and
// for the group key (negative: the driver refuses).
void set_key_result(int unicast, int group);

// run_ticks - fires up to n of the ticks the library registered, oldest
// first.
void run_ticks(int n);

}  // namespace fuzzhost
