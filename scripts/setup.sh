#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the show need, and
# asks for nothing when they are all present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build pkg-config g++ clang-14 libclang-rt-14-dev
  libsdl2-dev libpulse-dev libopenmpt-dev libpng-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xauth evilwm pulseaudio stress-ng
  ffmpeg
  emscripten node-acorn nodejs dpkg-dev chromium
)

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
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
