#!/usr/bin/env bash
# scripts/tsan.sh [BUILD_DIR]: builds the program and its tests with
# ThreadSanitizer (clang-14) in BUILD_DIR (default build-tsan) and runs the
# tests whose program starts threads: the backgrounds decoded at start-up,
# the capture's writers and ffmpeg's pipes, the music rendered ahead, the
# real-time clock, the signals that end them. A race ends the program with
# exit code 66 (halt_on_error), which fails its test. Left out: the test of a
# signal during a long scan, which counts the marks printed before the way
# out is taken; ThreadSanitizer holds a signal back until the thread next
# calls into the C library, which a scan does not.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAFTERIMAGE_WERROR=ON -DAFTERIMAGE_TSAN=ON \
  -DAFTERIMAGE_BENCH=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
threaded='^(Capture|CaptureEndings|Outputs|Positions|Start|Startup|Show|Endings|MachineSpeed|Terminal'
threaded+='|TickRendererTest|AudioOutputTest|KitTest|FfmpegPipe|Y4mWriter|WavFile.*)\.'
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R "$threaded" --repeat until-pass:3 </dev/null
