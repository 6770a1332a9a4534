#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# lintian_test.sh DEB_DIR INSTALL_DOC - runs lintian on the packages
# deb_test.sh made. Every tag it reports (errors and warnings) must be
# named, in backquotes, in docs/install.md, which says why each one stands;
# a new finding is fixed or listed there.
set -euo pipefail
debs=$1
install_doc=$2

if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed"
  exit 77
fi
shopt -s nullglob
packages=("$debs"/*.deb)
if [ ${#packages[@]} -eq 0 ]; then
  echo "SKIP: no packages in $debs (install_deb_test made none)"
  exit 77
fi

out=$(lintian --tag-display-limit 0 "${packages[@]}" 2>&1 || true)
tags=$(sed -n 's/^[EW]: [^ ]*: \([A-Za-z0-9.+-]*\).*/\1/p' <<<"$out" | LC_ALL=C sort -u)
listed=$(cat "$install_doc")
status=0
for tag in $tags; do
  if ! grep -qF "\`$tag\`" <<<"$listed"; then
    echo "FAIL: lintian tag $tag is neither fixed nor listed in docs/install.md"
    status=1
  fi
done
echo "$out" | grep -E '^[EW]: ' || true
[ $status -eq 0 ] && echo "OK: lintian on ${#packages[@]} packages: $(wc -w <<<"$tags") tags, all listed in docs/install.md"
exit $status
