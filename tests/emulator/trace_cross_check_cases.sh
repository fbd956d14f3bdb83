#!/usr/bin/env bash
# trace_cross_check on small traces made here: what it must accept and what it must
# refuse. Argument: the trace_cross_check program.
set -uo pipefail
compare=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

base='{"t":0.1,"kind":"console","text":"Dec 20 2026 17:08:19\r\n"}
{"t":0.2,"kind":"spi","mosi":255,"miso":0}
{"t":0.3,"kind":"console","text":"aligned! beacon freq: 3333.333252\r\n"}
{"t":0.4,"kind":"servo","channel":4,"pin":"RB2","width_us":500.0}
{"t":0.5,"kind":"led","red":true,"blue":false}
{"t":0.6,"kind":"spi","mosi":1,"miso":0}
{"t":0.6001,"kind":"spi","mosi":255,"miso":0}'

# case NAME EXPECTED_STATUS IMAGE_TRACE
case_() {
  printf '%s\n' "$base" >"$work/host.jsonl"
  printf '%s\n' "$3" >"$work/image.jsonl"
  "$compare" "$work/host.jsonl" "$work/image.jsonl" --tolerance-us 1000 >"$work/out" 2>&1
  local status=$?
  if [[ $status -ne $2 ]]; then
    echo "FAILED: $1: status $status, expected $2"
    cat "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

case_ "the same trace" 0 "$base"
case_ "another build date" 0 "${base/17:08:19/18:44:02}"
case_ "times within the tolerance" 0 "${base/\"t\":0.4,/\"t\":0.4009,}"
case_ "two events within the tolerance in the other order" 0 "$(printf '%s\n' "$base" | sed -e 's/"t":0.6001,"kind":"spi","mosi":255/"t":0.5999,"kind":"spi","mosi":255/' | sort -t: -k2 -n)"
case_ "a beacon period one Timer 3 count longer" 0 "${base/3333.333252/3257.329102}"
case_ "a beacon period two counts longer" 1 "${base/3333.333252/3188.775391}"
case_ "a servo width changed" 1 "${base/500.0/510.0}"
case_ "an SPI byte changed" 1 "${base/\"mosi\":1,/\"mosi\":2,}"
case_ "an LED late by 1.5 ms" 1 "${base/\"t\":0.5,/\"t\":0.5015,}"
case_ "a console line missing" 1 "$(printf '%s\n' "$base" | grep -v 'aligned!')"
case_ "an extra console line" 1 "$base"$'\n''{"t":0.7,"kind":"console","text":"extra\r\n"}'
case_ "a console line missing beside a drop marker" 0 "$(printf '%s\n' "$base" | grep -v 'aligned!')"$'\n''{"t":0.35,"kind":"console","text":"[console: 40 bytes dropped]\r\n"}'
case_ "a console line missing beside a shed marker" 0 "$(printf '%s\n' "$base" | grep -v 'aligned!')"$'\n''{"t":0.35,"kind":"console","text":"[console: 1 lines (36 bytes) shed: aligned! beacon freq]\r\n"}'
case_ "a console line missing beside a line like a marker" 1 "$(printf '%s\n' "$base" | grep -v 'aligned!')"$'\n''{"t":0.35,"kind":"console","text":"[console: one lines (36 bytes) shed: aligned!]\r\n"}'
case_ "not a trace" 2 "not json"

((failures == 0)) || exit 1
