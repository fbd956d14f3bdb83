#!/usr/bin/env bash
# Installs what is missing, builds the release tree (leader-sim, the board's firmware and
# the image for the chip that `leader-sim --image` runs) and plays the demo on the
# simulator. Extra arguments go to leader-sim (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target leader-sim leader_target_images
exec build/release/bin/leader-sim "$@"
