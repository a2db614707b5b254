#!/usr/bin/env bash
# `velumen-media loop` against ffmpeg on 8-second 24 fps clips at the provider's sizes
# (1280 x 720 and 1920 x 1080) and on a photographic stand-in at 1920 x 1080.
#
# For each clip, in one run and interleaved round by round:
#   ours            velumen-media loop, at each preset asked for
#   ours plain      our decode + encode of the same frames, nothing held or blended
#   ffmpeg loop     the same loop with ffmpeg: trim, split, a cosine-weighted blend driven
#                   per frame (sendcmd setting blend's opacity, or blend's expression), concat
#   ffmpeg floor    ffmpeg decoding every frame and encoding the same frames, no blend
#   x264 alone      ffmpeg encoding the pictures of the loop, and those of the floor, from raw
#                   video: how much of a loop's cost is the encoder's work on the dissolve
# all with libx264 at the same preset, bit rate and threads (automatic). Wall time, CPU time
# (user + system, steadier on a shared machine) and peak resident memory come from GNU time;
# the median of the rounds is shown. PSNR is that of the frames that are not blended,
# against the source frames they show.
#
# The preset "default" is the program's own choice (VideoWriter::DefaultPreset with its
# DefaultTuning); the ffmpeg rows then use the same x264 options.
#
#   bench/loop.sh [--rounds N] [--presets "default medium"] [--clips "720p 1080p photo"] [--inputs-only]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
presets="default medium"
clips="720p 1080p photo"
inputs_only=false
expr_presets="medium" # blend's expression is slow; it is measured at these presets only
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --presets) presets=$2; shift 2 ;;
    --clips) clips=$2; shift 2 ;;
    --inputs-only) inputs_only=true; shift ;;
    *) echo "usage: bench/loop.sh [--rounds N] [--presets \"P ...\"] [--clips \"720p 1080p photo\"]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target velumen-media bench_video_transcode >/dev/null
tool=build/bench/tools/velumen-media
plain=build/bench/bench/bench_video_transcode

inputs=build/bench/inputs
work=build/bench/loop
mkdir -p "$inputs" "$work"
tag=(-colorspace bt709 -color_primaries bt709 -color_trc bt709)

# Synthetic test pattern clips, encoded as a provider would deliver them (H.264, BT.709).
make_pattern() { # size output
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$1:r=24:d=8" -pix_fmt yuv420p -c:v libx264 -preset medium -crf 18 \
         "${tag[@]}" "$2"
}

# A photograph stand-in: four octaves of coloured noise smoothed into clouds, contrast and
# sharpening for edges, a slow pan across it and moving sensor grain.
make_photo() { # output
  local octave=$work/octave
  local i=0
  for size in 12x7 48x27 192x108 960x540; do
    ffmpeg -v error -y -f lavfi -i "color=black:s=$size,format=rgb24,geq=r='255*random(0)':g='255*(random(1)+0*random(1))':b='255*(random(2)+0*random(2)+0*random(2))',scale=2560:1440:flags=bicubic" \
           -frames:v 1 "$octave-$i.png"
    i=$((i + 1))
  done
  ffmpeg -v error -y -i "$octave-0.png" -i "$octave-1.png" -i "$octave-2.png" -i "$octave-3.png" -filter_complex \
    "[1][0]blend=all_mode=normal:all_opacity=0.35[a];[2][a]blend=all_mode=normal:all_opacity=0.25[b];[3][b]blend=all_mode=normal:all_opacity=0.12,eq=contrast=1.8:saturation=1.6,unsharp=5:5:0.8" \
    -frames:v 1 "$work/photo-still.png"
  ffmpeg -v error -y -loop 1 -framerate 24 -t 8 -i "$work/photo-still.png" \
         -vf "crop=1920:1080:x='480*t/8':y='240*t/8',noise=alls=5:allf=t,format=yuv420p" \
         -c:v libx264 -preset medium -crf 20 "${tag[@]}" "$1"
  rm -f "$octave"-*.png "$work/photo-still.png"
}

declare -A source
source[720p]=$inputs/pattern-1280x720.mp4
source[1080p]=$inputs/pattern-1920x1080.mp4
source[photo]=$inputs/photo-1920x1080.mp4
[ -f "${source[720p]}" ] || make_pattern 1280x720 "${source[720p]}"
[ -f "${source[1080p]}" ] || make_pattern 1920x1080 "${source[1080p]}"
[ -f "${source[photo]}" ] || make_photo "${source[photo]}"
$inputs_only && exit 0

# ffmpeg's x264 options for a preset row; "default" mirrors VideoWriter's default.
default_tuning=$(sed -n '/VideoWriter::DefaultTuning/,/;/p' src/media/VideoWriter.cpp | sed -n 's/.*"\(.*\)".*/\1/p')
default_preset=$(sed -n 's/.*VideoWriter::DefaultPreset = "\(.*\)".*/\1/p' src/media/VideoWriter.cpp)
x264_args() { # preset
  if [ "$1" = default ]; then echo "-preset $default_preset -x264-params $default_tuning"; else echo "-preset $1"; fi
}
# Our tools' preset argument: none for the default.
ours_args() { # preset
  [ "$1" = default ] || echo "--preset $1"
}

# shellcheck source=bench/loop_plan.sh
source bench/loop_plan.sh

# The encoding part of an ffmpeg command: x264 at a preset, or raw pictures when the preset is "raw".
encoding() { # preset bit-rate
  if [ "$1" = raw ]; then echo "-f yuv4mpegpipe"; else echo "-c:v libx264 $(x264_args "$1") -b:v $2 -threads 0"; fi
}

# Sets `command` to the ffmpeg loop of a clip.
ffmpeg_loop() { # clip preset output blend-style
  local n c r b
  read -r n c r b < <(plan "$1")
  local mix
  if [ "$4" = sendcmd ]; then
    local commands
    commands=$(awk -v c="$c" -v r="$r" 'BEGIN { pi = atan2(0, -1);
      for (k = 0; k < c; k++) printf "%.4f blend all_opacity %.6f;", (k == 0 ? 0 : (k - 0.5) / r), (1 - cos(pi * k / c)) / 2 }')
    mix="[t]sendcmd=c='$commands'[ts];[h][ts]blend=all_mode=normal[mix]"
  else
    mix="[h][t]blend=all_expr='A*(1-cos(PI*N/$c))/2+B*(1+cos(PI*N/$c))/2'[mix]"
  fi
  command=(ffmpeg -v error -y -i "$1" -filter_complex
    "[0:v]split=3[a][b][c];[a]trim=start_frame=$c:end_frame=$((n - c)),setpts=PTS-STARTPTS[body];[b]trim=start_frame=$((n - c)):end_frame=$n,setpts=PTS-STARTPTS[t];[c]trim=end_frame=$c,setpts=PTS-STARTPTS[h];$mix;[body][mix]concat=n=2:v=1:a=0,setpts=N/$r/TB[v]"
    -map "[v]" -an $(encoding "$2" "$b") "$3")
}

# Sets `command` to ffmpeg's decode + encode of the same frames.
ffmpeg_floor() { # clip preset output
  local n c r b
  read -r n c r b < <(plan "$1")
  command=(ffmpeg -v error -y -i "$1" -vf "trim=start_frame=$c:end_frame=$n,setpts=PTS-STARTPTS" -an
           $(encoding "$2" "$b") "$3")
}

# Sets `command` to x264 alone on raw pictures.
ffmpeg_encode() { # clip raw-pictures preset output
  local n c r b
  read -r n c r b < <(plan "$1")
  command=(ffmpeg -v error -y -i "$2" $(encoding "$3" "$b") "$4")
}

# Average PSNR of the output's unblended frames against the source frames they show.
unblended_psnr() { # clip output
  local n c r b
  read -r n c r b < <(plan "$1")
  ffmpeg -v info -i "$2" -i "$1" -lavfi \
    "[0:v]trim=end_frame=$((n - 2 * c)),setpts=PTS-STARTPTS[o];[1:v]trim=start_frame=$c:end_frame=$((n - c)),setpts=PTS-STARTPTS[s];[o][s]psnr" \
    -f null - 2>&1 | sed -n 's/.*average:\([0-9.]*\).*/\1/p'
}

measure() { # key command... : appends "wall-seconds peak-kilobytes cpu-seconds" to $work/key.times
  local key=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/$key.last" "$@" 2>/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/$key.last" > "$work/$key.cpu" && mv "$work/$key.cpu" "$work/$key.last"
  cat "$work/$key.last" >> "$work/$key.times"
}

median() { # file column
  sort -n -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}

# The pictures each loop and the floor hand to the encoder, for x264 alone.
trap 'rm -f "$work"/*.y4m' EXIT
for clip in $clips; do
  ffmpeg_loop "${source[$clip]}" raw "$work/$clip-loop.y4m" sendcmd
  "${command[@]}"
  ffmpeg_floor "${source[$clip]}" raw "$work/$clip-floor.y4m"
  "${command[@]}"
done

rm -f "$work"/*.times
for round in $(seq "$rounds"); do
  for clip in $clips; do
    src=${source[$clip]}
    for preset in $presets; do
      # shellcheck disable=SC2046 # the preset option is one word or none
      measure "$clip-ours-$preset" "$tool" loop "$src" "$work/$clip-ours-$preset.mp4" $(ours_args "$preset")
      measure "$clip-plain-$preset" "$plain" "$src" "$work/$clip-plain-$preset.mp4" "${preset/#default/}"
      ffmpeg_loop "$src" "$preset" "$work/$clip-sendcmd-$preset.mp4" sendcmd
      measure "$clip-sendcmd-$preset" "${command[@]}"
      if [[ " $expr_presets " == *" $preset "* ]]; then
        ffmpeg_loop "$src" "$preset" "$work/$clip-expr-$preset.mp4" expr
        measure "$clip-expr-$preset" "${command[@]}"
      fi
      ffmpeg_floor "$src" "$preset" "$work/$clip-floor-$preset.mp4"
      measure "$clip-floor-$preset" "${command[@]}"
      for pictures in loop floor; do
        ffmpeg_encode "$src" "$work/$clip-$pictures.y4m" "$preset" "$work/$clip-x264$pictures-$preset.mp4"
        measure "$clip-x264$pictures-$preset" "${command[@]}"
      done
    done
  done
  echo "round $round of $rounds done" >&2
done

declare -A quality
printf '%-6s %-7s %-22s %8s %9s %8s %9s %9s %8s\n' clip preset tool seconds "x floor" "cpu s" "cpu x fl" "peak MB" "PSNR dB"
for clip in $clips; do
  for preset in $presets; do
    floor=$(median "$work/$clip-floor-$preset.times" 1)
    floorCpu=$(median "$work/$clip-floor-$preset.times" 3)
    for kind in ours plain sendcmd expr floor x264loop x264floor; do
      [ -f "$work/$clip-$kind-$preset.times" ] || continue
      case $kind in
        ours) name="velumen-media loop" ;;
        plain) name="ours: decode + encode" ;;
        sendcmd) name="ffmpeg loop (sendcmd)" ;;
        expr) name="ffmpeg loop (expr)" ;;
        floor) name="ffmpeg decode + encode" ;;
        x264loop) name="x264 alone: loop" ;;
        x264floor) name="x264 alone: floor" ;;
      esac
      if [[ $kind == x264* ]]; then # against x264 alone on the floor's pictures
        floor=$(median "$work/$clip-x264floor-$preset.times" 1)
        floorCpu=$(median "$work/$clip-x264floor-$preset.times" 3)
      fi
      seconds=$(median "$work/$clip-$kind-$preset.times" 1)
      peak=$(median "$work/$clip-$kind-$preset.times" 2)
      cpu=$(median "$work/$clip-$kind-$preset.times" 3)
      psnr=-
      case $kind in ours | sendcmd | expr) psnr=$(unblended_psnr "${source[$clip]}" "$work/$clip-$kind-$preset.mp4") ;; esac
      quality[$clip-$kind-$preset]=$psnr
      awk -v clip="$clip" -v preset="$preset" -v name="$name" -v s="$seconds" -v f="$floor" -v c="$cpu" -v fc="$floorCpu" \
          -v p="$peak" -v q="$psnr" \
          'BEGIN { printf "%-6s %-7s %-22s %8.2f %9.3f %8.2f %9.3f %9.0f %8s\n", clip, preset, name, s, s / f, c, c / fc, p / 1024, q }'
    done
  done
done

# As a user would compare: our loop at each preset against the ffmpeg loop at its default, medium.
[[ " $presets " == *" medium "* ]] || exit 0
echo
printf '%-6s %-8s %22s %21s %17s\n' clip preset "wall x ffmpeg medium" "cpu x ffmpeg medium" "PSNR difference"
for clip in $clips; do
  for preset in $presets; do
    [ "$preset" = medium ] && continue
    awk -v clip="$clip" -v preset="$preset" \
        -v s="$(median "$work/$clip-ours-$preset.times" 1)" -v c="$(median "$work/$clip-ours-$preset.times" 3)" \
        -v fs="$(median "$work/$clip-sendcmd-medium.times" 1)" -v fc="$(median "$work/$clip-sendcmd-medium.times" 3)" \
        -v q="${quality[$clip-ours-$preset]}" -v fq="${quality[$clip-sendcmd-medium]}" \
        'BEGIN { printf "%-6s %-8s %22.3f %21.3f %14.2f dB\n", clip, preset, s / fs, c / fc, q - fq }'
  done
done
