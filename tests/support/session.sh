#!/usr/bin/env bash
# Runs a command inside a private D-Bus session, so that tests reach their own services
# and never the user's.
set -euo pipefail
if [ -z "${VELUMEN_TEST_SESSION:-}" ]; then
  export VELUMEN_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
"$@"
