#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run, and the extra packages
# named as arguments (the benchmarks' tools). Quiet and idempotent: when everything is present it
# does nothing.
set -euo pipefail

packages=(
  # toolchain; clang 14 and its sanitizer runtimes build the address-sanitizer suite
  cmake ninja-build g++ pkg-config clang-format clang-14 libclang-rt-14-dev
  # libraries
  libpoco-dev libboost-dev libssl-dev zlib1g-dev
  # window framework and what it links on X11
  juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxext-dev libasound2-dev libpng-dev libjpeg-dev
  fonts-dejavu-core
  # tests
  googletest libgtest-dev openssl curl
  # the window under a virtual X server: clicks, screenshots
  xvfb xauth xdotool x11-apps netpbm
  # published releases served as the updater meets them, and the demo; a proxy as companies use
  nginx tinyproxy
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# A freshly installed nginx or tinyproxy would start as a system service; the project only ever
# runs servers of its own, so services stay down while packages are installed.
policy=/usr/sbin/policy-rc.d
made=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod +x "$policy"
  made=1
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
[ -z "$made" ] || $sudo rm -f "$policy"
