#!/usr/bin/env bash
# The target image in CI: installs what the cross build needs (Debian packages, only
# those missing), configures and builds the "target" preset (leader.elf / leader.hex
# and the test images) and runs the image and runtime checks with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang-14 lld-14 llvm-14 gcc-12-source gcc-12-mipsel-linux-gnu qemu-user)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset target
cmake --build --preset target
ctest --preset target
