#!/usr/bin/env bash
# Firmware coverage: builds the coverage tree (clang 14, the firmware images instrumented
# for source-based coverage), plays the shipped scenarios (scenarios/*.yaml), the
# regression scenarios (tests/scenarios/*.yaml) and the integration tests
# (tests/game_integration) on it, then writes an HTML report of the lines and branches of
# firmware/ they ran (build/coverage/report/index.html) and prints one line per source
# file. Installs what is missing. Exit status 1 if a scenario or a test failed (the
# report is written all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh llvm-14

tree=build/coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage

profiles=$tree/profiles
report=$tree/report
rm -rf "$profiles" "$report"
mkdir -p "$profiles"
# One raw profile per process and image (%p, %m); the copies of an image inside one
# process merge into theirs.
export LLVM_PROFILE_FILE=$PWD/$profiles/%p-%m.profraw

image=$tree/bin/firmware/leader.so
failed=()
for scenario in scenarios/*.yaml tests/scenarios/*.yaml; do
  "$tree/bin/leader-sim" --quiet --firmware "$image" "$scenario" >/dev/null 2>&1 || failed+=("$scenario")
done
"$tree/bin/game_integration_tests" --gtest_brief=1 >/dev/null 2>&1 || failed+=("game_integration_tests")

shopt -s nullglob
raw=("$profiles"/*.profraw)
if ((${#raw[@]} == 0)); then
  echo "coverage: no profile was written" >&2
  exit 2
fi
llvm-profdata-14 merge -sparse -o "$profiles/firmware.profdata" "${raw[@]}"

cover=(-instr-profile="$profiles/firmware.profdata" "$image" "$PWD/firmware")
llvm-cov-14 show -format=html -show-branches=count -show-line-counts-or-regions \
  -output-dir="$report" -project-title="leader board firmware" "${cover[@]}"
llvm-cov-14 report -show-region-summary=false -show-instantiation-summary=false "${cover[@]}"
echo "HTML report: $report/index.html"

if ((${#failed[@]} > 0)); then
  echo "coverage: failed (the report still counts them): ${failed[*]}" >&2
  exit 1
fi
