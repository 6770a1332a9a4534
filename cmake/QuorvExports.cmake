# SPDX-License-Identifier: BSD-3-Clause
# QuorvExports.cmake - the linker version script of libquorv.so, made from
# the one list of exported names: the export lists of each subsystem folder
# (host/, wai/, crypto/, ecc/, cert/), which tests/host/exports_test.sh
# compares with the built library. A folder's exports.txt holds the names
# of the first version node; exports-MAJOR.MINOR.txt those added in
# version MAJOR.MINOR, in the node QUORV_MAJOR.MINOR. A node, once
# released, never changes.
#
# quorv_version_script(TARGET NODE) - writes quorv.map into the build tree
# at configure time (again whenever a list changes) and links TARGET with
# it: the names of the exports.txt lists in the version node NODE, those of
# each later version in its own node, which inherits from the one before;
# every other symbol local.
function(quorv_version_script target node)
  file(GLOB lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/exports*.txt)
  set(versions "")
  foreach(list IN LISTS lists)
    get_filename_component(name ${list} NAME)
    if(name STREQUAL "exports.txt")
      set(version "")
    elseif(name MATCHES "^exports-([0-9]+\\.[0-9]+)\\.txt$")
      set(version ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${list}: an export list is exports.txt or exports-MAJOR.MINOR.txt")
    endif()
    list(APPEND versions "${version}")
    file(STRINGS ${list} lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        list(APPEND names_${version} ${line})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES versions)
  list(SORT versions COMPARE NATURAL)
  set(count 0)
  set(map "")
  set(previous "")
  foreach(version IN LISTS versions)
    set(names ${names_${version}})
    list(REMOVE_DUPLICATES names)
    list(SORT names)
    list(LENGTH names n)
    math(EXPR count "${count} + ${n}")
    if(version STREQUAL "")
      set(this ${node})
    else()
      set(this QUORV_${version})
    endif()
    string(APPEND map "${this} {\n  global:\n")
    foreach(name IN LISTS names)
      string(APPEND map "    ${name};\n")
    endforeach()
    if(previous STREQUAL "")
      string(APPEND map "  local:\n    *;\n};\n")
    else()
      string(APPEND map "} ${previous};\n")
    endif()
    set(previous ${this})
  endforeach()
  set(map "/* Made by cmake/QuorvExports.cmake from the export lists: ${count} names. */\n${map}")
  set(out ${PROJECT_BINARY_DIR}/quorv.map)
  file(WRITE ${out}.new "${map}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
  target_link_options(${target} PRIVATE -Wl,--version-script=${out})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
endfunction()
