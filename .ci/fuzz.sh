#!/usr/bin/env bash
# The fuzz targets in CI: installs what the fuzz preset needs (only what is missing),
# builds the targets with clang 14 and runs their smoke runs and kept findings with
# ctest (a fixed number of inputs each, seconds per target). Long runs: docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
