# SPDX-License-Identifier: BSD-3-Clause
# QuorvHardening.cmake - the hardening of every library and program of the
# build (QUORV_HARDENING, on by default), as distributions and Android ask
# of a shipped library:
#   -fstack-protector-strong   canaries in every function with an array or
#                              an address taken of a local
#   -D_FORTIFY_SOURCE=2        libc's checked string and memory functions
#                              where the size is known (only where the build
#                              optimises: the checks need it)
#   -fstack-clash-protection   probes of every large stack allocation
#   -fcf-protection=full       x86-64: IBT landing pads and shadow-stack
#                              marks (CET)
#   -mbranch-protection=standard  aarch64: BTI landing pads and PAC return
#                              addresses, as Android builds
#   -z relro -z now            the relocations read-only after start-up and
#                              every symbol bound at load (full RELRO)
#   -z noexecstack             no executable stack
#   PIE                        position-independent programs
# Each compile flag is used where the compiler takes it. Instrumented builds
# (QUORV_SANITIZE, QUORV_FUZZ, QUORV_COVERAGE) are for finding faults and
# go without. tests/install/hardening_test.sh checks the built files.
if(NOT QUORV_HARDENING OR QUORV_SANITIZE OR QUORV_FUZZ OR QUORV_COVERAGE)
  set(QUORV_HARDENED OFF)
  return()
endif()
set(QUORV_HARDENED ON)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
set(quorv_hardening_flags -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND quorv_hardening_flags -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND quorv_hardening_flags -mbranch-protection=standard)
endif()
set(quorv_hardening_used "")
foreach(flag IN LISTS quorv_hardening_flags)
  string(MAKE_C_IDENTIFIER "QUORV_HAVE${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
    list(APPEND quorv_hardening_used ${flag})
  endif()
endforeach()
# A compiler that defines _FORTIFY_SOURCE itself (some distributions' do)
# gets the same level.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN quorv_hardening_used " " quorv_hardening_used)
message(STATUS "Hardening: ${quorv_hardening_used} -D_FORTIFY_SOURCE=2 (optimised builds), "
               "-z relro -z now -z noexecstack, PIE")
