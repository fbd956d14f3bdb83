#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in it. With a preset name (debug,
# fuzz, ...), that preset's tree and tests instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-sanitize}
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
