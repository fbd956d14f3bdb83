#!/usr/bin/env bash
# gdb, in batch mode, on leader-sim playing a scenario: it must stop in the firmware's
# RunLeaderService with the source file and line, show that line's text, and print the
# state machine's state (a file static) and the event (an argument).
# Usage: gdb_breaks_in_firmware.sh GDB LEADER_SIM FIRMWARE SCENARIO
set -euo pipefail
gdb=$1 leader_sim=$2 firmware=$3 scenario=$4

output=$("$gdb" -nx -batch \
  -ex 'set breakpoint pending on' \
  -ex 'break RunLeaderService' \
  -ex 'run' \
  -ex 'print CurrentState' \
  -ex 'print ThisEvent' \
  -ex 'kill' \
  --args "$leader_sim" --quiet --firmware "$firmware" "$scenario" 2>&1)

fail() {
  printf 'gdb output:\n%s\n\nFAILED: %s\n' "$output" "$1" >&2
  exit 1
}
# The first event the service sees is ES_INIT, in its initial state.
grep -Eq '^Breakpoint 1, RunLeaderService \(ThisEvent=.*\) at .*/firmware/ProjectSource/LeaderService\.cpp:[0-9]+$' <<<"$output" ||
  fail "no stop in RunLeaderService at LeaderService.cpp:LINE"
line=$(sed -nE 's/^Breakpoint 1, RunLeaderService .*LeaderService\.cpp:([0-9]+)$/\1/p' <<<"$output" | head -n 1)
grep -Eq "^${line}"$'\t' <<<"$output" || fail "the source text of line $line was not shown"
grep -Eq '^\$1 = InitPState$' <<<"$output" || fail "CurrentState was not printed as InitPState"
grep -Eq '^\$2 = \{EventType = ES_INIT, EventParam = 0\}$' <<<"$output" || fail "ThisEvent was not printed as ES_INIT"
echo "gdb stopped in RunLeaderService at LeaderService.cpp:$line and printed its state"
