# Sourced by the GDB tests: serve_gdb LEADER_SIM IMAGE RUN [OPTION...] starts leader-sim
# --image IMAGE --gdb 0 --for RUN in the background (with --quiet unless options are
# given), in the temporary directory $work (removed, with leader-sim stopped, on exit),
# and sets $sim and $port once it listens.
serve_gdb() {
  work=$(mktemp -d)
  trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
  local options=("${@:4}")
  [[ ${#options[@]} -gt 0 ]] || options=(--quiet)
  "$1" --image "$2" --gdb 0 --for "$3" --allow-undecided "${options[@]}" >"$work/console" 2>"$work/stderr" &
  sim=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/stderr" | head -1 | cut -d: -f2 || true)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || { echo "leader-sim did not offer a port"; cat "$work/stderr"; exit 1; }
}
