#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# readme_example.sh DOC OUT - writes the host example of
# docs/host-interface.md (the C block under its heading "How a host drives
# it") to OUT, as it stands.
set -euo pipefail
example=$(sed -n '/^#\{1,2\} How a host drives it$/,/^## /p' "$1" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d')
if [ -z "$example" ]; then
  echo "readme_example.sh: no C block under the heading \"How a host drives it\" of $1" >&2
  exit 1
fi
printf '%s\n' "$example" >"$2.new"
mv "$2.new" "$2"
