#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked keyring, so that tests
# reach their own services and never the user's.
#
# The bus, the keyring daemon and anything the bus starts on demand see only a scratch home,
# data, config, cache and runtime folder, removed at the end. Exported for the command:
#   VELUMEN_TEST_SESSION   the scratch folder
#   VELUMEN_TEST_BUS       the private bus address, so a test can tell it is not the user's
#   GNOME_KEYRING_CONTROL  the keyring daemon's control folder
set -euo pipefail

if [ -z "${VELUMEN_TEST_SESSION:-}" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/velumen-session.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p -m 700 "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
  # No prompt or other window of the session's services may reach the user's display.
  unset DISPLAY WAYLAND_DISPLAY
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
         XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" VELUMEN_TEST_SESSION="$scratch"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

keyring_pid=
stop_keyring() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
}
trap stop_keyring EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Only the secrets component. --unlock reads a password from standard input and creates the
# login collection with it, unlocked; the daemon uses that collection as the default one.
head -c 18 /dev/urandom | base64 \
  | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$VELUMEN_TEST_SESSION/keyring.log" 2>&1 &
keyring_pid=$!

owned=false
for _ in $(seq 100); do
  if ! kill -0 "$keyring_pid" 2>/dev/null; then
    break
  fi
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    owned=true
    break
  fi
  sleep 0.1
done
if ! $owned; then
  echo "session.sh: gnome-keyring-daemon did not start:" >&2
  cat "$VELUMEN_TEST_SESSION/keyring.log" >&2
  exit 1
fi

export VELUMEN_TEST_BUS="$DBUS_SESSION_BUS_ADDRESS" GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
"$@"
