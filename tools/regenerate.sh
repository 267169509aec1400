#!/usr/bin/env bash
# Runs every generator (build/tools/make_*) into one folder.
#   tools/regenerate.sh data          refreshes the shipped data
#   tools/regenerate.sh /tmp/out      makes a fresh copy elsewhere
# The build folder is build/ unless AFTERIMAGE_BUILD names another one.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: tools/regenerate.sh OUTDIR" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${AFTERIMAGE_BUILD:-$root/build}"
out="$1"
mkdir -p "$out"
shopt -s nullglob
generators=("$build"/tools/make_*)
if [ ${#generators[@]} -eq 0 ]; then
    echo "no generators in $build/tools: build the project first" >&2
    exit 1
fi
for generator in "${generators[@]}"; do
    [ -x "$generator" ] || continue
    "$generator" "$out"
done
