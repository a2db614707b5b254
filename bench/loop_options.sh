#!/usr/bin/env bash
# x264 options for the loop, measured on the pictures a loop hands its encoder: for each
# option set, libx264 (through ffmpeg, from raw video made once) at the loop's bit rate and
# automatic threads; CPU time (user + system) and wall time from GNU time, and the PSNR of
# the unblended frames against the source frames they show, with their SSIM as a check that
# an option does not merely suit PSNR. The reference row is x264 at
# its stock medium preset, what the ffmpeg loop command uses.
#
#   bench/loop_options.sh [--rounds N] [--clips "720p 1080p photo"] [OPTIONS ...]
# Each OPTIONS is "preset" or "preset:x264-params", e.g. "veryfast:trellis=1:subme=3".
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
clips="720p 1080p photo"
candidates=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --clips) clips=$2; shift 2 ;;
    *) candidates+=("$1"); shift ;;
  esac
done
[ ${#candidates[@]} -gt 0 ] || candidates=("veryfast:trellis=1")
candidates=("medium" "${candidates[@]}")

bench/loop.sh --inputs-only >/dev/null
inputs=build/bench/inputs
work=build/bench/options
mkdir -p "$work"
declare -A source=([720p]=$inputs/pattern-1280x720.mp4 [1080p]=$inputs/pattern-1920x1080.mp4 [photo]=$inputs/photo-1920x1080.mp4)

# shellcheck source=bench/loop_plan.sh
source bench/loop_plan.sh

trap 'rm -f "$work"/*.y4m' EXIT
for clip in $clips; do
  read -r n c r b < <(plan "${source[$clip]}")
  ffmpeg -v error -y -i "${source[$clip]}" -filter_complex \
    "[0:v]split=3[a][b][c];[a]trim=start_frame=$c:end_frame=$((n - c)),setpts=PTS-STARTPTS[body];[b]trim=start_frame=$((n - c)):end_frame=$n,setpts=PTS-STARTPTS[t];[c]trim=end_frame=$c,setpts=PTS-STARTPTS[h];[h][t]blend=all_expr='A*(1-cos(PI*N/$c))/2+B*(1+cos(PI*N/$c))/2'[mix];[body][mix]concat=n=2:v=1:a=0,setpts=N/$r/TB[v]" \
    -map "[v]" -f yuv4mpegpipe "$work/$clip.y4m"
done

rm -f "$work"/*.times
for round in $(seq "$rounds"); do
  for clip in $clips; do
    read -r n c r b < <(plan "${source[$clip]}")
    for i in "${!candidates[@]}"; do
      preset=${candidates[$i]%%:*}
      params=${candidates[$i]#"$preset"}
      params=${params#:}
      /usr/bin/time -f "%e %U %S" -o "$work/last" ffmpeg -v error -y -i "$work/$clip.y4m" -c:v libx264 -preset "$preset" \
        ${params:+-x264-params "$params"} -b:v "$b" -threads 0 "$work/$clip-$i.mp4"
      awk '{ print $1, $2 + $3 }' "$work/last" >> "$work/$clip-$i.times"
    done
  done
  echo "round $round of $rounds done" >&2
done

median() { sort -n -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'; }
quality() { # clip output -> PSNR and SSIM (in dB) of the unblended frames
  read -r n c r b < <(plan "${source[$1]}")
  ffmpeg -v info -i "$2" -i "${source[$1]}" -lavfi \
    "[0:v]trim=end_frame=$((n - 2 * c)),setpts=PTS-STARTPTS,split[o1][o2];[1:v]trim=start_frame=$c:end_frame=$((n - c)),setpts=PTS-STARTPTS,split[s1][s2];[o1][s1]psnr;[o2][s2]ssim" \
    -f null - 2>&1 | awk '/PSNR/ { sub(/.*average:/, ""); p = $1 } /SSIM/ { sub(/.*All:[0-9.]* \(/, ""); sub(/\).*/, ""); s = $0 } END { print p, s }'
}

printf '%-6s %-52s %7s %7s %7s %7s %8s %7s %8s %7s\n' clip options wall "x ref" cpu "x ref" PSNR diff "SSIM dB" diff
for clip in $clips; do
  refWall=$(median "$work/$clip-0.times" 1)
  refCpu=$(median "$work/$clip-0.times" 2)
  read -r refPsnr refSsim < <(quality "$clip" "$work/$clip-0.mp4")
  for i in "${!candidates[@]}"; do
    read -r q s < <(quality "$clip" "$work/$clip-$i.mp4")
    awk -v clip="$clip" -v o="${candidates[$i]}" -v w="$(median "$work/$clip-$i.times" 1)" -v c="$(median "$work/$clip-$i.times" 2)" \
        -v rw="$refWall" -v rc="$refCpu" -v q="$q" -v rq="$refPsnr" -v s="$s" -v rs="$refSsim" \
        'BEGIN { printf "%-6s %-52s %7.2f %7.3f %7.2f %7.3f %8.3f %7.2f %8.3f %7.2f\n", clip, o, w, w / rw, c, c / rc, q, q - rq, s, s - rs }'
  done
done
