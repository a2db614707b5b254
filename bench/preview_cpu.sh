#!/usr/bin/env bash
# CPU share of the preview playing a 1080p24 loop, against ffplay showing the same file at the
# same displayed size, both under one Xvfb (software rendering, as a desktop without a GPU).
#
# The program starts in a scratch home with a library holding only that loop, so the loop is
# selected and plays at once, under the sample lyrics and the default shade, in the default
# 1280 x 820 window. ffplay runs `-loop 0 -an` in a window of the preview's size. Each round
# measures both for the same time after a warm-up; the user + system time of the process (all
# its threads, the renderer's included) divided by the wall time is its share of one core.
# The medians of the rounds are printed with their ratio; the goal is at most 1.2x ffplay.
#
#   bench/preview_cpu.sh [--rounds N] [--seconds S]
#
# VELUMEN_BENCH_APP names another build of the program to measure (for a before-and-after).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
seconds=15
warmup=4
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "usage: bench/preview_cpu.sh [--rounds N] [--seconds S]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target velumen velumen-media >/dev/null
app=${VELUMEN_BENCH_APP:-build/bench/src/app/velumen}
tool=build/bench/tools/velumen-media

inputs=build/bench/inputs
work=$(mktemp -d "${TMPDIR:-/tmp}/velumen-preview.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$inputs"

source=$inputs/pattern-1920x1080.mp4
loop=$inputs/loop-1920x1080.mp4
[ -f "$source" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=24:d=8" -pix_fmt yuv420p \
  -c:v libx264 -preset medium -crf 18 -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$source"
[ -f "$loop" ] || "$tool" loop "$source" "$loop" >/dev/null 2>&1

# A scratch home whose library holds the loop alone.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
       XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$HOME" "$XDG_DATA_HOME/Velumen" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
id=7D4E1B52-3C0A-4F5E-9B1D-2A6C8E0F4B31
cp "$loop" "$XDG_DATA_HOME/Velumen/$id.mp4"
printf '{"backgrounds":[{"id":"%s","title":"Bench loop","prompt":"Bench loop","file":"%s.mp4","moving":true,"created":788918400,"looped":true}]}' \
  "$id" "$id" >"$XDG_DATA_HOME/Velumen/library.json"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

ticks=$(getconf CLK_TCK)
# CPU seconds used so far by a process and all its threads.
cpu_seconds() { # pid
  awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"
}
# Starts a command, waits for the warm-up, prints its share of one core over the measurement.
measure() { # command...
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$warmup"
  kill -0 "$pid" 2>/dev/null || { echo "$1 ended early" >&2; exit 1; }
  local c0 t0 c1 t1
  c0=$(cpu_seconds "$pid"); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu_seconds "$pid"); t1=$(date +%s.%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f", 100 * (c1 - c0) / (t1 - t0) }'
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The preview's 16:9 frame in the default window, as laid out there (VELUMEN_PREVIEW_SIZE
# overrides it when the layout changes).
read -r width height <<<"${VELUMEN_PREVIEW_SIZE:-418 235}"

ours=() theirs=()
for round in $(seq "$rounds"); do
  ours+=("$(measure "$app")")
  theirs+=("$(measure ffplay -v error -loop 0 -an -noborder -x "$width" -y "$height" "$loop")")
  echo "round $round: velumen ${ours[-1]} %, ffplay ${theirs[-1]} %"
done
a=$(echo "${ours[*]}" | median)
b=$(echo "${theirs[*]}" | median)
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$a" -v b="$b" -v w="$width" -v h="$height" 'BEGIN {
  printf "1080p24 loop shown at %dx%d, median of the rounds: velumen %.1f %% of a core, ffplay %.1f %%, ratio %.2fx (goal <= 1.2x)\n", w, h, a, b, a / b }'
