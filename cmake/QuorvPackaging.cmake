# SPDX-License-Identifier: BSD-3-Clause
# QuorvPackaging.cmake - `cpack -G DEB` in a build tree makes the three
# Debian packages of the install components (see QuorvInstall.cmake).
# Configure that tree with -DCMAKE_INSTALL_PREFIX=/usr, so the library goes
# to Debian's multiarch library folder.
#
#   libquorv      libquorv.so; depends on libc alone (computed by dpkg-shlibdeps)
#   libquorv-dev  headers, quorv.pc, CMake package; depends on exactly this libquorv
#   quorv-tools   the tools; depend on this libquorv, libssl3 and the C++ run time

set(CPACK_PACKAGE_NAME quorv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: the packages' version is 1.4-1 (a native version
# would have no changelog.Debian.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(QUORV_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT "${QUORV_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(QUORV_TOOLS)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# A library with the SONAME libquorv.so.1 (QUORV_VERSIONED_SONAME) goes into
# a package named after it, as Debian's policy asks.
if(QUORV_VERSIONED_SONAME)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquorv${PROJECT_VERSION_MAJOR})
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquorv)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The ld.so cache is refreshed through dpkg's ldconfig trigger, and the
# package has no maintainer scripts: with a postrm, dpkg -r would leave it
# in the "rc" state (a postrm must still be run at purge). CPack writes a
# postinst and a postrm that call ldconfig unless CONTROL_EXTRA names files
# of those names; it adds only the ones that exist, and these two do not
# (cpack says so in two warnings: "Adding file to tar: ... missing file").
# (tests/install/deb_test.sh checks the control files and dpkg -r.)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${PROJECT_BINARY_DIR}/packaging/no-maintainer-scripts/postinst
    ${PROJECT_BINARY_DIR}/packaging/no-maintainer-scripts/postrm)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "station-side WAPI security module (ASUE)
libquorv.so runs the station's side of WAI, the authentication and key
management protocol of WAPI (GB 15629.11), for a Wi-Fi supplicant that
loads it: pre-shared-key and certificate authentication, unicast and
multicast key negotiation, rekeying and key installation. It carries its
own cryptography and depends on the C library alone.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquorv-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION "station-side WAPI security module - development files
The C headers of libquorv.so, its pkg-config file (quorv) and its CMake
package (find_package(quorv), target quorv::quorv).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quorv-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "station-side WAPI security module - tools
wapi-simulate runs a simulated WAPI association between libquorv.so and a
test access point built on OpenSSL and writes a pcap file of it; wapi-pki
makes a WAPI test PKI; wapi-certcheck says whether credentials load;
wapi-station is a reference station host on a raw socket and wapi-ae a
test access point daemon for it.")
# libquorv.so of this build, for dpkg-shlibdeps; the dependency on it is
# the component dependency above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

# usr/share/doc/PACKAGE of each package (and of each component of
# `cmake --install`): the licence as a machine-readable (DEP-5) copyright
# file, CHANGELOG.md as changelog.gz and the packages' changelog.Debian.gz,
# compressed without a time stamp.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright \\(c\\) ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" QUORV_COPYRIGHT "${copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^.*All rights reserved\\.\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " QUORV_LICENSE_TEXT " ${licence}")
set(doc ${PROJECT_BINARY_DIR}/packaging/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${doc}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc}/changelog COPYONLY)
find_program(QUORV_GZIP gzip REQUIRED)
foreach(f changelog changelog.Debian)
  execute_process(COMMAND ${QUORV_GZIP} -9nc ${doc}/${f} OUTPUT_FILE ${doc}/${f}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(components RUNTIME DEV)
if(QUORV_TOOLS)
  list(APPEND components TOOLS)
else()
  # `cmake --install BUILD --component tools` of a tree without them.
  install(CODE "message(FATAL_ERROR \"This build tree has no tools: configure it with -DQUORV_TOOLS=ON\")"
          COMPONENT tools EXCLUDE_FROM_ALL)
endif()
foreach(component IN LISTS components)
  string(TOLOWER ${component} c)
  set(exclude "")
  if(c STREQUAL tools)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${doc}/copyright ${doc}/changelog.gz ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}
          COMPONENT ${c} ${exclude})
endforeach()

include(CPack)
