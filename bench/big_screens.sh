#!/usr/bin/env bash
# Exports for big screens: a 3840 x 2160 export of an 8-second 1080p clip against the equivalent
# ffmpeg command, a 60-second repeat of it, and the upscalers on their own.
#
# The truth is a procedural 3840 x 2160 clip (a photograph stand-in: clouds of coloured noise,
# sharpened, panned, with moving grain, as in bench/loop.sh); the 1080p item is that clip
# downscaled with Lanczos and encoded as a provider would deliver it. Upscaled back to 4K, every
# result is compared with the truth: PSNR and SSIM over Y'CbCr, by ffmpeg's psnr and ssim.
#
# Rows, interleaved round by round in a turning order, medians of the rounds (GNU time: wall, peak memory, CPU):
#   ours 4K           velumen-media export IN OUT --size 4k
#   ffmpeg 4K         ffmpeg -vf scale=3840:2160:flags=lanczos, libx264 -preset medium, the same
#                     bit rate as ours (width x height x rate / 5) and automatic threads
#   ours 4K x 60 s    velumen-media export IN OUT --size 4k --repeat 60
#   ours 4K HEVC      velumen-media export IN OUT --size 4k --codec hevc (for its size and PSNR)
# Upscalers alone (the first 48 frames, straight into psnr/ssim, nothing encoded):
#   swscale bicubic, swscale lanczos (ffmpeg's flags=lanczos), swscale lanczos+accurate_rnd (ours),
#   zimg lanczos in linear light (zscale: to linear RGB in floating point, scale, back).
#
#   bench/big_screens.sh [--rounds N] [--inputs-only]      (4 or 8 rounds give every order alike)
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=4
inputs_only=false
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --inputs-only) inputs_only=true; shift ;;
    *) echo "usage: bench/big_screens.sh [--rounds N] [--inputs-only]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target velumen-media >/dev/null
tool=build/bench/tools/velumen-media

inputs=build/bench/inputs
work=build/bench/big_screens
mkdir -p "$inputs" "$work"
tag=(-colorspace bt709 -color_primaries bt709 -color_trc bt709)
truth=$inputs/truth-3840x2160.mp4
item=$inputs/item-1920x1080.mp4

# The truth, nearly lossless (CRF 8): what a 4K camera would have given.
make_truth() {
  local octave=$work/octave
  local i=0
  for size in 12x7 48x27 192x108 960x540 1920x1080; do
    ffmpeg -v error -y -f lavfi -i "color=black:s=$size,format=rgb24,geq=r='255*random(0)':g='255*random(1)':b='255*random(2)',scale=5120:2880:flags=bicubic" \
           -frames:v 1 "$octave-$i.png"
    i=$((i + 1))
  done
  ffmpeg -v error -y -i "$octave-0.png" -i "$octave-1.png" -i "$octave-2.png" -i "$octave-3.png" -i "$octave-4.png" \
    -filter_complex "[1][0]blend=all_mode=normal:all_opacity=0.35[a];[2][a]blend=all_mode=normal:all_opacity=0.25[b];[3][b]blend=all_mode=normal:all_opacity=0.12[c];[4][c]blend=all_mode=normal:all_opacity=0.06,eq=contrast=1.8:saturation=1.6,unsharp=5:5:0.8" \
    -frames:v 1 "$work/truth-still.png"
  ffmpeg -v error -y -loop 1 -framerate 24 -t 8 -i "$work/truth-still.png" \
         -vf "crop=3840:2160:x='960*t/8':y='480*t/8',noise=alls=4:allf=t,format=yuv420p" \
         -c:v libx264 -preset veryfast -crf 8 "${tag[@]}" "$truth"
  rm -f "$octave"-*.png "$work/truth-still.png"
}

[ -f "$truth" ] || make_truth
[ -f "$item" ] || ffmpeg -v error -y -i "$truth" -vf scale=1920:1080:flags=lanczos -c:v libx264 -preset medium \
                         -crf 18 "${tag[@]}" "$item"
$inputs_only && exit 0

bitrate=$((3840 * 2160 * 24 / 5))

measure() { # key command... : appends "wall-seconds peak-kilobytes cpu-seconds" to $work/key.times
  local key=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/$key.last" "$@" 2>/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/$key.last" >> "$work/$key.times"
}

median() { # file column
  sort -n -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}

# Average PSNR (Y'CbCr) and SSIM against the truth of the first `frames` frames of `input`,
# after `filter` (a 4K result: none; the item: an upscaler).
quality() { # input frames [filter]
  local trim="trim=end_frame=$2,setpts=PTS-STARTPTS"
  local chain="[0:v]$trim${3:+,$3}[a];[1:v]$trim[b];[a][b]"
  local p s
  p=$(ffmpeg -v info -i "$1" -i "$truth" -lavfi "${chain}psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.]*\).*/\1/p')
  s=$(ffmpeg -v info -i "$1" -i "$truth" -lavfi "${chain}ssim" -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p')
  echo "$p $s"
}

# Each command's time depends on what ran before it: one that follows a command that freed
# gigabytes finds the kernel's pages ready. Four orders take turns, so that every row follows
# every other.
run_row() { # row
  case $1 in
    ours) measure ours "$tool" export "$item" "$work/ours.mp4" --size 4k ;;
    ffmpeg) measure ffmpeg ffmpeg -v error -y -i "$item" -vf scale=3840:2160:flags=lanczos -an -c:v libx264 \
                    -preset medium -b:v "$bitrate" -threads 0 "$work/ffmpeg.mp4" ;;
    repeat) measure repeat "$tool" export "$item" "$work/repeat.mp4" --size 4k --repeat 60 ;;
    hevc) measure hevc "$tool" export "$item" "$work/hevc.mp4" --size 4k --codec hevc ;;
  esac
}

orders=("ours ffmpeg repeat hevc" "ffmpeg ours hevc repeat" "repeat hevc ours ffmpeg" "hevc repeat ffmpeg ours")
rm -f "$work"/*.times
for round in $(seq "$rounds"); do
  for row in ${orders[$(((round - 1) % 4))]}; do
    run_row "$row"
  done
  echo "round $round of $rounds done" >&2
done

printf '%-16s %8s %9s %8s %8s %9s %8s %9s\n' row seconds "x ffmpeg" "cpu s" "peak MB" "size MB" "PSNR dB" SSIM
ffmpegSeconds=$(median "$work/ffmpeg.times" 1)
for row in ours ffmpeg repeat hevc; do
  case $row in
    ours) name="ours 4K" ;;
    ffmpeg) name="ffmpeg 4K" ;;
    repeat) name="ours 4K x 60 s" ;;
    hevc) name="ours 4K HEVC" ;;
  esac
  read -r psnr ssim < <(quality "$work/$row.mp4" 192)
  awk -v name="$name" -v s="$(median "$work/$row.times" 1)" -v f="$ffmpegSeconds" \
      -v c="$(median "$work/$row.times" 3)" -v p="$(median "$work/$row.times" 2)" \
      -v b="$(stat -c %s "$work/$row.mp4")" -v q="$psnr" -v x="$ssim" \
      'BEGIN { printf "%-16s %8.2f %9.3f %8.2f %8.0f %9.1f %8s %9s\n", name, s, s / f, c, p / 1024, b / 1e6, q, x }'
done
echo
awk -v r="$(median "$work/repeat.times" 1)" -v o="$(median "$work/ours.times" 1)" \
    'BEGIN { printf "60-second repeat: %.3f x the 8-second export\n", r / o }'
read -r ours_psnr _ < <(quality "$work/ours.mp4" 192)
read -r ffmpeg_psnr _ < <(quality "$work/ffmpeg.mp4" 192)
awk -v a="$ours_psnr" -v b="$ffmpeg_psnr" 'BEGIN { printf "PSNR, ours - ffmpeg: %+.2f dB\n", a - b }'

echo
printf '%-40s %9s %9s\n' "upscaler alone (48 frames)" "PSNR dB" SSIM
for scaler in "bicubic|scale=3840:2160:flags=bicubic" \
              "lanczos (ffmpeg's flags=lanczos)|scale=3840:2160:flags=lanczos" \
              "lanczos+accurate_rnd (ours)|scale=3840:2160:flags=lanczos+accurate_rnd" \
              "zimg lanczos, linear light|zscale=transfer=linear:npl=100,format=gbrpf32le,zscale=w=3840:h=2160:filter=lanczos,zscale=transfer=709:matrix=709:range=limited,format=yuv420p"; do
  read -r psnr ssim < <(quality "$item" 48 "${scaler#*|}")
  printf '%-40s %9s %9s\n' "${scaler%%|*}" "$psnr" "$ssim"
done
