#!/usr/bin/env bash
# Time from the program's start to its window first drawn, under Xvfb, with a private session
# bus and keyring (as a desktop has them) and a library of 200 stills and one loop.
#
# "Drawn" is the end of the first frame the scene graph renders and swaps: Qt's own render-loop
# timing message, stamped with the time since boot, against the process's start time from
# /proc. The median of the starts is printed; the goal is 0.8 s on an idle 2-core machine.
#
#   bench/startup.sh [--starts N]
#
# VELUMEN_BENCH_APP names another build of the program to time (for a before-and-after).
set -euo pipefail
cd "$(dirname "$0")/.."

starts=7
while [ $# -gt 0 ]; do
  case $1 in
    --starts) starts=$2; shift 2 ;;
    --inner) shift; break ;;
    *) echo "usage: bench/startup.sh [--starts N]" >&2; exit 2 ;;
  esac
done

if [ "${1:-}" != "" ]; then
  # Inside the private session (see below): $1 is the program, $2 the number of starts.
  app=$1
  ticks=$(getconf CLK_TCK)
  # The threaded render loop reports an empty frame before the window is exposed; the first
  # frame that took any time is the one drawn.
  first_frame='frame rendered.* in [1-9][0-9]*ms'
  times=()
  for i in $(seq "$2"); do
    log=$VELUMEN_TEST_SESSION/start-$i.log
    QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true" QT_MESSAGE_PATTERN="%{time boot} %{message}" \
      "$app" 2>"$log" &
    pid=$!
    started=$(awk -v t="$ticks" '{ printf "%.3f", $22 / t }' "/proc/$pid/stat")
    for _ in $(seq 100); do grep -qiE "$first_frame" "$log" 2>/dev/null && break; sleep 0.1; done
    sleep 0.3
    kill "$pid"; wait "$pid" 2>/dev/null || true
    drawn=$(grep -m1 -iE "$first_frame" "$log" | awk '{ print $1 }')
    [ -n "$drawn" ] || { echo "start $i: no frame drawn" >&2; cat "$log" >&2; exit 1; }
    times+=("$(awk -v a="$started" -v b="$drawn" 'BEGIN { printf "%.3f", b - a }')")
    echo "start $i: drawn after ${times[-1]} s"
    sleep 1
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "window drawn after %.3f s, median of %d starts (goal <= 0.8 s)\n", m, NR }'
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELUMEN_BENCH=ON >/dev/null
cmake --build build/bench -j2 --target velumen velumen-media >/dev/null
app=${VELUMEN_BENCH_APP:-$PWD/build/bench/src/app/velumen}
inputs=build/bench/inputs
mkdir -p "$inputs"
[ -f "$inputs/still.png" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=1536x864" -frames:v 1 "$inputs/still.png"
[ -f "$inputs/loop-1280x720.mp4" ] ||
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1280x720:r=24:d=4" -pix_fmt yuv420p -c:v libx264 "$inputs/loop-1280x720.mp4"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The library is made inside the session's scratch data folder, so nothing of the user's is read.
library_setup=$(cat <<EOF
set -e
root=\$XDG_DATA_HOME/Velumen
mkdir -p "\$root"
items=
for i in \$(seq 200); do
  id=\$(printf '6A1C7E20-0000-4000-8000-%012X' "\$i")
  cp "$PWD/$inputs/still.png" "\$root/\$id.png"
  items="\$items{\"id\":\"\$id\",\"title\":\"Still \$i\",\"prompt\":\"Still \$i\",\"file\":\"\$id.png\",\"moving\":false,\"created\":788918400},"
done
id=6A1C7E20-0000-4000-8000-FFFFFFFFFFFF
cp "$PWD/$inputs/loop-1280x720.mp4" "\$root/\$id.mp4"
printf '{"backgrounds":[{"id":"%s","title":"Loop","prompt":"Loop","file":"%s.mp4","moving":true,"created":788918400,"looped":true},%s]}' \
  "\$id" "\$id" "\${items%,}" >"\$root/library.json"
EOF
)
tests/support/session.sh bash -c "$library_setup; export DISPLAY=$display; exec \"$PWD/bench/startup.sh\" --inner \"$app\" $starts"
