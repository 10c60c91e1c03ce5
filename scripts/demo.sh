#!/usr/bin/env bash
# Renders the built-in demo signal through the plug-in with the command-line host and
# prints where the WAV file went. Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
out_dir="$(cd "$(dirname "$0")/.." && pwd)/out"
mkdir -p "$out_dir"
host="$build/tools/orlune-host"
plugin="$build/plugin/Orlune.so"
"$host" "$plugin" --info | sed -n '1,12p'
# The "5.1" program places six of the inputs around the listener (gain raised to -6 dB).
"$host" "$plugin" --program "5.1" --set Gain=0.675 --rate 48000 --block 512 --seconds 8 --tail 3 \
  -o "$out_dir/orlune-demo.wav"
