"""What the scripts that drive the real program share: its accessibility tree as AT-SPI shows
it to a screen reader, the X server's keyboard and mouse as a user's hands, and its library.

Importing it exits 77 (skipped) without the AT-SPI Python bindings or outside
tests/support/session.sh, whose private bus keeps the tests off the user's.
"""
import ctypes
import ctypes.util
import json
import os
import sys
import warnings

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError):
    print("SKIP: python3-gi and gir1.2-atspi-2.0 are not installed")
    sys.exit(77)

if not os.environ.get("VELUMEN_TEST_BUS"):
    print("SKIP: not inside tests/support/session.sh")
    sys.exit(77)

# get_action_name is deprecated in favour of a name the bindings here do not have yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)


# The library of the session's home.
LIBRARY = os.path.join(os.environ["XDG_DATA_HOME"], "Velumen")


def items():
    """How many items the library's catalog holds."""
    try:
        with open(os.path.join(LIBRARY, "library.json"), "rb") as catalog:
            return len(json.load(catalog)["backgrounds"])
    except FileNotFoundError:
        return 0


def nodes(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from nodes(node.get_child_at_index(i), depth + 1)


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def application(pid):
    """The program's root in the tree, once it has registered."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


X11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
XTST = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X11.XFlush.argtypes = [ctypes.c_void_p]
XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


class Keyboard:
    """The X server's keyboard and mouse; keys are X keysyms (a Latin-1 character's is its code)."""

    SPACE, CONTROL, RETURN, ESCAPE, BACKSPACE = 0x20, 0xFFE3, 0xFF0D, 0xFF1B, 0xFF08

    def __init__(self):
        self._display = None

    def display(self):
        self._display = self._display or X11.XOpenDisplay(None)
        return self._display

    def send(self, keysym, down):
        XTST.XTestFakeKeyEvent(self.display(), X11.XKeysymToKeycode(self.display(), keysym), down, 0)
        X11.XFlush(self.display())

    def tap(self, keysym, *held):
        for modifier in held:
            self.send(modifier, 1)
        self.send(keysym, 1)
        self.send(keysym, 0)
        for modifier in reversed(held):
            self.send(modifier, 0)

    def move(self, x, y):
        XTST.XTestFakeMotionEvent(self.display(), -1, x, y, 0)
        X11.XFlush(self.display())

    def button(self, down):
        """The left button, pressed or let go."""
        XTST.XTestFakeButtonEvent(self.display(), 1, down, 0)
        X11.XFlush(self.display())

    def double_click(self, node):
        """Double-clicks the middle of the node with the left button."""
        self.move(*middle(node))
        for _ in range(2):
            self.button(1)
            self.button(0)


def middle(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


keyboard = Keyboard()
