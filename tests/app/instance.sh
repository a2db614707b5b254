#!/usr/bin/env bash
# The real program as a user runs it, one per library. Run inside tests/support/isolated.sh
# within the private D-Bus session (tests/support/session.sh).
#
#   instance.sh PROGRAM VERSION handover   a second start on the same library brings the first
#                                          forward and ends; another library, or no session
#                                          bus, gets its own window
#   instance.sh PROGRAM VERSION signals    SIGTERM and SIGINT end the program as a quit does
set -u
program=$1 version=$2 mode=$3
app_id=${VELUMEN_APP_ID:?the test sets the application id}
# Job control: a background job of a script would otherwise inherit SIGINT as ignored.
set -m
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "SKIP: no D-Bus session"; exit 77
fi
scratch=$(mktemp -d)
running=()
cleanup() {
  for pid in "${running[@]}"; do
    kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for log in "$scratch"/*.out; do [ -s "$log" ] && { echo "--- $log"; cat "$log"; }; done; exit 1; }

# The name is computed here from the library folder as the program is meant to compute it:
# from its canonical path, so that a link to the folder names the same library.
bus_name() { # data-home
  echo "$app_id.Library_$(printf %s "$(realpath -m "$1/Velumen")" | sha256sum | cut -c1-16)"
}

owner_pid() { # bus-name; prints nothing when the name has no owner
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:"$1" 2>/dev/null | awk '{print $NF}'
}

# Starts the program in the background on the library of data-home, and waits until its
# event loop answers on the bus.
start() { # data-home log
  XDG_DATA_HOME=$1 "$program" >"$2" 2>&1 &
  started=$!
  running+=("$started")
  name=$(bus_name "$1")
  for _ in $(seq 150); do
    kill -0 "$started" 2>/dev/null || fail "the program ended at start"
    if [ "$(owner_pid "$name")" = "$started" ] && gdbus call --session --timeout 20 --dest "$name" \
         --object-path "/$(echo "$app_id" | tr . /)" --method org.freedesktop.Application.Activate '{}' >/dev/null 2>&1; then
      return
    fi
    sleep 0.2
  done
  fail "$name was not owned by the program ($started) after 30 seconds"
}

# Waits up to 20 seconds for a process to end and sets `status`.
wait_end() { # pid
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$1" 2>/dev/null && fail "the program was still running 20 seconds later"
  wait "$1"
  status=$?
}

launch_test_line() { # data-home; checks that a start there opens its own window
  out=$(XDG_DATA_HOME=$1 VELUMEN_LAUNCH_TEST=1 timeout 60 "$program" 2>/dev/null)
  status=$?
  [ "$status" -eq 0 ] && [ "$out" = "Velumen launch test OK $version" ] \
    || fail "a start on $1 did not open its own window (status $status, printed '$out')"
}

case $mode in
handover)
  library=$XDG_DATA_HOME
  name=$(bus_name "$library")
  start "$library" "$scratch/first.out"
  first=$started

  # The second start ends at once with status 0, before any window: in the launch-test
  # mode a window would have been reported.
  out=$(VELUMEN_LAUNCH_TEST=1 timeout 20 "$program" 2>"$scratch/second.out")
  status=$?
  [ "$status" -eq 0 ] || fail "the second start ended with status $status"
  [ -z "$out" ] || fail "the second start printed '$out'"
  kill -0 "$first" 2>/dev/null || fail "the first program ended"
  [ "$(owner_pid "$name")" = "$first" ] || fail "$name is no longer the first program's"
  echo "PASS: a second start hands over to the first and ends"

  # The same library through a symbolic link is the same library.
  ln -s "$library" "$scratch/linked"
  out=$(XDG_DATA_HOME=$scratch/linked VELUMEN_LAUNCH_TEST=1 timeout 20 "$program" 2>"$scratch/linked.out")
  status=$?
  [ "$status" -eq 0 ] && [ -z "$out" ] || fail "a start through a link opened a window (status $status, '$out')"
  [ "$(owner_pid "$name")" = "$first" ] || fail "$name is no longer the first program's"
  echo "PASS: a start through a link to the library hands over to the first"

  mkdir -p "$scratch/other"
  launch_test_line "$scratch/other"
  echo "PASS: a start on another library opens its own window"
  DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus launch_test_line "$scratch/other"
  echo "PASS: without a session bus the program starts on its own"

  kill -TERM "$first"
  wait_end "$first"
  [ -z "$(owner_pid "$name")" ] || fail "$name is still owned after the program ended"
  launch_test_line "$library"
  echo "PASS: once the first has quit, a start opens its window"
  ;;
signals)
  for signal in TERM INT; do
    start "$XDG_DATA_HOME" "$scratch/$signal.out"
    kill -"$signal" "$started"
    wait_end "$started"
    # 128 + the signal's number would mean that the signal killed it.
    [ "$status" -eq 0 ] || fail "after SIG$signal the program ended with status $status"
    echo "PASS: SIG$signal ends the program as a quit does"
  done
  ;;
*)
  echo "unknown mode $mode"; exit 2
  ;;
esac
