#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
# AFTERIMAGE_BUILD_TARGETS, when set, names the only targets built.
set -euo pipefail
dir=$1; shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
targets=()
for target in ${AFTERIMAGE_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" "${targets[@]}" -- -j"$(nproc)"
