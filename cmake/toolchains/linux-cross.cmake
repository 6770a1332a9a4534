# SPDX-License-Identifier: BSD-3-Clause
# linux-cross.cmake - the part shared by the toolchain files of this folder:
# Debian's cross compiler for QUORV_TRIPLE, the target's libraries from
# Debian's multiarch packages (/usr/lib/TRIPLE, /usr/include/TRIPLE) or, when
# QUORV_SYSROOT is set, from the target's packages unpacked into that
# folder, and qemu-user (QUORV_QEMU) as the emulator that CTest, the test
# discovery and the script tests run target programs with.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORV_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORV_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORV_TRIPLE})

# The sysroot reaches try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORV_SYSROOT)
set(qemu_lib_path "")
if(QUORV_SYSROOT)
  # Only what the cross packages lack (OpenSSL, GoogleTest) is taken from
  # the sysroot; the C library and the C++ run-time stay the cross
  # compiler's own.
  set(CMAKE_FIND_ROOT_PATH ${QUORV_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(target_libs ${QUORV_SYSROOT}/usr/lib/${QUORV_TRIPLE})
  set(target_include ${QUORV_SYSROOT}/usr/include/${QUORV_TRIPLE})
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${target_libs}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${target_libs}")
  set(qemu_lib_path -E LD_LIBRARY_PATH=${target_libs})
else()
  set(target_include /usr/include/${QUORV_TRIPLE})
endif()
# OpenSSL's configuration headers are per architecture; searched last, so
# that the C library's headers stay the cross compiler's own.
set(CMAKE_C_FLAGS_INIT "-idirafter ${target_include}")
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${target_include}")

# pkg-config would hint at the host's OpenSSL.
set(ENV{PKG_CONFIG_LIBDIR} "${QUORV_SYSROOT}/usr/lib/${QUORV_TRIPLE}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QUORV_SYSROOT}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORV_QEMU} -L /usr/${QUORV_TRIPLE} ${qemu_lib_path})
