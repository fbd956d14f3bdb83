#!/usr/bin/env bash
# gdb-multiarch in batch mode against leader-sim --image --gdb on the loopback address:
# it stops at a breakpoint in RunLeaderService, prints the event it was given, steps,
# reads CP0 through the monitor and an SFR through the chip model, and continues to
# the end of the run; the summary's speed leaves out the time gdb held the run.
# Arguments: LEADER_SIM IMAGE GDB.
set -euo pipefail
leader_sim=$1 image=$2 gdb=$3
source "$(dirname "$0")/gdb_serve.sh"
serve_gdb "$leader_sim" "$image" 2s --timestamps

cat >"$work/commands" <<COMMANDS
set pagination off
set confirm off
target remote 127.0.0.1:$port
break RunLeaderService
continue
print ThisEvent.EventType
print/x \$pc
stepi
print/x \$pc
monitor cp0
x/1xw 0xbf881000
delete
continue
COMMANDS
timeout 120 "$gdb" -q -batch -x "$work/commands" "$image" >"$work/gdb" 2>&1 || true  # judged by what it printed
wait "$sim"
cat "$work/gdb"

expect() {
  grep -Eq "$1" "$work/gdb" || { echo "MISSING: $2"; exit 1; }
}
expect 'Breakpoint 1, .*RunLeaderService' "the stop at the breakpoint in RunLeaderService"
expect '^\$1 = ES_INIT' "the first event of the leader's service, a local of its frame"
expect 'Status 0x[0-9A-F]{8}  Cause 0x[0-9A-F]{8}  EPC 0x[0-9A-F]{8}' "CP0 Status, Cause and EPC"
expect '0xbf881000:[[:space:]]+0x0000(1|3)[0-9a-f]{3}' "INTCON read through the chip model, multi-vector mode (bit 12) on"
expect 'exited normally|Remote target exited|exited with code 0' "the run going on to its end"
pc1=$(grep -E '^\$2 = ' "$work/gdb" | cut -d' ' -f3)
pc2=$(grep -E '^\$3 = ' "$work/gdb" | cut -d' ' -f3)
[[ -n $pc1 && -n $pc2 && $pc1 != "$pc2" ]] || { echo "stepi did not move the pc ($pc1, $pc2)"; exit 1; }
grep -Eq '^simulated: +2\.000 s in [0-9.]+ s of wall time, [0-9.]+ s of it held by gdb \(' "$work/stderr" ||
  { echo "MISSING: the time gdb held the run, in the summary"; cat "$work/stderr"; exit 1; }
echo "gdb session: all seen"
