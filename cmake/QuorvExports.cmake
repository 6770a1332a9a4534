# SPDX-License-Identifier: BSD-3-Clause
# QuorvExports.cmake - the linker version script of libquorv.so, made from
# the one list of exported names: the exports.txt of each subsystem folder
# (host/, wai/, crypto/, ecc/, cert/), which tests/host/exports_test.sh
# compares with the built library.
#
# quorv_version_script(TARGET NODE) - writes quorv.map into the build tree
# at configure time (again whenever an exports.txt changes) and links TARGET
# with it: every listed name in the version node NODE, every other symbol
# local.
function(quorv_version_script target node)
  file(GLOB lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/exports.txt)
  set(names "")
  foreach(list IN LISTS lists)
    file(STRINGS ${list} lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        list(APPEND names ${line})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  list(LENGTH names count)
  set(map "/* Made by cmake/QuorvExports.cmake from the exports.txt lists: ${count} names. */\n")
  string(APPEND map "${node} {\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  set(out ${PROJECT_BINARY_DIR}/quorv.map)
  file(WRITE ${out}.new "${map}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
  target_link_options(${target} PRIVATE -Wl,--version-script=${out})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
endfunction()
