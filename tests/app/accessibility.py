#!/usr/bin/python3
"""Reads the real program's accessibility tree as a screen reader does (AT-SPI) on a first
start, and checks that every control has a name and reports whether it can be used, and that
the press action a screen reader sends presses a button.

    accessibility.py PROGRAM

Run inside tests/support/session.sh (a private D-Bus session), isolated.sh and xsession.sh.
Exits 77 (skipped) without the AT-SPI Python bindings or a session bus.
"""
import os
import subprocess
import sys
import time

from desktop import Atspi, application, nodes, showing

CONTROLS = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON,
    Atspi.Role.COMBO_BOX, Atspi.Role.SLIDER, Atspi.Role.SPIN_BUTTON, Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT, Atspi.Role.PAGE_TAB, Atspi.Role.LINK, Atspi.Role.TEXT,
    Atspi.Role.LIST_ITEM, Atspi.Role.MENU_ITEM,
}
# What a first start shows greyed out: no key, no library item.
DISABLED = {"Generate still", "Export", "Delete"}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def enabled(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.ENABLED) and states.contains(Atspi.StateType.SENSITIVE)


def find_application(process, seconds):
    """The program's root once its window is in the tree; by process, as other tests' programs
    may share the session's accessibility bus."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        app = application(process.pid)
        if app is not None and app.get_name().lower() == "velumen":
            for window in nodes(app):
                if window.get_role() == Atspi.Role.FRAME and window.get_child_count() > 0:
                    return app
        time.sleep(0.2)
    return None


def dump(app):
    for node in nodes(app):
        print("%-16s %-40r %s" % (node.get_role_name(), node.get_name(),
                                  "enabled" if enabled(node) else "disabled",
                                  ) + ("" if showing(node) else " (hidden)"))


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def main():
    program = sys.argv[1]
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    environment.pop("VELUMEN_LAUNCH_TEST", None)
    Atspi.init()
    process = subprocess.Popen([program], env=environment)
    try:
        app = find_application(process, 30)
        if app is None:
            print("FAIL: the program never showed up in the accessibility tree")
            return 1
        # The tree fills as the window's items are made.
        wait_for(lambda: any(n.get_name() == "Generate still" for n in nodes(app)))
        dump(app)

        controls = [n for n in nodes(app) if n.get_role() in CONTROLS and showing(n)]
        check(len(controls) > 20, "only %d controls in the tree" % len(controls))
        for node in controls:
            name = node.get_name()
            # A combo box's read-only text is part of the combo box, which has the name.
            if node.get_role() == Atspi.Role.TEXT and node.get_parent().get_role() == Atspi.Role.COMBO_BOX:
                continue
            check(name.strip() != "", "a %s without a name" % node.get_role_name())
            if node.get_role() == Atspi.Role.MENU_ITEM:
                continue
            check(enabled(node) == (name not in DISABLED),
                  "%r (%s) is reported %s" % (name, node.get_role_name(),
                                              "enabled" if enabled(node) else "disabled"))
        for name in DISABLED:
            check(any(n.get_name() == name for n in controls), "no %r in the tree" % name)

        previews = [n for n in nodes(app) if n.get_role() in (Atspi.Role.IMAGE, Atspi.Role.ANIMATION)
                    and "preview" in n.get_name().lower()]
        check(len(previews) == 1, "the preview is not one picture or animation with a name")

        # The segments of a picker report which one is chosen.
        tabs = {n.get_name(): n.get_state_set().contains(Atspi.StateType.SELECTED)
                for n in controls if n.get_name() in ("Worship", "Non Worship")}
        check(tabs.get("Worship") is True and tabs.get("Non Worship") is False,
              "the styling picker reports %r" % tabs)

        # Qt answers a press it does not carry out with success all the same: only what the
        # button opens tells.
        settings = next((n for n in controls if n.get_name() == "API settings"), None)
        check(settings is not None, "no 'API settings' button")
        if settings is not None:
            names = [settings.get_action_name(i) for i in range(settings.get_n_actions())]
            check("Press" in names, "'API settings' offers %r" % names)
            if "Press" in names:
                settings.do_action(names.index("Press"))
                check(wait_for(lambda: any(n.get_name() == "Connect your AI accounts" and showing(n)
                                           and n.get_role() != Atspi.Role.PUSH_BUTTON for n in nodes(app))),
                      "the press action on 'API settings' did not open the settings")

    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS: every control has a name and the right state")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
