# SPDX-License-Identifier: BSD-3-Clause
# s390x.cmake - cross build for s390x Linux with Debian's s390x-linux-gnu
# toolchain, run under qemu-s390x (see tools/cross-test.sh).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUORV_TRIPLE s390x-linux-gnu)
set(QUORV_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
