#!/usr/bin/env bash
# Whether two builds of leader-sim and the board's firmware behave the same, byte for
# byte: every shipped and regression scenario (console, summary, exit status, JSON Lines
# trace, VCD, picture), the game benchmark's trace, a soak of 50 games and the traces of
# soak games (scripts/record-behaviour.sh records each build):
#   scripts/compare-behaviour.sh BASE_BIN_DIR NEW_BIN_DIR [JOBS]
# e.g. a release tree of main copied aside, against this tree's build/release/bin.
# SOAK_TRACE_SEEDS picks the soak games whose traces are compared (default: 20 seeds).
# The firmware prints its build date, which the texts mask but a waveform cannot: to
# compare two simulators on one firmware, SAME_FIRMWARE=1 runs NEW's leader-sim on
# BASE's firmware images.
# Exit status 0 when everything is identical, 1 when anything differs (listed).
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 BASE_BIN_DIR NEW_BIN_DIR [JOBS]" >&2
  exit 2
fi
jobs=${3:-4}
export SOAK_TRACE_SEEDS=${SOAK_TRACE_SEEDS:-"3 17 4711 90001 $(seq -s ' ' 101 116)"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "$0")
new_bin=$2
if [[ ${SAME_FIRMWARE:-0} == 1 ]]; then
  cp -a "$2" "$work/new-bin"
  rm -rf "$work/new-bin/firmware"
  cp -a "$1/firmware" "$work/new-bin/firmware"
  new_bin=$work/new-bin
fi
"$here/record-behaviour.sh" "$1" "$work/base" "$jobs"
"$here/record-behaviour.sh" "$new_bin" "$work/new" "$jobs"
files=$(find "$work/base" -type f | wc -l)
if diff -rq "$work/base" "$work/new" >"$work/differences"; then
  echo "identical: $files files (scenarios, soak games ${SOAK_TRACE_SEEDS// /,}, game benchmark)"
  exit 0
fi
sed "s|$work/||g" "$work/differences"
echo "DIFFERENT: $(wc -l <"$work/differences") of $files files"
exit 1
