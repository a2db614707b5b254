#!/bin/sh
# Starts the real program as a user would, in the launch-test mode or not, and checks what
# it prints and how it ends. Run inside tests/support/isolated.sh.
#
#   launch.sh PROGRAM VERSION offscreen   the mode on the offscreen platform: one line, status 0
#   launch.sh PROGRAM VERSION xvfb        the same on an X server (Xvfb); skipped without xvfb-run
#   launch.sh PROGRAM VERSION other       values other than "1" leave the program running normally
set -u
program=$1 version=$2 mode=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT

expect_line() { # status
  status=$1
  expected="Velumen launch test OK $version"
  if [ "$status" -ne 0 ]; then
    echo "FAIL: exit status $status"; cat "$out"; exit 1
  fi
  # Exactly one line, ending in a line feed.
  if [ "$(cat "$out")" != "$expected" ] || [ "$(wc -l <"$out")" -ne 1 ] || [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "FAIL: standard output was:"; od -c "$out"; exit 1
  fi
  echo "PASS: $expected"
}

case $mode in
offscreen)
  VELUMEN_LAUNCH_TEST=1 QT_QPA_PLATFORM=offscreen "$program" >"$out"
  expect_line $?
  ;;
xvfb)
  if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed"; exit 77
  fi
  VELUMEN_LAUNCH_TEST=1 QT_QPA_PLATFORM=xcb xvfb-run -a "$program" >"$out"
  expect_line $?
  ;;
other)
  for value in true 01 "" " 1"; do
    VELUMEN_LAUNCH_TEST=$value QT_QPA_PLATFORM=offscreen "$program" >"$out" &
    pid=$!
    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      echo "FAIL: with VELUMEN_LAUNCH_TEST='$value' the program ended with status $?"; cat "$out"; exit 1
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null
    if [ -s "$out" ]; then
      echo "FAIL: with VELUMEN_LAUNCH_TEST='$value' the program printed:"; cat "$out"; exit 1
    fi
    echo "PASS: VELUMEN_LAUNCH_TEST='$value' runs normally"
  done
  ;;
*)
  echo "unknown mode $mode"; exit 2
  ;;
esac
