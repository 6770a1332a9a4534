# SPDX-License-Identifier: BSD-3-Clause
# armhf.cmake - cross build for armhf Linux with Debian's arm-linux-gnueabihf
# toolchain, run under qemu-arm (see tools/cross-test.sh).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORV_TRIPLE arm-linux-gnueabihf)
set(QUORV_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
