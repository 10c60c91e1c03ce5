#!/usr/bin/env bash
# Renders every factory program through the plug-in with two builds and compares them: a
# reference revision (default main), exported and built once under build-compare/<commit>/
# (kept for the next run), and the current tree's build. Every program gets the same few
# seconds of input (the host's demo signal: plucked tones and noise bursts on all eight
# inputs) with all nine sources unmuted, at 48000 Hz in 512-frame blocks, plus a tail.
# Prints each program's largest sample difference relative to the reference's peak and
# fails when one exceeds the limit.
#
# usage: bench/compare-renders.sh [REVISION [BUILD]]
#   REVISION  git revision of the reference (default main)
#   BUILD     the current tree's build folder (default build); built here if needed
# Environment: LIMIT (default 1e-6), SECONDS_OF_INPUT (default 3), RATE (default 48000),
# BLOCK (default 512), JOBS (default 4).
set -euo pipefail

revision=${1:-main}
build=${2:-build}
limit=${LIMIT:-1e-6}
seconds=${SECONDS_OF_INPUT:-3}
rate=${RATE:-48000}
block=${BLOCK:-512}
jobs=${JOBS:-4}

root=$(git rev-parse --show-toplevel)
cd "$root"
commit=$(git rev-parse --verify "$revision^{commit}")
reference="$root/build-compare/$commit"

build_tools() {  # source folder, build folder
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" -j "$jobs" --target orlune_vst orlune-host >/dev/null
}

if [ ! -x "$reference/build/tools/orlune-host" ]; then
    echo "compare-renders: building $revision ($commit) in $reference"
    rm -rf "$reference"
    mkdir -p "$reference/src"
    git archive "$commit" | tar -x -C "$reference/src"
    build_tools "$reference/src" "$reference/build"
fi
echo "compare-renders: building the current tree in $build"
build_tools "$root" "$root/$build"

refHost="$reference/build/tools/orlune-host"
refPlugin="$reference/build/plugin/Orlune.so"
host="$root/$build/tools/orlune-host"
plugin="$root/$build/plugin/Orlune.so"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$host" "$plugin" --rate "$rate" --seconds "$seconds" --write-input "$work/input.wav"
info=$("$host" "$plugin" --info)
programs=$(sed -n 's/^Programs: *\([0-9]*\).*/\1/p' <<<"$info")
# Every source's " Mute" parameter, by index, set to 0.
unmute=()
while read -r index; do
    unmute+=(--set "$index=0")
done < <(sed -n 's/^ *\([0-9]*\)  .* Mute .*/\1/p' <<<"$info")
if [ -z "$programs" ] || [ "${#unmute[@]}" -eq 0 ]; then
    echo "compare-renders: cannot read the programs or the sources' mute parameters" >&2
    exit 1
fi

failed=0
printf '%-4s %-32s %14s\n' "#" "program" "max diff/peak"
for ((p = 0; p < programs; ++p)); do
    name=$(sed -n "/^Program list:/,\$ s/^ *$p  \(.*\)/\1/p" <<<"$info" | head -n 1)
    args=(--program "$p" "${unmute[@]}" -i "$work/input.wav" --rate "$rate" -b "$block" --tail 2 --quiet)
    "$refHost" "$refPlugin" "${args[@]}" -o "$work/reference.wav" >/dev/null
    "$host" "$plugin" "${args[@]}" -o "$work/current.wav" >/dev/null
    difference=$("$host" --compare "$work/reference.wav" "$work/current.wav")
    verdict=ok
    if [[ "$difference" == *inf* || "$difference" == *nan* ]] || ! awk -v d="$difference" -v l="$limit" 'BEGIN { exit !(d <= l) }'; then
        verdict=FAILED
        failed=1
    fi
    printf '%-4d %-32s %14s %s\n' "$p" "$name" "$difference" "$verdict"
done
if [ "$failed" -ne 0 ]; then
    echo "compare-renders: some programs differ from $revision by more than $limit of peak" >&2
    exit 1
fi
echo "compare-renders: all $programs programs within $limit of peak of $revision"
