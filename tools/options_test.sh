#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# options_test.sh SOURCE SIMULATE PKI CERTCHECK STATION AE - the command lines
# of the five tools: --version prints the name and the version; a number
# outside its range, with a sign, blanks or other characters, or a bad MAC
# address or time, ends with status 2 and a message that names the option
# (and its range); the edge values of each range pass (the station and the
# AE then stop at the missing interface, past the option parser). And the
# scripts that need a build tree refuse to run without one. The tools run
# through $QUORV_EMULATOR (a cross build's).
set -uo pipefail
src=$1 sim=$2 pki=$3 certcheck=$4 station=$5 ae=$6
read -r -a run <<<"${QUORV_EMULATOR:-}"
version=$(sed -n 's/^#define QUORV_VERSION_STRING "\(.*\)"$/\1/p' "$src/host/quorv.h")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail=0

# check NAME STATUS TEXT COMMAND... - COMMAND exits STATUS, and its output
# holds TEXT (fixed text) on one line.
check() {
  local name=$1 want=$2 text=$3 out rc
  shift 3
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $want), want a line with: $text"
    head -3 <<<"$out"
    fail=1
  else
    echo "ok   $name"
  fi
}

for t in sim:wapi-simulate pki:wapi-pki certcheck:wapi-certcheck station:wapi-station ae:wapi-ae; do
  var=${t%%:*} name=${t#*:}
  check "$name --version" 0 "$name $version" "${run[@]}" "${!var}" --version
done

range() { echo "$1 takes a whole number from $2 to $3, not '$4'"; }
# The bad values of a number, for an option with the range MIN..MAX.
bad_numbers() { printf '%s\n' -1 +1 " 1" "1 " 1x x "" 0x10 1.5 $(( $2 + 1 )) 99999999999999999999; [ "$1" -gt 0 ] && echo $(( $1 - 1 )); }

while read -r tool opt min max; do
  exe=${!tool}
  while IFS= read -r v; do
    case $tool in
      station) args=(-i qlk-none "$opt" "$v") ;;
      ae) args=(-i qlk-none --station 02:00:00:00:00:01 "$opt" "$v") ;;
      *) args=("$opt" "$v") ;;
    esac
    check "$(basename "$exe") $opt '$v'" 2 "$(range "$opt" "$min" "$max" "$v")" "${run[@]}" "$exe" "${args[@]}"
  done < <(bad_numbers "$min" "$max")
done <<'TABLE'
sim --rekeys 0 1000
sim --renewals 0 1000
sim --lose 0 1000
station --timeout 1 1000000
station --log-level 2 5
ae --rekey-after 1 1000000
ae --cycles 0 1000000
ae --retransmit-ms 10 1000000
ae --retries 0 1000000
ae --timeout 1 1000000
TABLE

# Edge values pass the parser.
check "wapi-simulate edges (0)" 0 "== result: association completed" \
  "${run[@]}" "$sim" --rekeys 0 --renewals 0 --lose 0
check "wapi-simulate edges (1000)" 0 "== result: association completed" \
  "${run[@]}" "$sim" --rekeys 1000 --renewals 1000
check "wapi-station edges (low)" 2 "no interface qlk-none" \
  "${run[@]}" "$station" -i qlk-none --timeout 1 --log-level 2 --ae 2:0:0:0:0:a
check "wapi-station edges (high)" 2 "no interface qlk-none" \
  "${run[@]}" "$station" -i qlk-none --timeout 1000000 --log-level 5 --ae FF:ff:ff:ff:ff:fe
check "wapi-ae edges (low)" 2 "no interface qlk-none" \
  "${run[@]}" "$ae" -i qlk-none --station 2:0:0:0:0:a --rekey-after 1 --cycles 0 --retransmit-ms 10 \
  --retries 0 --timeout 1
check "wapi-ae edges (high)" 2 "no interface qlk-none" \
  "${run[@]}" "$ae" -i qlk-none --station 02:00:00:00:00:01 --rekey-after 1000000 --cycles 1000000 \
  --retransmit-ms 1000000 --retries 1000000 --timeout 1000000

# MAC addresses: six groups of one or two hex digits, nothing else.
for m in 1:2:3:4:5 1:2:3:4:5:6:7 0x1:2:3:4:5:6 123:2:3:4:5:6 1:2:3:4:5:6x " 1:2:3:4:5:6" 1::3:4:5:6 g:2:3:4:5:6; do
  check "wapi-station --ae '$m'" 2 "--ae: not a MAC address (xx:xx:xx:xx:xx:xx): '$m'" \
    "${run[@]}" "$station" -i qlk-none --ae "$m"
  check "wapi-ae --station '$m'" 2 "--station: not a MAC address (xx:xx:xx:xx:xx:xx): '$m'" \
    "${run[@]}" "$ae" -i qlk-none --station "$m"
done

# Times of wapi-pki: YYYYMMDDHHMMSSZ, each field in range; UTCTime ends in 2049.
for t in 20251301000000Z 20250100000000Z 20250132000000Z 20250101240000Z 20250101006000Z \
         20250101000060Z 20250101000000 2025010100000Z 19491231235959Z 20500101000000Z; do
  check "wapi-pki --not-after $t" 2 "wapi-pki: time '$t' is not YYYYMMDDHHMMSSZ" \
    "${run[@]}" "$pki" -o "$work/pki" --not-after "$t"
done
check "wapi-pki time edges" 0 "wapi-pki: wrote" "${run[@]}" "$pki" -o "$work/pki" \
  --not-before 19500101000000Z --not-after 20491231235959Z
check "wapi-pki GeneralizedTime" 0 "wapi-pki: wrote" "${run[@]}" "$pki" -o "$work/pki" \
  --generalized-time --not-after 20991231235959Z

# wapi-certcheck: an unknown option is not taken for a file name.
check "wapi-certcheck -x" 2 "wapi-certcheck: unknown option -x" "${run[@]}" "$certcheck" -x a b
check "wapi-certcheck -- -x" 2 "cannot open -x" "${run[@]}" "$certcheck" -- -x b

# The scripts that clean a build tree need one; run from a scratch folder.
for script in memcheck coverage; do
  for args in "" "''" "$work/nothing $src"; do
    eval "set -- $args"
    check "tools/$script.sh $args" 2 "usage: tools/$script.sh BUILD" \
      bash -c 'cd "$1" && shift && bash "$@"' _ "$work" "$src/tools/$script.sh" "$@"
  done
done
exit $fail
