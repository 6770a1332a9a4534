# SPDX-License-Identifier: BSD-3-Clause
# aarch64.cmake - cross build for aarch64 Linux with Debian's aarch64-linux-gnu
# toolchain, run under qemu-aarch64 (see tools/cross-test.sh).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORV_TRIPLE aarch64-linux-gnu)
set(QUORV_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
