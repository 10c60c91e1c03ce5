#!/usr/bin/env bash
# Installs the Debian packages a build needs, when missing. Run as root on Debian 12; does
# nothing when everything is present.
#
#   scripts/install-deps.sh [plugin|all|fuzz] [--list]
#
#   plugin   what building the plug-in needs (make install, make install-user)
#   all      that, plus what the tests, the benchmarks and the demo need (the default)
#   fuzz     clang and its fuzzer runtime, for the chunk fuzzer (make fuzz) only
#   --list   print the packages the set needs, one a line, and install nothing
set -euo pipefail

# Compiler and build tools, the HRTF source data and its reader, the editor's pictures,
# typefaces and window.
plugin_packages=(
  cmake ninja-build g++ make pkg-config
  libmysofa-dev libmysofa1
  libnanoflann-dev
  libpng-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core
  libx11-dev
)
# GoogleTest and Google Benchmark, kissfft (whose results the shifters' transform is held
# to), a virtual X server and input for the editor tests, libsndfile and the X Composite
# extension's library (the editor's picture kept offscreen) for the command-line host, nm
# for the export check, and the peer reverb of the cost table.
test_packages=(
  libkissfft-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  libsndfile1-dev libxcomposite-dev binutils
  dragonfly-reverb-vst
)

# The chunk fuzzer's compiler with its libFuzzer runtime (the plug-in is built with g++).
fuzz_packages=(clang libclang-rt-14-dev)

set_name=all
list_only=0
for arg in "$@"; do
  case "$arg" in
    plugin|all|fuzz) set_name="$arg" ;;
    --list) list_only=1 ;;
    *) echo "usage: $0 [plugin|all|fuzz] [--list]" >&2; exit 2 ;;
  esac
done

packages=("${plugin_packages[@]}")
if [ "$set_name" = all ]; then
  packages+=("${test_packages[@]}")
elif [ "$set_name" = fuzz ]; then
  packages=("${fuzz_packages[@]}")
fi

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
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
