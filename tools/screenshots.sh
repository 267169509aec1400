#!/usr/bin/env bash
# Takes the README's screenshots: one per scene of the shipped show, on the
# virtual clock, in the 32-bit mode. Usage: tools/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$PWD/docs/screenshots
mkdir -p "$out"
args=()
for shot in 0900:opening 1700:credits 3300:cube 5500:torus 7700:sphere 9700:starfield 11800:warp 13900:bar 15400:final; do
  args+=("--screenshot=${shot%%:*}:$out/${shot#*:}.png")
done
cd data
printf '5' | "../$build/afterimage" --sound=none --video=none --clock=virtual "${args[@]}" >/dev/null || true
ls "$out"
