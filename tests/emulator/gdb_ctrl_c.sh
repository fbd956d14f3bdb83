#!/usr/bin/env bash
# The GDB remote protocol spoken by hand on the loopback address: continue, then a
# Ctrl-C byte stops the core (a SIGINT stop reply), and virtual time stands still while
# it is stopped. Arguments: LEADER_SIM IMAGE.
set -euo pipefail
leader_sim=$1 image=$2
source "$(dirname "$0")/gdb_serve.sh"
serve_gdb "$leader_sim" "$image" 3600s
exec 3<>"/dev/tcp/127.0.0.1/$port"

packet() {  # sends one packet with its checksum
  local sum=0 i
  for ((i = 0; i < ${#1}; i++)); do sum=$(((sum + $(printf '%d' "'${1:i:1}")) % 256)); done
  printf '$%s#%02x' "$1" "$sum" >&3
}
reply() {  # the next packet's payload
  local text="" c
  while IFS= read -r -n1 -d '' -t 20 c <&3; do
    [[ $c == '$' ]] && text="" && continue
    [[ $c == '#' ]] && { read -r -n2 -t 5 _ <&3; printf '+' >&3; echo "$text"; return; }
    text+=$c
  done
  echo "(no reply)"
}
cycles() {  # the cycle count monitor cp0 prints (its reply is hex text)
  packet "qRcmd,$(printf 'cp0' | od -An -tx1 | tr -d ' \n')"
  printf '%b' "$(reply | sed 's/../\\x&/g')" | sed -n 's/.*cycles \([0-9]*\).*/\1/p'
}

packet "c"
sleep 0.5
printf '\003' >&3
stop=$(reply)
[[ $stop == S02 ]] || { echo "Ctrl-C gave '$stop', not S02"; exit 1; }
first=$(cycles)
sleep 0.3
second=$(cycles)
[[ -n $first && $first == "$second" && $first -gt 0 ]] || { echo "time moved while stopped: $first, $second"; exit 1; }
packet "D"
reply >/dev/null
echo "Ctrl-C stopped the core at cycle $first; time stood still"
