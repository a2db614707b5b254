#!/usr/bin/env bash
# widescreenPNG against libvips and ImageMagick on a 1536 x 1024 PNG (a provider's answer)
# and a 4032 x 3024 photographic JPEG. The inputs are made here, once, under build/bench.
#
#   bench/widescreen.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target widescreen_bench >/dev/null

inputs=build/bench/inputs
mkdir -p "$inputs"

# A photograph stand-in: cloudy texture, hard-edged shapes and lines, lens softness and
# sensor grain, so that resampling has edges and fine detail to get right.
make_picture() { # width height seed output
  local draw
  draw=$(awk -v w="$1" -v h="$2" -v seed="$3" 'BEGIN { srand(seed);
    for (i = 0; i < 60; i++) {
      r = int(rand() * 256); g = int(rand() * 256); b = int(rand() * 256);
      x = int(rand() * w); y = int(rand() * h); s = int((0.02 + rand() * 0.12) * w); k = int(rand() * 3);
      if (k == 0) printf "fill rgba(%d,%d,%d,0.7) circle %d,%d %d,%d ", r, g, b, x, y, x + s, y;
      else if (k == 1) printf "fill rgba(%d,%d,%d,0.8) rectangle %d,%d %d,%d ", r, g, b, x, y, x + s, y + s / 2;
      else printf "stroke rgb(%d,%d,%d) stroke-width %d line %d,%d %d,%d stroke none ", r, g, b,
                  2 + int(rand() * 12), x, y, int(rand() * w), int(rand() * h);
    } }')
  convert -seed "$3" -size "$1x$2" plasma:fractal -blur 0x3 -draw "$draw" -blur 0x0.7 \
          -attenuate 0.35 +noise Gaussian -depth 8 "$4"
}

if [ ! -f "$inputs/provider-1536x1024.png" ]; then
  make_picture 1536 1024 11 "$inputs/provider-1536x1024.png"
fi
if [ ! -f "$inputs/photo-4032x3024.jpg" ]; then
  make_picture 4032 3024 7 "$inputs/photo-source.png"
  convert "$inputs/photo-source.png" -sampling-factor 2x2 -quality 92 "$inputs/photo-4032x3024.jpg"
  rm -f "$inputs/photo-source.png"
fi

exec build/bench/bench/widescreen_bench "$@" "$inputs/provider-1536x1024.png" "$inputs/photo-4032x3024.jpg"
