#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize
