#!/usr/bin/env bash
# Legibility analysis of the 8-second 1080p24 loop that bench/loop.sh measures: the test
# pattern clip made into a seamless loop by velumen-media, then analysed by legibility_bench
# (wall and CPU time at the program's analysis width and at full size, and how the results
# differ), and by ffmpeg decoding alone for the floor.
#
#   bench/legibility.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: bench/legibility.sh [--rounds N]" >&2; exit 2 ;;
  esac
done

bench/loop.sh --inputs-only --clips 1080p
cmake --build build/bench -j2 --target velumen-media legibility_bench >/dev/null
work=build/bench/legibility
mkdir -p "$work"
loop=$work/loop-1920x1080.mp4
[ -f "$loop" ] || build/bench/tools/velumen-media loop build/bench/inputs/pattern-1920x1080.mp4 "$loop" 2>/dev/null

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
build/bench/bench/legibility_bench "$loop" "$rounds"
for _ in 1 2 3; do
  /usr/bin/time -f "ffmpeg decoding alone: %e s wall / %U+%S s CPU" ffmpeg -v error -i "$loop" -f null - 2>&1
done
