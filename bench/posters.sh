#!/usr/bin/env bash
# Posters of 20 JPEG photos of 12 megapixels: milliseconds per poster for make_poster and for ImageMagick
# resizing the same files into 960x640 PNGs in one process (mogrify), and their ratio.
# Run: bench/posters.sh [build-dir] (default build-bench, where `make bench` builds bench/posters_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
bench="$BUILD/bench/posters_bench"
out="$BUILD/posters"
mkdir -p "$out/photos" "$out/magick"
if [ ! -f "$out/photos/photo-20.jpg" ]; then
  convert -size 4000x3000 plasma:fractal -blur 0x1 "$out/base.png"
  for i in $(seq 1 20); do
    convert "$out/base.png" -roll +$((i * 173))+$((i * 97)) -modulate 100,$((80 + i * 2)) -quality 90 \
      "$out/photos/photo-$i.jpg"
  done
fi
[ -x "$bench" ] || { echo "no $bench (cmake --build $BUILD --target posters_bench)" >&2; exit 1; }
ours=$("$bench" "$out"/photos/*.jpg)
started=$(date +%s%N)
mogrify -path "$out/magick" -format png -resize 960x640 "$out"/photos/*.jpg
magick=$(( ($(date +%s%N) - started) / 20000000 ))
echo "make_poster        ${ours} ms per poster"
echo "ImageMagick        ${magick} ms per poster (mogrify -resize 960x640, one process for all 20)"
awk -v a="$ours" -v b="$magick" 'BEGIN { printf "ratio (ImageMagick / ours): %.1f\n", b / a }'
