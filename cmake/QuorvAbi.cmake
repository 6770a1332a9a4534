# SPDX-License-Identifier: BSD-3-Clause
# QuorvAbi.cmake - the ABI baseline of libquorv.so: abidw (libabigail,
# Debian package abigail-tools) of the library, as the public headers
# declare its interface, in abi/libquorv-PROCESSOR.abi. tests/abi compares
# every build with it (abidiff); the target abi-baseline rewrites it, which
# is done on purpose only, when an interface is added in a new version
# (changing or removing one breaks every host built against the old one).
#
# Only the exported functions and variables and the types they reach are
# written: the types as the public headers define them, without source
# locations or build paths, so the file is the same whichever checkout
# made it.
if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DIN=... -DOUT=... -DSOURCE_DIR=... -P QuorvAbi.cmake: the
  # baseline without the checkout's path in the names of the compiled units.
  file(READ ${IN} abi)
  string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
  file(WRITE ${OUT} "${abi}")
  message(STATUS "ABI baseline written: ${OUT}")
  return()
endif()
find_program(QUORV_ABIDW abidw)
find_program(QUORV_ABIDIFF abidiff)
set(QUORV_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/libquorv-${CMAKE_SYSTEM_PROCESSOR}.abi)
set(QUORV_ABI_HEADERS "")
foreach(header IN LISTS QUORV_PUBLIC_HEADERS)
  list(APPEND QUORV_ABI_HEADERS ${PROJECT_SOURCE_DIR}/${header})
endforeach()
set(QUORV_ABIDW_OPTIONS --drop-private-types --exported-interfaces-only --no-corpus-path
    --no-comp-dir-path --no-show-locs --type-id-style hash)

if(QUORV_ABIDW)
  set(header_options "")
  foreach(header IN LISTS QUORV_ABI_HEADERS)
    list(APPEND header_options --header-file ${header})
  endforeach()
  add_custom_target(abi-baseline
    COMMAND ${QUORV_ABIDW} ${QUORV_ABIDW_OPTIONS} ${header_options}
            --out-file ${PROJECT_BINARY_DIR}/libquorv.abi $<TARGET_FILE:quorv>
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_BINARY_DIR}/libquorv.abi -DOUT=${QUORV_ABI_BASELINE}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/QuorvAbi.cmake
    DEPENDS quorv
    VERBATIM)
endif()
