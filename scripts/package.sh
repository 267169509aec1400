#!/usr/bin/env bash
# Builds the Debian package, afterimage_VERSION_ARCH.deb, with CPack's DEB
# generator (runtime dependencies from the shared libraries, by
# dpkg-shlibdeps), and prints its path.
#   scripts/package.sh                  a release build in build-package/, the .deb there
#   scripts/package.sh BUILD [OUTDIR]   packages an existing, built build tree
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ge 1 ]; then
  build="$(cd "$1" && pwd)"
  out="${2:-$build}"
else
  build="$root/build-package"
  out="$build"
  (cd "$root" && scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DAFTERIMAGE_TESTS=OFF -DAFTERIMAGE_BENCH=OFF)
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# cpack writes its staging tree under -B; the .deb is the one it reports.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$out/cpack.log" | tail -1)
[ -f "$deb" ] || { cat "$out/cpack.log" >&2; exit 1; }
echo "$deb"
