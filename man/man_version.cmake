# SPDX-License-Identifier: BSD-3-Clause
# man_version.cmake - the version line of the manual pages (".Os quorv
# VERSION"), written into the pages of the source tree, so that a page
# read there (man -l man/wapi-ae.8) shows the version as the installed one
# does.
#
#   cmake -DVERSION=V -DPAGES="a.1;b.8" [-DCHECK=ON] -P man_version.cmake
#
# writes the line of each page (the target man-version runs it with the
# project's version), or, with CHECK, fails naming every page whose line
# is another (the test man_version_test).
if(NOT VERSION OR NOT PAGES)
  message(FATAL_ERROR "usage: cmake -DVERSION=V -DPAGES=\"a.1;b.8\" [-DCHECK=ON] -P man_version.cmake")
endif()
set(stale "")
foreach(page IN LISTS PAGES)
  file(READ ${page} text)
  if(NOT text MATCHES "\n\\.Os quorv [^\n]*\n")
    message(FATAL_ERROR "${page}: no line \".Os quorv VERSION\"")
  endif()
  string(REGEX REPLACE "\n\\.Os quorv [^\n]*\n" "\n.Os quorv ${VERSION}\n" fresh "${text}")
  if(NOT fresh STREQUAL text)
    if(CHECK)
      list(APPEND stale ${page})
    else()
      file(WRITE ${page} "${fresh}")
      message(STATUS "${page}: .Os quorv ${VERSION}")
    endif()
  endif()
endforeach()
if(stale)
  string(REPLACE ";" ", " stale "${stale}")
  message(FATAL_ERROR "not version ${VERSION} (cmake --build BUILD --target man-version writes it): ${stale}")
endif()
