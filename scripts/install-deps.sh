#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, if any is missing. Safe to repeat.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld llvm gdb
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libfmt-dev libyaml-cpp-dev
  # the image for the chip, cross-built for the emulator (libunicorn-dev) and the debugger
  clang-14 lld-14 llvm-14 gcc-12-source gcc-12-mipsel-linux-gnu libunicorn-dev gdb-multiarch
  python3 python3-junitparser   # the JUnit report is read back by a third-party parser in a test
  librsvg2-bin  # rsvg-convert: the picture tests render the SVG to PNG
  libboost-dev  # Boost.Beast and Asio (headers only): the page's server, leader-sim --web
  chromium chromium-driver python3-selenium  # the page's tests, in headless Chromium
  dpkg-dev file  # cpack -G DEB: dpkg-shlibdeps reads the package's dependencies from its binaries
)
# Extra packages a caller asks for (the target image needs a few more).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
