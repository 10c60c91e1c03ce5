#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demo need, when missing; with package
# names as arguments, those instead (a target's own tools, such as the fuzzer's compiler).
# Run as root on Debian 12; does nothing when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libmysofa-dev libmysofa1
  libkissfft-dev
  libnanoflann-dev
  libpng-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core
  libx11-dev xvfb xauth xdotool
  libsndfile1-dev dragonfly-reverb-vst binutils
)
if [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages and not root; run as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
