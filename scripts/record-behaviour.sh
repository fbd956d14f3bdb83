#!/usr/bin/env bash
# Records what a build of leader-sim and the board's firmware do, so that two builds can
# be compared byte for byte (`diff -r`):
#   scripts/record-behaviour.sh BIN_DIR OUT_DIR [JOBS]
# BIN_DIR holds leader-sim, game_bench, match_scenario and firmware/leader.so (a release
# tree's bin/). For every scenario in scenarios/ and tests/scenarios/: the console bytes,
# the summary, the exit status, the JSON Lines trace, the VCD and the picture; the
# game benchmark's trace; the soak of games 1 to 50 and, for a few seeds, the replayed
# game's outputs (SOAK_TRACE_SEEDS, default "3 17 4711 90001"). The build date the
# firmware prints and the wall-clock figures are masked. scripts/compare-behaviour.sh
# records two builds and compares them.
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 BIN_DIR OUT_DIR [JOBS]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
out=$2
jobs=${3:-4}
cd "$(dirname "$0")/.."
mkdir -p "$out"
out=$(cd "$out" && pwd)

mask() {
  sed -E -e 's/[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}/BUILD-DATE/' \
    -e 's/in [0-9.]+ s of wall time \([0-9.]+x real time\)/in WALL/' \
    -e 's/[0-9.]+ games\/s with [0-9]+ workers?( \([0-9.]+ games\/s per core\))?/RATE/' "$@"
}

# One scenario: its outputs under $out/NAME.*.
play() {
  local name=$1 file=$2 status=0
  "$bin/leader-sim" "$file" --trace "$out/$name.jsonl" --vcd "$out/$name.vcd" --picture "$out/$name.svg" \
    >"$out/$name.stdout" 2>"$out/$name.stderr" </dev/null || status=$?
  echo "$status" >"$out/$name.status"
  for suffix in jsonl stdout stderr vcd svg; do mask -i "$out/$name.$suffix"; done
}

for file in scenarios/*.yaml tests/scenarios/*.yaml; do
  prefix=shipped; [[ $file == tests/* ]] && prefix=match
  play "$prefix-$(basename "$file" .yaml)" "$file" &
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
done

# A run cut short: undecided expectations, exit status 3.
status=0
"$bin/leader-sim" scenarios/demo-game.yaml --for 20s --trace "$out/cut-short.jsonl" >"$out/cut-short.stdout" \
  2>"$out/cut-short.stderr" </dev/null || status=$?
echo "$status" >"$out/cut-short.status"
mask -i "$out/cut-short.jsonl" "$out/cut-short.stdout" "$out/cut-short.stderr"

"$bin/game_bench" --firmware "$bin/firmware/leader.so" --fast-forward --trace "$out/game_bench.jsonl" >/dev/null
mask -i "$out/game_bench.jsonl"

status=0
"$bin/leader-sim" soak --games 50 --seed 1 --jobs "$jobs" --out "$out/soak-failures" \
  >"$out/soak.stdout" 2>"$out/soak.stderr" </dev/null || status=$?
echo "$status" >"$out/soak.status"
mask -i "$out/soak.stdout" "$out/soak.stderr"

for seed in ${SOAK_TRACE_SEEDS:-3 17 4711 90001}; do
  "$bin/match_scenario" "$seed" >"$out/soak-$seed.yaml"
  play "soak-$seed" "$out/soak-$seed.yaml" &
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
done
wait
