#!/usr/bin/env bash
# The bounded form of a documented `leader-sim --image IMAGE --gdb PORT ...` line (which
# waits for a debugger): runs that command line as given, attaches gdb-multiarch in
# batch mode once it listens, stops at a breakpoint in RunLeaderService, continues to
# the end of the run, and exits with leader-sim's status (1 when gdb did not stop
# there). Usage: with_gdb.sh LEADER-SIM-COMMAND-LINE...
set -euo pipefail
image= port=
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
  case ${args[i]} in
    --image) image=${args[i + 1]} ;;
    --gdb) port=${args[i + 1]} ;;
  esac
done
[[ -n $image && -n $port ]] || { echo "with_gdb.sh: the command line has no --image or no --gdb" >&2; exit 2; }

work=$(mktemp -d)
sim=
trap '[[ -n $sim ]] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
"$@" </dev/null >"$work/console" 2>"$work/stderr" &
sim=$!
for _ in $(seq 100); do
  grep -q "waiting for GDB on 127.0.0.1:$port" "$work/stderr" && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
grep -q "waiting for GDB on 127.0.0.1:$port" "$work/stderr" || { cat "$work/stderr"; echo "with_gdb.sh: leader-sim did not wait for GDB"; exit 1; }

timeout 120 gdb-multiarch -q -batch -ex 'set pagination off' -ex 'set confirm off' -ex "target remote :$port" \
  -ex 'break RunLeaderService' -ex continue -ex 'backtrace 1' -ex delete -ex continue "$image" >"$work/gdb" 2>&1 || true
status=0
wait "$sim" || status=$?
sim=
cat "$work/gdb"
tail -3 "$work/stderr"
grep -Eq 'Breakpoint 1, .*RunLeaderService' "$work/gdb" || { echo "with_gdb.sh: gdb did not stop in RunLeaderService"; exit 1; }
exit "$status"
