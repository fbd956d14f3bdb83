#!/usr/bin/env bash
# Installs what is missing, builds the debug tree and runs every test. With a preset
# name (sanitize, fuzz, ...), that preset's tree and tests instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
