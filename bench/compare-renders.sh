#!/usr/bin/env bash
# Renders every factory program through the plug-in with two builds and compares them: a
# reference revision (default main), exported and built once under build-compare/<commit>/
# (kept for the next run), and the current tree's build. Every program gets the same few
# seconds of input (the host's demo signal: plucked tones and noise bursts on all eight
# inputs) with all nine sources unmuted, in 512-frame blocks, plus a tail, at each rate.
# Prints each program's largest sample difference relative to the reference's peak (four
# significant digits), the largest per rate, and fails when one exceeds the limit.
#
# usage: bench/compare-renders.sh [REVISION [BUILD]]
#   REVISION  git revision of the reference (default main), or . for the current tree's
#             own build (with REF_TIER or TIER: the current build against itself at
#             another instruction tier)
#   BUILD     the current tree's build folder (default build); built here if needed
# Environment: LIMIT (default 1e-6), SECONDS_OF_INPUT (default 3), RATE (one rate or a
# list, default "44100 48000 96000"), BLOCK (default 512), JOBS (default 4),
# TIER and REF_TIER (the plug-in's ORLUNE_CPU_TIER for the current build and for the
# reference: sse2, avx2 or avx512; default the widest the processor runs; builds older than
# the variable ignore it).
# e.g. TIER=sse2 RATE=48000 bench/compare-renders.sh .   # SSE2 kernels against the widest
set -euo pipefail

revision=${1:-main}
build=${2:-build}
limit=${LIMIT:-1e-6}
seconds=${SECONDS_OF_INPUT:-3}
rates=${RATE:-44100 48000 96000}
block=${BLOCK:-512}
jobs=${JOBS:-4}
tier=${TIER:-}
refTier=${REF_TIER:-}

root=$(git rev-parse --show-toplevel)
cd "$root"

build_tools() {  # source folder, build folder
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" -j "$jobs" --target orlune_vst orlune-host >/dev/null
}

echo "compare-renders: building the current tree in $build"
build_tools "$root" "$root/$build"
host="$root/$build/tools/orlune-host"
plugin="$root/$build/plugin/Orlune.so"

if [ "$revision" = . ]; then
    revision="the current build"
    refHost=$host
    refPlugin=$plugin
else
    commit=$(git rev-parse --verify "$revision^{commit}")
    reference="$root/build-compare/$commit"
    if [ ! -x "$reference/build/tools/orlune-host" ]; then
        echo "compare-renders: building $revision ($commit) in $reference"
        rm -rf "$reference"
        mkdir -p "$reference/src"
        git archive "$commit" | tar -x -C "$reference/src"
        build_tools "$reference/src" "$reference/build"
    fi
    refHost="$reference/build/tools/orlune-host"
    refPlugin="$reference/build/plugin/Orlune.so"
fi

# A build's host and plug-in with its tier cap (none when empty).
current() { ORLUNE_CPU_TIER=$tier "$host" "$plugin" "$@"; }
referenced() { ORLUNE_CPU_TIER=$refTier "$refHost" "$refPlugin" "$@"; }
# The "Kernels:" line of --info, or "widest" from a build that does not name its tier.
kernels() { sed -n 's/^Kernels: *//p' <<<"$1" | grep . || echo widest; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

info=$(current --info)
refInfo=$(referenced --info)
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
echo "compare-renders: kernels $(kernels "$info") against $revision with kernels $(kernels "$refInfo")"

failed=0
for rate in $rates; do
    current --rate "$rate" --seconds "$seconds" --write-input "$work/input.wav"
    printf '\n%s Hz\n%-4s %-32s %14s\n' "$rate" "#" "program" "max diff/peak"
    largest=0.000e+00
    largestName=
    for ((p = 0; p < programs; ++p)); do
        name=$(sed -n "/^Program list:/,\$ s/^ *$p  \(.*\)/\1/p" <<<"$info" | head -n 1)
        args=(--program "$p" "${unmute[@]}" -i "$work/input.wav" --rate "$rate" -b "$block" --tail 2 --quiet)
        referenced "${args[@]}" -o "$work/reference.wav" >/dev/null
        current "${args[@]}" -o "$work/current.wav" >/dev/null
        difference=$("$host" --compare "$work/reference.wav" "$work/current.wav")
        verdict=ok
        if [[ "$difference" == *inf* || "$difference" == *nan* ]] || ! awk -v d="$difference" -v l="$limit" 'BEGIN { exit !(d <= l) }'; then
            verdict=FAILED
            failed=1
        fi
        if [[ "$largest" != *inf* && "$largest" != *nan* ]] && { [[ "$difference" == *inf* || "$difference" == *nan* ]] ||
            awk -v d="$difference" -v l="$largest" 'BEGIN { exit !(d > l) }'; }; then
            largest=$difference
            largestName=$name
        fi
        printf '%-4d %-32s %14s %s\n' "$p" "$name" "$difference" "$verdict"
    done
    echo "compare-renders: at $rate Hz the largest difference is $largest of peak${largestName:+ (\"$largestName\")}"
done
if [ "$failed" -ne 0 ]; then
    echo "compare-renders: some programs differ from $revision by more than $limit of peak" >&2
    exit 1
fi
echo "compare-renders: all $programs programs within $limit of peak of $revision at $rates Hz"
