#!/usr/bin/env bash
# Builds the browser edition into build-web/:
#   build-web/site/   the static site: index.html (written by web/describe.js
#                     from what the program says about the show), the page's
#                     script, its workers' script (machine.js), style and
#                     icon, a poster still the program takes of itself, the
#                     licence, the program (afterimage.js +
#                     afterimage.wasm) and the 18 data files, with .gz copies
#                     (and .br where Debian's brotli is installed); it needs
#                     no server logic
#   build-web/node/   the same program for node (node build-web/node/afterimage.js
#                     OPTIONS runs it in the current directory)
# The libraries the program needs in the browser (libopenmpt, and zlib with
# libpng for --screenshot) are built from Debian's source packages with
# emscripten once and kept in build-web/deps/.
#
#   scripts/web.sh                 build
#   scripts/web.sh --serve [PORT]  build, then serve the site on 127.0.0.1
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

serve=0
port=8070
if [ "${1:-}" = "--serve" ]; then
  serve=1
  [ -n "${2:-}" ] && port=$2
elif [ -n "${1:-}" ]; then
  echo "usage: scripts/web.sh [--serve [PORT]]" >&2
  exit 2
fi

# emscripten's optimiser needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
for tool in emcc em++ emar emranlib emcmake node; do
  if ! command -v "$tool" >/dev/null; then
    echo "web.sh: $tool is missing; scripts/setup.sh installs it" >&2
    exit 1
  fi
done

web=$root/build-web
deps=$web/deps
prefix=$deps/prefix
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# --- the libraries, from Debian's source packages --------------------------

# Versions of the source packages the cache was built from; a change rebuilds.
DEPS_STAMP="libopenmpt-0.6.9 zlib-1.2.13 libpng-1.6.39 flags-1"

fetch_sources() {
  # A private sources list (deb-src of the machine's own Debian suites) and
  # a private state directory: the machine's apt set-up is not touched.
  local apt=$deps/apt
  rm -rf "$apt" "$deps/src"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$deps/src"
  : >"$apt/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | grep -v security >"$apt/sources.list" || true
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian' "$f" || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /debian/ && !/security/ { sub(/Types: deb\n/, "Types: deb-src\n"); print }' \
      "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$f" | grep -v security >>"$apt/sources.list" || true
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
              -o "APT::Sandbox::User=root")
  mkdir -p "$apt/cache/archives/partial"
  apt-get -qq "${opts[@]}" update
  (cd "$deps/src" && apt-get -qq "${opts[@]}" source libopenmpt zlib libpng1.6 2>&1 | grep -v '^dpkg-source: info' || true)
  for d in libopenmpt-0.6.9 zlib-1.2.13.dfsg libpng1.6-1.6.39; do
    if [ ! -d "$deps/src/$d" ]; then
      echo "web.sh: the source package $d could not be fetched" >&2
      exit 1
    fi
  done
}

build_libopenmpt() {
  local src=$deps/src/libopenmpt-0.6.9
  (cd "$src" &&
    ./configure --host=i686-pc-linux-gnu CC=emcc CXX=em++ AR=emar RANLIB=emranlib \
      --disable-shared --enable-static --prefix="$prefix" \
      --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
      --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
      --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
      CFLAGS="-O2" CXXFLAGS="-O2 -fexceptions" &&
    make -j"$jobs" &&
    make install) >>"$log" 2>&1
}

# zlib and libpng: their plain C sources compiled straight into static
# libraries (libpng with its prebuilt default configuration).
build_c_library() {
  local name=$1 dir=$2; shift 2
  local obj=$deps/obj/$name
  mkdir -p "$obj" "$prefix/lib" "$prefix/include"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} \
    emcc -O2 -I"$prefix/include" -I"$dir" -c "$dir/{}.c" -o "$obj/{}.o"
  rm -f "$prefix/lib/lib$name.a"
  emar rcs "$prefix/lib/lib$name.a" "$obj"/*.o
}

build_zlib_libpng() {
  local z=$deps/src/zlib-1.2.13.dfsg p=$deps/src/libpng1.6-1.6.39
  build_c_library z "$z" adler32 compress crc32 deflate infback inffast \
    inflate inftrees trees uncompr zutil
  cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"
  cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
  build_c_library png "$p" png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
    pngtrans pngwio pngwrite pngwtran pngwutil
  cp "$p/png.h" "$p/pngconf.h" "$p/pnglibconf.h" "$prefix/include/"
}

if [ "$(cat "$deps/stamp" 2>/dev/null)" != "$DEPS_STAMP" ]; then
  echo "web.sh: building libopenmpt, zlib and libpng for the browser (once; kept in build-web/deps)"
  rm -rf "$prefix" "$deps/obj" "$deps/stamp"
  mkdir -p "$deps"
  log=$deps/build.log
  : >"$log"
  set +e
  (set -e; fetch_sources; build_libopenmpt; build_zlib_libpng) >>"$log" 2>&1
  built=$?
  set -e
  if [ $built -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "web.sh: building the libraries failed (the whole log: $log)" >&2
    exit 1
  fi
  echo "$DEPS_STAMP" >"$deps/stamp"
fi

# --- the program ---------------------------------------------------------------

emcmake cmake -S . -B "$web/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DAFTERIMAGE_WEB_DEPS="$prefix" ${AFTERIMAGE_WEB_CMAKE_ARGS:-} >/dev/null
cmake --build "$web/cmake" -- -j"$jobs"

# --- the site --------------------------------------------------------------------

DATA_FILES=(ilmero.s3m poksi.asc torus.asc sphere.asc poksi2.asc
            1.jpg 2.jpg 3.jpg 4.jpg 5.jpg 6.jpg 7.jpg 8.jpg
            koodi.pcx musa.pcx mika.pcx miksi.pcx missa.pcx)
site=$web/site
node_dir=$web/node
mkdir -p "$site" "$node_dir"
cp web/page.js web/machine.js web/page.css web/favicon.svg "$site/"
cp LICENSE "$site/LICENSE.txt"
for f in "${DATA_FILES[@]}"; do cp "data/$f" "$site/$f"; done
cp "$web/cmake/site/afterimage.js" "$web/cmake/site/afterimage.wasm" "$site/"
cp "$web/cmake/node/afterimage.js" "$node_dir/afterimage.js"

# The poster and what the page says about the show come from the program
# itself, one run on the virtual clock: a screenshot of the torus scene, the
# console text, the status log (the length and every order's first tick) and
# the positions (the scenes).
POSTER_TICK=5500
about=$web/about
rm -rf "$about"
mkdir -p "$about"
(cd data && printf 5 | node "$node_dir/afterimage.js" --clock=virtual --video=none --sound=none \
   --screenshot=$POSTER_TICK:"$site/poster.png" --status-log="$about/status.log" \
   --positions="$about/positions.csv" >"$about/console.txt") || [ $? -eq 1 ]
node web/describe.js web/index.html "$about/console.txt" "$about/status.log" "$about/positions.csv" \
  $POSTER_TICK "$site"

# Compressed copies for the server to send where the browser takes them
# (the pictures are compressed already).
have_brotli=0
command -v brotli >/dev/null && have_brotli=1
for f in "$site"/*; do
  case "$f" in *.gz|*.br|*.png|*.jpg) continue ;; esac
  gzip -9 -n -k -f "$f"
  touch -r "$f" "$f.gz"
  if [ $have_brotli -eq 1 ]; then
    brotli -q 11 -k -f "$f"
    touch -r "$f" "$f.br"
  fi
done
echo "web.sh: the site is in build-web/site, the node program is build-web/node/afterimage.js"

if [ $serve -eq 1 ]; then
  exec node web/serve.js "$site" 127.0.0.1 "$port"
fi
