#!/usr/bin/env bash
# The bounded form of a documented `leader-sim --uart pty ...` line (whose console waits
# for a terminal program): runs that command line as given, attaches a reader to the
# pseudo-terminal it offers, and exits with leader-sim's status (1 when the firmware's
# banner did not come through). Usage: with_terminal.sh LEADER-SIM-COMMAND-LINE...
set -euo pipefail
work=$(mktemp -d)
sim=
trap '[[ -n $sim ]] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
"$@" </dev/null >"$work/stdout" 2>"$work/stderr" &
sim=$!
pty=
for _ in $(seq 100); do
  pty=$(grep -o 'console on /dev/pts/[0-9]*' "$work/stderr" | head -1 | cut -d' ' -f3 || true)
  [[ -n $pty ]] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
[[ -n $pty ]] || { cat "$work/stderr"; echo "with_terminal.sh: leader-sim offered no pseudo-terminal"; exit 1; }
# The reader ends when leader-sim closes its side (EIO) or after the bound.
timeout 60 cat "$pty" >"$work/terminal" 2>/dev/null || true
status=0
wait "$sim" || status=$?
sim=
tail -3 "$work/stderr"
grep -q 'Starting Leader Service' "$work/terminal" || { echo "with_terminal.sh: no banner on $pty"; exit 1; }
exit "$status"
