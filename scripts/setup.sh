#!/usr/bin/env bash
# Installs the Debian packages that are missing, and asks for nothing when
# they are all present:
#   scripts/setup.sh run    what ./run needs to build and play the show
#   scripts/setup.sh test   that and what ./test needs (the default)
# Every apt call waits for the package lock (another apt or an unattended
# upgrade holding it) instead of failing at once.
set -euo pipefail

set_name=${1:-test}

# Building the program and the data check, and playing the show (the
# check shares the generators' writers, which need libjpeg and FreeType).
RUN_PACKAGES=(
  cmake ninja-build pkg-config g++
  libsdl2-dev libpulse-dev libopenmpt-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
)

# The tests, the generators, the capture, the browser edition, the show's
# measurements (tools/measure_show.py: numpy, ffmpeg's ebur128) and the
# package's validators.
TEST_PACKAGES=(
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xauth evilwm pulseaudio stress-ng
  ffmpeg python3-numpy
  emscripten node-acorn nodejs chromium brotli
  dpkg-dev fakeroot lintian desktop-file-utils appstream man-db
)

case $set_name in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
# Up to ten minutes for the lock: an unattended upgrade can take that long.
APT_OPTIONS=(-o DPkg::Lock::Timeout=600)
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${APT_OPTIONS[@]}" install -y -qq --no-install-recommends "${missing[@]}"
