#!/usr/bin/env bash
# make install and make install-user ask only for the packages the plug-in needs and build
# it without the tests: no FFT library (the tests hold our transform to it), no test,
# benchmark, virtual display, input scripting, sound file, offscreen window or peer-reverb
# package, and a configuration that finds neither GoogleTest nor Google Benchmark.
# Usage: InstallDepsTest.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src="$1"
work="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

plugin="$("$src/scripts/install-deps.sh" plugin --list)"
all="$("$src/scripts/install-deps.sh" --list)"
for p in libkissfft-dev googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool libsndfile1-dev libxcomposite-dev \
    dragonfly-reverb-vst; do
  grep -qx "$p" <<<"$plugin" && fail "the plug-in's packages include $p"
  grep -qx "$p" <<<"$all" || fail "the full set lacks $p"
done
while read -r p; do
  grep -qx "$p" <<<"$all" || fail "the full set lacks the plug-in's $p"
done <<<"$plugin"

for target in install install-user; do
  commands="$(make -s -n -C "$src" "$target" BUILD_INST="$work/build")"
  grep -q "install-deps.sh plugin" <<<"$commands" || fail "make $target does not ask for the plug-in's packages"
  grep -q "install-deps.sh all" <<<"$commands" && fail "make $target asks for every package"
  grep -q -- "-DORLUNE_TESTS=OFF" <<<"$commands" || fail "make $target builds the tests"
  grep -q -- "--target orlune_vst" <<<"$commands" || fail "make $target builds more than the plug-in"
done

rm -rf "$work/build"
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DORLUNE_TESTS=OFF -DORLUNE_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the plug-in alone does not configure without GoogleTest"; }
rm -rf "$work/build"
echo "ok"
