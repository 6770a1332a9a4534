#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ctest-skipped.sh BUILD CTEST_OUTPUT - names every test that the last ctest
# run in BUILD skipped, each with its reason: the line of its own output
# that says it is skipped (the last such line; for GoogleTest, the message
# under its "FILE:LINE: Skipped"), else its last line. The
# names come from ctest's summary (CTEST_OUTPUT, its captured standard
# output), the outputs from BUILD/Testing/Temporary/LastTest.log, where
# ctest keeps the output of every test, skipped ones included (a
# parameterised gtest case is named there with its "  # GetParam() = ...").
set -eu -o pipefail
[ $# -eq 2 ] || { echo "usage: tools/ctest-skipped.sh BUILD CTEST_OUTPUT" >&2; exit 2; }
log=$1/Testing/Temporary/LastTest.log
names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1 \2/p' "$2")
[ -n "$names" ] || exit 0
echo "== skipped: $(wc -l <<<"$names") test(s)"
while read -r name how; do
  reason=
  if [ "$how" = Disabled ]; then
    reason="disabled in its CMakeLists.txt"
  elif [ -f "$log" ]; then
    reason=$(awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Testing: / {
        sub(/^[0-9]+\/[0-9]+ Testing: /, ""); sub(/  # GetParam\(\) = .*$/, ""); cur = ($0 == name); next }
      cur && /^Output:$/ { out = 1; getline; next }
      cur && out && /^<end of output>$/ { out = 0; cur = 0; next }
      cur && out && gtest && NF { said = $0; gtest = 0; next }
      cur && out && /: Skipped$/ { gtest = 1; next }
      cur && out && /^\[  SKIPPED \]/ { next }
      cur && out && NF { last = $0; if (tolower($0) ~ /skip/) said = $0 }
      END { print (said != "" ? said : last) }' "$log")
  fi
  echo "   $name: ${reason:-(no reason given)}"
done <<<"$names"
