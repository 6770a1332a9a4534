#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# readme_example.sh README OUT - writes the host example of README.md (the
# C block of its section "How a host drives it") to OUT, as it stands.
set -euo pipefail
example=$(sed -n '/^## How a host drives it/,/^## /p' "$1" | sed -n '/^```c$/,/^```$/p' | sed '1d;$d')
if [ -z "$example" ]; then
  echo "readme_example.sh: no C block in the section \"How a host drives it\" of $1" >&2
  exit 1
fi
printf '%s\n' "$example" >"$2.new"
mv "$2.new" "$2"
