#!/bin/sh
# Starts the real program on a 1366 × 768 X screen under openbox, as on a small church laptop,
# and checks that the whole window, title bar and borders included, lies on the screen.
# Run inside tests/support/isolated.sh; skipped without Xvfb, openbox and the X utilities.
#
#   laptop.sh PROGRAM
set -u
program=$1
for tool in Xvfb openbox xwininfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"; exit 77
  fi
done

display=:$(( 90 + $$ % 100 ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill $app $wm $server 2>/dev/null; wait 2>/dev/null' EXIT
app= wm=
export DISPLAY=$display
tries=0
until xwininfo -root >/dev/null 2>&1; do
  tries=$((tries + 1)); [ $tries -gt 100 ] && { echo "FAIL: no X server"; exit 1; }
  sleep 0.1
done
openbox >/dev/null 2>&1 &
wm=$!
QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
app=$!

# The program's window once the window manager has framed it.
window=
tries=0
while [ -z "$window" ] || [ -z "$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep =)" ]; do
  tries=$((tries + 1)); [ $tries -gt 200 ] && { echo "FAIL: no framed Velumen window"; exit 1; }
  sleep 0.1
  window=$(xwininfo -root -tree | awk '/"Velumen": \("velumen"/ { print $1; exit }')
done
# The program fits the window to the screen once it knows the frame: give it a moment.
fits() {
  set -- $(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
  left=$1 right=$2 top=$3 bottom=$4
  info=$(xwininfo -id "$window")
  x=$(echo "$info" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $4 }')
  width=$(echo "$info" | awk '/Width:/ { print $2 }')
  height=$(echo "$info" | awk '/Height:/ { print $2 }')
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] \
    && [ $((x + width + right)) -le 1366 ] && [ $((y + height + bottom)) -le 768 ]
}
tries=0
until fits; do
  tries=$((tries + 1))
  if [ $tries -gt 50 ]; then
    echo "FAIL: the window ${width}x${height} at $x,$y with frame $left $right $top $bottom reaches past the screen"
    exit 1
  fi
  sleep 0.1
done
echo "PASS: the window ${width}x${height} at $x,$y with frame $left $right $top $bottom fits a 1366 × 768 screen"
