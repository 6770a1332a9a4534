#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# tshark_check.sh SIMULATOR WORKDIR [MODE] - runs wapi-simulate (MODE psk
# by default, or cert), dissects its capture with tshark's WAI dissector and
# compares every frame with what the tool reports it sent: subtype,
# packets_sc, length (also against the bytes on the wire), BKID, ADDID and
# challenge; no frame may be malformed or carry expert info. In cert mode
# the activation, the request and the response (subtypes 3, 4, 5) must be
# there. The simulator runs through $QUORV_EMULATOR (a cross build's).
set -euo pipefail
sim=$1
work=$2
mode=${3:-psk}
read -r -a run <<<"${QUORV_EMULATOR:-}"
command -v tshark >/dev/null || { echo "tshark not installed"; exit 77; }
mkdir -p "$work"
pcap=$work/wai.pcap
summary=$work/wai.summary
"${run[@]}" "$sim" --mode "$mode" --pcap "$pcap" --summary "$summary" --rekeys 2 --renewals 2 >"$work/wai.out"

tshark -r "$pcap" -T fields -E separator='|' -E occurrence=f \
  -e frame.number -e frame.len -e eth.type -e wai.subtype -e wai.seq -e wai.length -e wai.bkid \
  -e wai.ae.mac -e wai.asue.mac -e wai.challenge -e _ws.malformed -e _ws.expert \
  2>/dev/null >"$work/wai.tshark"

fail=0
n_sum=$(wc -l <"$summary")
n_ts=$(wc -l <"$work/wai.tshark")
if [ "$n_sum" -lt 10 ] || [ "$n_sum" != "$n_ts" ]; then
  echo "frame count: tool $n_sum, tshark $n_ts"
  fail=1
fi
seen=" "
while IFS='|' read -r no framelen ethertype stype seq len bkid aemac stamac chal malformed expert; do
  line=$(sed -n "${no}p" "$summary")
  IFS=$'\t' read -r s_no s_dir s_stype s_seq s_len s_bkid s_addid s_chal <<<"$line"
  addid="${aemac//:/}${stamac//:/}"
  want_bkid=$s_bkid; [ "$want_bkid" = "-" ] && want_bkid=""
  want_chal=$s_chal; [ "$want_chal" = "-" ] && want_chal=""
  want_addid=$s_addid; [ "$want_addid" = "-" ] && want_addid=""
  seen="$seen$stype "
  check() {  # name got want
    if [ "$2" != "$3" ]; then echo "frame $no ($s_dir): $1 is '$2', tool sent '$3'"; fail=1; fi
  }
  check ethertype "$ethertype" "0x88b4"
  check subtype "$stype" "$s_stype"
  check packets_sc "$seq" "$s_seq"
  check length "$len" "$s_len"
  check "length on the wire" "$((framelen - 14))" "$len"
  check BKID "$bkid" "$want_bkid"
  check ADDID "$addid" "$want_addid"
  check challenge "$chal" "$want_chal"
  check malformed "$malformed" ""
  check expert "$expert" ""
done <"$work/wai.tshark"

if [ "$mode" = cert ]; then
  for st in 3 4 5; do
    case "$seen" in *" $st "*) ;; *) echo "no frame of subtype $st in the capture"; fail=1 ;; esac
  done
fi
if [ "$fail" -ne 0 ]; then
  echo "tshark disagrees with the tool (capture: $pcap)"
  exit 1
fi
echo "tshark agrees on all $n_ts frames ($mode)"
