#!/usr/bin/env bash
# Still export of a 1536 × 864 PNG with a 0.25 shade and a logo, against ImageMagick and
# libvips doing the same composition in the same run. Every tool reads the same files and
# writes an RGBA PNG; the outputs are compared pixel by pixel, then each is timed as a whole
# process (start-up, decoding, compositing, PNG encoding, writing).
#
#   bench/still_export.sh [BUILD_DIR] [RUNS]     defaults: build/bench, 15
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-15}

if [ ! -x "$build/bench/still_export_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
fi
cmake --build "$build" -j2 --target still_export_bench >/dev/null
bench="$build/bench/still_export_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/still-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A photograph-like background (plasma fractal) and a half-transparent logo. The logo is
# 192 × 96 at a fraction of 0.125 in the centre: 0.125 × 1536 = 192, so it is placed unscaled
# on whole pixels at (672, 384) and the tools must agree to the rounding of each sample.
convert -seed 7 -size 1536x864 plasma:fractal -blur 0x1 -depth 8 PNG24:"$work/in.png"
convert -size 192x96 xc:none -fill 'rgba(255,255,255,0.85)' -draw 'roundrectangle 4,4 187,91 18,18' \
        -fill 'rgba(200,30,40,1)' -draw 'circle 48,48 48,16' -depth 8 PNG32:"$work/logo.png"
convert -size 1536x864 xc:'rgba(0,0,0,0.25)' -depth 8 PNG32:"$work/shade.png"
shade=0.25 fraction=0.125 position=Centre x=672 y=384

ours() { "$bench" export "$work/in.png" "$work/logo.png" "$work/ours.png" $shade $fraction $position >/dev/null; }
magick() {
  convert "$work/in.png" -fill black -colorize 25 "$work/logo.png" -geometry +$x+$y -composite \
          -depth 8 PNG32:"$work/magick.png"
}
vips_() {
  # Blend mode 2 is "over".
  vips composite "$work/in.png $work/shade.png $work/logo.png" "$work/vips.png" "2 2" \
       --x "0 $x" --y "0 $y"
}

ours; magick; vips_
# Both tools truncate 0.75 × v where we round to nearest (141.75 → 141 against 142), and libvips
# composites the 8-bit shade layer at 64/255 rather than 0.25 in floating point: the pictures
# agree to 1 level with ImageMagick and 2 with libvips. More than that is a fault.
echo "Outputs compared with ours (largest channel difference, differing pixels of $((1536 * 864))):"
verdict=0
for tool in magick:ImageMagick:1 vips:libvips:2; do
  IFS=: read -r file name allowed <<<"$tool"
  read -r largest differing < <("$bench" compare "$work/ours.png" "$work/$file.png")
  status=same
  if [ "$largest" -gt "$allowed" ]; then status=DIFFERENT; verdict=1; fi
  printf '  %-12s %s, %s pixels: %s (rounding allows %s)\n' "$name" "$largest" "$differing" "$status" "$allowed"
done

# Rounds run the three tools in turn, so that load from elsewhere on the machine falls on all
# of them alike. Wall time is what the user waits for; CPU time (user + system, all threads)
# is steadier on a busy machine.
export work bench shade fraction position x y
export -f ours magick vips_
for ((i = 0; i < runs; i++)); do
  for tool in ours magick vips_; do
    /usr/bin/time -f '%e %U %S' -a -o "$work/times.$tool" bash -c "$tool"
  done
done
median() { sort -n | awk '{a[NR]=$1} END {printf "%.0f", a[int((NR+1)/2)]}'; }
wall_ms() { awk '{print $1 * 1000}' "$work/times.$1" | median; }
cpu_ms() { awk '{print ($2 + $3) * 1000}' "$work/times.$1" | median; }
in_process=$("$bench" export "$work/in.png" "$work/logo.png" "$work/ours.png" $shade $fraction $position $runs)
size() { stat -c %s "$1"; }

echo "Medians of $runs runs per tool, each a whole process (wall, CPU), and output size:"
printf '  %-12s %6s ms wall %6s ms CPU %9s bytes\n' \
  Velumen "$(wall_ms ours)" "$(cpu_ms ours)" "$(size "$work/ours.png")" \
  ImageMagick "$(wall_ms magick)" "$(cpu_ms magick)" "$(size "$work/magick.png")" \
  libvips "$(wall_ms vips_)" "$(cpu_ms vips_)" "$(size "$work/vips.png")"
echo "  (Velumen's export alone, in process: $in_process ms)"
awk -v o="$(wall_ms ours)" -v m="$(wall_ms magick)" -v v="$(wall_ms vips_)" \
    -v oc="$(cpu_ms ours)" -v mc="$(cpu_ms magick)" -v vc="$(cpu_ms vips_)" 'BEGIN {
  printf "Velumen / faster reference: %.2f× wall, %.2f× CPU\n", o / (m < v ? m : v), oc / (mc < vc ? mc : vc) }'
exit $verdict
