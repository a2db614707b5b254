#!/usr/bin/python3
"""A long session of varied use of the real program, then its end: keys, stills, a motion job,
an import and a logo through the file dialog, a drop from another program, an export with the
logo, full screen, a search, a delete and the update check, against the fake providers, driven over AT-SPI and the X
server's keyboard and mouse as a user would.

    long_session.py QUIT PROGRAM FAKE_PROVIDERS DRAG_SOURCE

    ctrl-q    the session ends with Ctrl+Q
    sigterm   the session ends with SIGTERM

Fails when the program crashes, a sanitizer reports an error, or it does not end with 0.
LeakSanitizer is off for the program: Qt Quick's own caches (its pixmap store) are still
held when it exits; the library and studio tests look for leaks.

Run inside tests/support/session.sh, isolated.sh and xsession.sh. Exits 77 (skipped) without
the AT-SPI Python bindings or a session bus.
"""
import os
import re
import select
import signal
import struct
import subprocess
import sys
import time
import zlib

from desktop import Atspi, Keyboard, application, items, keyboard, middle, nodes, showing

PICTURES = os.path.join(os.environ["HOME"], "Pictures")
# Reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, and a crash Qt saw.
SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|SUMMARY: \w+Sanitizer|runtime error:|Segmentation fault")
# A slow machine's patience for each step; a step that is done sooner goes on at once.
PATIENCE = 30


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, message, seconds=PATIENCE):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(message)
        time.sleep(0.1)


def enabled(node):
    return node.get_state_set().contains(Atspi.StateType.ENABLED)


class Program:
    def __init__(self, path, providers):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        env.update(providers)
        env.pop("VELUMEN_LAUNCH_TEST", None)
        options = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o and not o.startswith("detect_leaks")]
        env["ASAN_OPTIONS"] = ":".join(options + ["detect_leaks=0"])
        self.log = open(os.path.join(os.environ["TMPDIR"], "velumen.log"), "w+")
        self.process = subprocess.Popen([path, "--verbose"], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def shown(self):
        app = application(self.process.pid)
        # The client keeps what it read of each node, and hears of no change it did not ask to
        # hear of: read afresh.
        if app is not None:
            app.clear_cache()
        return [n for n in nodes(app) if showing(n)] if app is not None else []

    def find(self, name, role=None):
        for node in self.shown():
            # Qt names no password field; its description is its placeholder.
            label = node.get_description() if node.get_role() == Atspi.Role.PASSWORD_TEXT else node.get_name()
            if label == name and (role is None or node.get_role() == role):
                return node
        return None

    def main_window(self):
        return self.await_node("Velumen", Atspi.Role.FRAME)

    def frames(self, active=False):
        return [n for n in self.shown() if n.get_role() == Atspi.Role.FRAME
                and (not active or n.get_state_set().contains(Atspi.StateType.ACTIVE))]

    def await_text(self, pattern):
        """The first node shown whose name matches, once one does."""
        return wait_for(lambda: next((n for n in self.shown() if re.search(pattern, n.get_name())), None),
                        "nothing matching %r showed" % pattern)

    def await_node(self, name, role=None, seconds=PATIENCE):
        return wait_for(lambda: self.find(name, role), "%r never showed" % name, seconds)

    def gone(self, name, role=None, seconds=PATIENCE):
        wait_for(lambda: self.find(name, role) is None, "%r stayed" % name, seconds)

    def act(self, node, action):
        names = [node.get_action_name(i) for i in range(node.get_n_actions())]
        check(action in names, "%r offers %r, not %s" % (node.get_name(), names, action))
        node.do_action(names.index(action))

    def press(self, name, role=None):
        """Presses the button as a screen reader does, once it can be used."""
        button = self.await_node(name, role)
        wait_for(lambda: enabled(button), "%r stays disabled" % name)
        self.act(button, "Press")

    def type_into(self, name, text):
        field = self.await_node(name)
        self.act(field, "SetFocus")
        wait_for(lambda: field.get_state_set().contains(Atspi.StateType.FOCUSED), "%r took no keyboard" % name)
        for character in text:
            keyboard.tap(ord(character))

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()


def png(path, width, height, colour):
    """A real PNG, of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(colour) * width for _ in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_line(stream, seconds):
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline().strip() if ready else ""


def drop(program, source_path, path):
    """Drags the file from another program's window onto the program's, as from a file manager."""
    source = subprocess.Popen([source_path, path], stdout=subprocess.PIPE, text=True)
    try:
        ready = read_line(source.stdout, PATIENCE).split()
        check(ready[:1] == ["ready"], "the drag source did not start")
        x, y, width, height = map(int, ready[1:])
        keyboard.move(x + width // 2, y + height // 2)
        keyboard.button(1)
        # The drag starts once the source has seen the press; until the window shows that it
        # takes the file, the pointer is nudged over it, as a hand would.
        target_x, target_y = middle(program.main_window())
        nudges = iter(range(10**6))

        def taken():
            keyboard.move(target_x + next(nudges) % 2, target_y)
            return program.find("Drop to import into your library")
        wait_for(taken, "the window never showed that it takes the dragged file")
        keyboard.button(0)
        check(read_line(source.stdout, PATIENCE) == "dropped copy", "the drop was not taken")
        # The file's name is read from the source after the drop.
        program.await_node(os.path.splitext(os.path.basename(path))[0], Atspi.Role.PUSH_BUTTON)
    finally:
        source.kill()
        source.wait()


def choose_file(program, dialog, name, accept):
    """Picks a file in a Qt Quick file dialog as a screen reader user does."""
    program.await_node(dialog)
    # A file is a list entry that shows its name, size and date.
    entry = program.await_node(name).get_parent()
    while entry is not None and entry.get_role() != Atspi.Role.LIST_ITEM:
        entry = entry.get_parent()
    check(entry is not None, "%r is in no list entry" % name)
    program.act(entry, "Press")
    program.press(accept)
    program.gone(dialog, Atspi.Role.DIALOG)


def session(program, drag_source):
    def step(done):
        print("%5.1f s  %s" % (time.monotonic() - began, done), flush=True)
    began = time.monotonic()

    # Keys, typed into Settings and stored in the session's keyring.
    program.press("API settings")
    program.type_into("OpenAI API key", "sk-session")
    program.press("Save OpenAI key")
    program.await_node("Remove OpenAI key")
    program.type_into("Gemini API key", "aiza-session")
    program.press("Save Google key")
    program.await_node("Remove Google key")
    program.press("Done")
    program.gone("Connect your AI accounts", Atspi.Role.DIALOG)
    step("keys saved")

    # A still from a starter.
    program.press("Warm amber light drifting through soft clouds")
    program.press("Generate still")
    wait_for(lambda: items() == 1, "the still was not stored")
    step("still stored")

    # A motion job, left waiting: its service polls are seconds apart.
    program.press("Motion")
    program.press("Generate motion")
    program.await_node("Stop waiting")
    program.press("Still")
    step("motion job waiting")

    # A picture and a movie imported through the file dialog; the movie plays in the preview.
    for name, title in (("dawn.png", "dawn"), ("chapel.mp4", "chapel")):
        program.press("Import")
        choose_file(program, "Import", name, "Open")
        program.await_node(title, Atspi.Role.PUSH_BUTTON)
    program.await_node("Preview of chapel", Atspi.Role.ANIMATION)
    step("picture and movie imported")

    # A picture dropped from another program.
    drop(program, drag_source, os.path.join(PICTURES, "psalm.png"))
    step("picture dropped")

    # A logo chosen in its file dialog, then an export of the picture with it.
    program.press("Logo")
    program.press("Choose logo…")
    choose_file(program, "Choose logo", "church-logo.png", "Open")
    program.await_node("Replace logo…")
    program.press("Done")
    program.gone("Optional logo", Atspi.Role.DIALOG)
    program.press("dawn", Atspi.Role.PUSH_BUTTON)
    program.await_node("Preview of dawn")
    program.press("Export")
    program.await_node("Export", Atspi.Role.DIALOG)
    program.press("Save")
    program.await_text("^Export saved")
    step("exported with the logo")

    # Full screen and back.
    keyboard.double_click(program.await_node("dawn", Atspi.Role.PUSH_BUTTON))
    # The keys go to the active window: the full-screen one, once the window manager says so.
    wait_for(lambda: len(program.frames()) == 2 and program.frames(active=True) != [program.main_window()],
             "full screen did not open")
    keyboard.tap(Keyboard.ESCAPE)
    wait_for(lambda: program.frames(active=True) == [program.main_window()], "full screen did not close")
    step("full screen shown")

    # A search, then its end.
    program.type_into("Search saved backgrounds", "dawn")
    program.await_node("1 match")
    for _ in "dawn":
        keyboard.tap(Keyboard.BACKSPACE)
    program.gone("1 match")
    step("searched")

    # The imported picture deleted.
    program.press("dawn", Atspi.Role.PUSH_BUTTON)
    program.press("Delete")
    program.press("Move to Trash")
    program.gone("dawn", Atspi.Role.PUSH_BUTTON)
    step("deleted")

    # The update check asked for from the menu.
    program.press("&Velumen")
    program.press("Check for Updates…")
    program.await_text(r"^Velumen \S+ is available$")
    program.press("Later")
    program.gone("Later")
    step("update check")

    # The movie plays on as the program is told to quit.
    program.press("chapel", Atspi.Role.PUSH_BUTTON)
    program.await_node("Preview of chapel", Atspi.Role.ANIMATION)
    program.await_node("Pause")
    wait_for(lambda: program.frames(active=True) == [program.main_window()], "the window lost the keyboard")


def main():
    quit_by, program_path, fake, drag_source = sys.argv[1:5]
    Atspi.init()
    os.makedirs(PICTURES, exist_ok=True)
    png(os.path.join(PICTURES, "dawn.png"), 320, 180, (200, 120, 40))
    png(os.path.join(PICTURES, "church-logo.png"), 64, 64, (255, 255, 255))
    png(os.path.join(PICTURES, "psalm.png"), 320, 180, (40, 60, 160))
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=24", "-t", "2",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", os.path.join(PICTURES, "chapel.mp4")], check=True)

    providers_process = subprocess.Popen([fake], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    providers = {}
    for _ in range(5):
        name, _, value = providers_process.stdout.readline().strip().removeprefix("export ").partition("=")
        providers[name] = value
    program = Program(program_path, providers)
    try:
        program.await_node("Generate still", seconds=60)
        session(program, drag_source)
        if quit_by == "ctrl-q":
            keyboard.tap(ord("q"), Keyboard.CONTROL)
        else:
            program.process.send_signal(signal.SIGTERM)
        try:
            status = program.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            raise Failure("the program was still running %d s after the quit" % PATIENCE)
        output = program.output()
        report = SANITIZER_REPORT.search(output)
        check(report is None, "the program reported %r as it ran or quit" % (report and report.group(0)))
        check(status == 0, "the program ended with status %d" % status)
        print("PASS: after the session the program quit on %s with 0 and no sanitizer report" % quit_by)
        return 0
    except Failure as failure:
        print("FAIL:", failure)
        if program.process.poll() is None:
            print("--- shown:", sorted({"%s %r" % (n.get_role_name(), n.get_name()) for n in program.shown()}))
        print("--- the program's output\n" + program.output())
        return 1
    finally:
        for process in (program.process, providers_process):
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    sys.exit(main())
