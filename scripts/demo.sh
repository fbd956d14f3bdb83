#!/usr/bin/env bash
# Installs what is missing, builds the release tree and plays the demo on the simulator.
# Extra arguments go to leader-sim (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target leader-sim
exec build/release/bin/leader-sim "$@"
