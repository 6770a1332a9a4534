# SPDX-License-Identifier: BSD-3-Clause
# QuorvInstall.cmake - what `cmake --install` puts where, how a consumer
# finds it (pkg-config file, CMake package quorv::quorv) and the Debian
# packages `cpack -G DEB` makes of it.
#
# Components:
#   runtime  libquorv.so                                   -> libquorv
#   dev      headers, quorv.pc, CMake package, libquorv.a  -> libquorv-dev
#   tools    the command-line tools (they link OpenSSL)    -> quorv-tools
# A plain `cmake --install` installs runtime and dev; the tools come with
# `--component tools` (and always go into the quorv-tools package).
#
# The public headers keep their folders under include/quorv/, and the
# include path is include/ itself, so a host writes
# #include <quorv/host/quorv.h> (and <quorv/ecc/quorv_ecc.h> ...), and none
# of the folder names (host/, base/, crypto/ ...) reaches its include path.
# The headers include each other by relative paths ("../base/quorv_base.h"),
# which resolve in the source tree and under include/quorv/ alike.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(QUORV_INSTALL_STATIC "Install the static archive libquorv.a as well (component dev)" OFF)
set(QUORV_PACKAGE_CONTACT "quorv maintainers <quorv@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

# The headers a host includes; every other header is internal.
set(QUORV_PUBLIC_HEADERS
  host/quorv.h base/quorv_base.h crypto/quorv_crypto.h ecc/quorv_ecc.h cert/quorv_cert.h
  wai/quorv_wai.h)

add_library(quorv::quorv ALIAS quorv)
set(quorv_install_targets quorv)
if(QUORV_INSTALL_STATIC)
  set_target_properties(quorv_static PROPERTIES OUTPUT_NAME quorv EXPORT_NAME quorv_static)
  add_library(quorv::quorv_static ALIAS quorv_static)
  list(APPEND quorv_install_targets quorv_static)
endif()

# With QUORV_VERSIONED_SONAME the library is libquorv.so.1 (runtime) and the
# link libquorv.so that -lquorv finds belongs to the development files.
install(TARGETS ${quorv_install_targets} EXPORT quorvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(header ${QUORV_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorv/${folder} COMPONENT dev)
endforeach()

# The same view in the build tree: build/include/quorv/FOLDER/HEADER links
# to each public header, on the include path of the library's users here,
# so that a host in this tree (the example of docs/host-interface.md)
# writes its includes as against an installed library.
foreach(header ${QUORV_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/quorv/${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_BINARY_DIR}/include/quorv/${header}
       SYMBOLIC)
endforeach()
target_include_directories(quorv INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

# CMake package: quorvConfig.cmake, its version file (a newer minor version
# serves an older request, another major version none) and the targets.
set(quorv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quorv)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/quorvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/quorvConfig.cmake INSTALL_DESTINATION ${quorv_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/quorvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/quorvConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/quorvConfigVersion.cmake
        DESTINATION ${quorv_cmake_dir} COMPONENT dev)
install(EXPORT quorvTargets NAMESPACE quorv:: DESTINATION ${quorv_cmake_dir} COMPONENT dev)

# pkg-config file. It is written at install time, for the prefix actually
# installed into (`--prefix`, DESTDIR and cpack included); a space in the
# prefix is escaped as pkg-config expects, and pkg-config hands it on
# escaped for the shell.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QUORV_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QUORV_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(QUORV_PC_PREFIX "@QUORV_PC_PREFIX@") # filled in at install time
configure_file(${PROJECT_SOURCE_DIR}/packaging/quorv.pc.in ${PROJECT_BINARY_DIR}/packaging/quorv.pc.in @ONLY)
install(CODE "set(quorv_pc_template \"${PROJECT_BINARY_DIR}/packaging/quorv.pc.in\")
set(quorv_pc_dir \"${CMAKE_INSTALL_LIBDIR}/pkgconfig\")" COMPONENT dev)
install(CODE [[
  string(REPLACE " " "\\ " QUORV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  if(NOT IS_ABSOLUTE "${quorv_pc_dir}")
    set(quorv_pc_dir "${CMAKE_INSTALL_PREFIX}/${quorv_pc_dir}")
  endif()
  set(quorv_pc "$ENV{DESTDIR}${quorv_pc_dir}/quorv.pc")
  message(STATUS "Installing: ${quorv_pc}")
  configure_file("${quorv_pc_template}" "${quorv_pc}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quorv_pc}")
]] COMPONENT dev)

# quorv_install_tool(TARGET) - ships a tool in the tools component. It finds
# libquorv.so beside its own installation, whatever the prefix.
function(quorv_install_tool target)
  file(RELATIVE_PATH libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT tools EXCLUDE_FROM_ALL)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/QuorvPackaging.cmake)
