#!/bin/sh
# Runs a command on a private X server with a window manager, as on a user's desktop: the
# window manager places, decorates, focuses and maximises windows, which the offscreen
# platform only pretends to do. Exits 77 (skipped) when Xvfb or openbox is missing.
#
#   XSESSION_SCREEN   the screen, "1600x1000x24" unless set
set -u
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"; exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velumen-x.XXXXXX")
server_pid= manager_pid=
stop() {
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null && wait "$manager_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 "${XSESSION_SCREEN:-1600x1000x24}" -nolisten tcp -noreset \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "xsession.sh: Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1
fi
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY

# openbox says on standard output... nothing; it is ready once it has put its check window up.
openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
manager_pid=$!
python3 - <<'PY' || { echo "xsession.sh: openbox did not start:" >&2; cat "$scratch/openbox.log" >&2; exit 1; }
import ctypes, ctypes.util, sys, time
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
selection = x.XInternAtom(display, b"WM_S0", 0)
for _ in range(100):
    if x.XGetSelectionOwner(display, selection):
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY

export QT_QPA_PLATFORM=xcb
"$@"
