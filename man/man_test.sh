#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# man_test.sh BUILD WORK DEBDIR "DEV_PAGES" "TOOL_PAGES" - the manual pages of
# BUILD/man:
#   - each renders without a warning, by man as lintian runs it and, where
#     mandoc is installed, by mandoc -Tlint (warnings and errors); its
#     NAME section gives a whatis entry (lexgrog) and its .Dt line names
#     the page and section of its file name; the .gz file is the page;
#   - cmake --install puts the pages of the dev component and of the tools
#     component into share/man/manN under a scratch prefix;
#   - where the Debian packages of tests/install are in DEBDIR, libquorv-dev
#     carries the dev pages and quorv-tools the tools' pages.
set -eu -o pipefail
build=$1 work=$2 debdir=$3
read -r -a dev_pages <<<"${4//;/ }"
read -r -a tool_pages <<<"${5//;/ }"
command -v man >/dev/null || { echo "man page test skipped: man (man-db) is not installed"; exit 77; }
rm -rf -- "${work:?}" && mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

for page in "${dev_pages[@]}" "${tool_pages[@]}"; do
  src=$build/man/$page
  [ -f "$src" ] && [ -f "$src.gz" ] || { bad "$page: not built ($src, $src.gz)"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$src" 2>&1 >/dev/null) ||
    bad "$page: man failed"
  [ -z "$warnings" ] || bad "$page: man --warnings: $warnings"
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -W warning "$src" 2>&1) || bad "$page: mandoc -Tlint: $lint"
  fi
  whatis=$(lexgrog "$src" 2>&1) || bad "$page: no whatis entry: $whatis"
  name=${page%.*} section=${page##*.}
  grep -qx ".Dt $(tr '[:lower:]' '[:upper:]' <<<"$name") $section" "$src" ||
    bad "$page: its .Dt line does not name $name in section $section"
  cmp -s "$src" <(gzip -dc "$src.gz") || bad "$page.gz is not the page"
  [ $fail -ne 0 ] || echo "ok   $page: ${whatis#*: }"
done
command -v mandoc >/dev/null || echo "(mandoc is not installed: mandoc -Tlint not run)"

# The install rules.
prefix=$work/prefix
for component in dev tools; do
  cmake --install "$build" --prefix "$prefix" --component $component >"$work/install-$component.log" ||
    { bad "cmake --install --component $component failed:"; cat "$work/install-$component.log"; }
done
for page in "${dev_pages[@]}" "${tool_pages[@]}"; do
  f=$prefix/share/man/man${page##*.}/$page.gz
  [ -f "$f" ] || bad "cmake --install did not put $page in place: $f"
done
[ $fail -ne 0 ] || echo "ok   cmake --install: the pages in $prefix/share/man"

# The packages, when tests/install made them.
shopt -s nullglob
dev_deb=("$debdir"/libquorv-dev_*.deb) tools_deb=("$debdir"/quorv-tools_*.deb)
if [ ${#dev_deb[@]} -eq 1 ] && [ ${#tools_deb[@]} -eq 1 ] && command -v dpkg-deb >/dev/null; then
  for pair in "${dev_deb[0]}:${dev_pages[*]}" "${tools_deb[0]}:${tool_pages[*]}"; do
    deb=${pair%%:*} list=$(dpkg-deb -c "${pair%%:*}")
    for page in ${pair#*:}; do
      grep -q " \./usr/share/man/man${page##*.}/$page\.gz$" <<<"$list" || bad "$(basename "$deb") lacks $page.gz"
    done
  done
  [ $fail -ne 0 ] || echo "ok   packages: $(basename "${dev_deb[0]}") and $(basename "${tools_deb[0]}") carry their pages"
else
  echo "(no packages of tests/install in $debdir: their pages not checked)"
fi
exit $fail
