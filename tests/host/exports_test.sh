#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# exports_test.sh LIBRARY SOURCE_DIR SHIPPING [NODE]
#
# The dynamic symbol table of the library lists exactly the names of all
# */exports*.txt files, and the library needs libc alone at run time.
# With NODE (shipping builds, linked with the version script of
# cmake/QuorvExports.cmake), every name of an exports.txt is defined in the
# version node NODE as its default version, every name of an
# exports-MAJOR.MINOR.txt in QUORV_MAJOR.MINOR, and these are the only
# version nodes.
#
# SHIPPING=1 (the normal build): both checks, nothing filtered but the
# markers the linker adds to every shared object. SHIPPING=0 (sanitizer,
# fuzz and coverage builds): the run-time libraries of the instrumentation are
# needed, so NEEDED is not checked; and since such builds keep standard
# library templates out of line, their weak C++ instantiations (mangled
# _Z names, types W and V: std:: and __gnu_cxx:: code and the function type
# descriptors of -fsanitize=function) are passed over, as are the profile
# counters and sections of a coverage build. Every exported name
# of the library is a C name, so no name of ours is filtered.
#
# $NM and $READELF name the binutils for the library's target (CMake's, in
# a cross build); the dynamic loader (ld-linux*.so.N, s390x's ld64.so.1)
# counts as part of libc.
set -euo pipefail
lib=$1
src=$2
shipping=${3:-1}
node=${4:-}
nm=${NM:-nm}
readelf=${READELF:-readelf}

want=$(mktemp)
have=$(mktemp)
trap 'rm -f "$want" "$have"' EXIT

cat "$src"/*/exports*.txt | sed -e 's/[[:space:]]*$//' -e '/^$/d' | LC_ALL=C sort -u >"$want"
"$nm" -D --defined-only "$lib" |
  awk -v shipping="$shipping" '{
      name = $NF; type = $(NF-1); sub(/@.*/, "", name)
      if (type == "A") next  # a version node
      if (name ~ /^(_init|_fini|_edata|_end|__bss_start)$/) next
      if (shipping != 1 && (type == "W" || type == "V") && name ~ /^_Z/) next
      if (shipping != 1 && name ~ /^(__llvm_profile_|__start___llvm_prf_|__stop___llvm_prf_|lprof)/) next
      print name
    }' | LC_ALL=C sort -u >"$have"

status=0
if ! diff -u --label exports.txt --label "$(basename "$lib")" "$want" "$have"; then
  echo "FAIL: exported symbols differ from the union of */exports*.txt (- missing, + unlisted)"
  status=1
fi

if [ -n "$node" ]; then
  # NAME@@NODE as each list places it, and the nodes the lists make.
  want_versioned=$(mktemp)
  have_versioned=$(mktemp)
  trap 'rm -f "$want" "$have" "$want_versioned" "$have_versioned"' EXIT
  for list in "$src"/*/exports*.txt; do
    version=$(basename "$list" .txt)
    version=${version#exports}
    list_node=$node
    [ -z "$version" ] || list_node=QUORV_${version#-}
    sed -e 's/[[:space:]]*$//' -e '/^$/d' -e "s/\$/@@$list_node/" "$list"
  done | LC_ALL=C sort -u >"$want_versioned"
  want_nodes=$(sed 's/.*@@//' "$want_versioned" | LC_ALL=C sort -u)
  "$nm" -D --defined-only "$lib" |
    awk '$(NF-1) != "A" { print $NF }' | grep -v -x -E '_init|_fini|_edata|_end|__bss_start' |
    LC_ALL=C sort -u >"$have_versioned"
  nodes=$("$nm" -D --defined-only "$lib" | awk '$(NF-1) == "A" { print $NF }' | LC_ALL=C sort -u)
  if ! diff -u --label "exports*.txt (NAME@@NODE)" --label "$(basename "$lib")" \
      "$want_versioned" "$have_versioned"; then
    echo "FAIL: every exported name must be the default version of its list's node"
    status=1
  fi
  if [ "$nodes" != "$want_nodes" ]; then
    echo "FAIL: the version nodes are $(echo $nodes), the lists make $(echo $want_nodes)"
    status=1
  fi
fi

if [ "$shipping" = 1 ]; then
  needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
           grep -v -x -E 'ld-linux[^ ]*\.so\.[0-9]+|ld64\.so\.[0-9]+' || true)
  if [ "$needed" != "libc.so.6" ]; then
    echo "FAIL: NEEDED must be libc.so.6 alone, found:"
    echo "$needed"
    status=1
  fi
fi
[ $status -eq 0 ] && echo "OK: $(wc -l <"$have") exported symbols${node:+, each in its version node ($(echo $nodes))} (shipping checks: $shipping)"
exit $status
