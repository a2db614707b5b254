#!/usr/bin/python3
"""The real program ended while a still it has paid for is on its way, against the fake
providers (which take their time over each picture), driven over AT-SPI as a user would.

    paid_quit.py MODE PROGRAM FAKE_PROVIDERS [XSMP_MANAGER]

    sigterm   SIGTERM 1.5 s into a still: the still is stored and the program exits with 0;
              with nothing paid on its way SIGTERM stays fast
    sigkill   SIGKILL during a still: the next start says so, once
    logout    a session manager's logout during a still asks, and "Keep working" cancels it;
              one that may not ask is held until the still is stored

Run inside tests/support/session.sh, isolated.sh and xsession.sh. Exits 77 (skipped) without
the AT-SPI Python bindings or a session bus.
"""
import os
import select
import signal
import subprocess
import sys
import time

from desktop import LIBRARY, Atspi, Keyboard, application, items, keyboard, nodes, showing

STILL_SECONDS = 6
NOTE = "A still was being made when Velumen was closed. OpenAI may have charged for it."
QUESTION = "A paid background is on its way."
running = []
LOGS = []


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, seconds, message):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(message)


def find(process, name, role=None):
    app = application(process.pid)
    if app is None:
        return None
    for node in nodes(app):
        if node.get_name() == name and showing(node) and (role is None or node.get_role() == role):
            return node
    return None


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def press(process, name):
    """Gives the button the keyboard and presses Space on it."""
    button = wait_for(lambda: find(process, name, Atspi.Role.PUSH_BUTTON), 30, "no %r button" % name)
    wait_for(lambda: button.get_state_set().contains(Atspi.StateType.ENABLED), 10, "%r stays disabled" % name)
    names = [Atspi.Action.get_action_name(button, i) for i in range(Atspi.Action.get_n_actions(button))]
    check("SetFocus" in names, "%r cannot take the keyboard (%r)" % (name, names))
    Atspi.Action.do_action(button, names.index("SetFocus"))
    wait_for(lambda: focused(button), 10, "%r did not take the keyboard" % name)
    keyboard.tap(Keyboard.SPACE)


def start(environment=None):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.update(PROVIDERS)
    env.update(environment or {})
    env.pop("VELUMEN_LAUNCH_TEST", None)
    log = open(os.path.join(os.environ["TMPDIR"], "velumen-%d.log" % len(running)), "w+")
    LOGS.append(log)
    process = subprocess.Popen([PROGRAM, "--verbose"], env=env, stdout=log, stderr=subprocess.STDOUT)
    running.append(process)
    wait_for(lambda: find(process, "Generate still"), 30, "the window never showed up over AT-SPI")
    return process


def start_still(process):
    """Presses Generate still and returns once the request is recorded and on its way."""
    press(process, "Warm amber light drifting through soft clouds")
    press(process, "Generate still")
    wait_for(lambda: os.path.exists(os.path.join(LIBRARY, ".still")), 15, "no still was asked for")
    time.sleep(1.5)


def ended(process, seconds):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        raise Failure("the program was still running %d s later" % seconds)


def sigterm():
    process = start()
    start_still(process)
    asked = time.monotonic()
    process.send_signal(signal.SIGTERM)
    status = ended(process, STILL_SECONDS + 20)
    check(status == 0, "after SIGTERM during a still the program ended with status %d" % status)
    check(items() == 1, "the still was not stored (%d items)" % items())
    check(not os.path.exists(os.path.join(LIBRARY, ".still")), "the still's request record was left")
    print("PASS: SIGTERM during a still waits %.1f s, stores it and exits with 0" % (time.monotonic() - asked))

    process = start()
    time.sleep(1)
    asked = time.monotonic()
    process.send_signal(signal.SIGTERM)
    status = ended(process, 20)
    took = time.monotonic() - asked
    check(status == 0, "after SIGTERM the program ended with status %d" % status)
    check(took < 3, "with nothing paid on its way SIGTERM took %.1f s" % took)
    print("PASS: with nothing paid on its way SIGTERM ends the program in %.1f s" % took)


def sigkill():
    process = start()
    start_still(process)
    process.kill()
    process.wait()
    for time_round in ("first", "second"):
        process = start()
        told = find(process, NOTE) is not None or wait_note(process)
        if time_round == "first":
            check(told, "the start after the kill did not say %r" % NOTE)
        else:
            check(not told, "the note was shown again at the next start")
        process.send_signal(signal.SIGTERM)
        check(ended(process, 20) == 0, "the program did not end cleanly")
    print("PASS: a SIGKILL during a still is told at the next start, once")


def wait_note(process):
    try:
        wait_for(lambda: find(process, NOTE), 5, "")
        return True
    except Failure:
        return False


class Manager:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.pending = b""
        running.append(self.process)
        self.seen = []
        self.address = self.expect("SESSION_MANAGER=", 10)[len("SESSION_MANAGER="):]

    def lines(self, deadline):
        """The manager's next line; its output is read unbuffered, so that select() sees all."""
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode()

    def expect(self, prefix, seconds):
        deadline = time.monotonic() + seconds
        while (line := self.lines(deadline)) is not None:
            self.seen.append(line)
            if line.startswith(prefix):
                return line
            if line.split("=")[0] == prefix.split("=")[0]:
                raise Failure("the session manager saw %r where %r was awaited" % (line, prefix))
        raise Failure("the session manager did not see %r within %d s, only %r" % (prefix, seconds, self.seen))

    def order(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()


def logout(manager_path):
    manager = Manager(manager_path)
    process = start({"SESSION_MANAGER": manager.address})
    manager.expect("registered", 20)
    manager.expect("ready", 20)

    start_still(process)
    manager.order("logout any")
    manager.expect("interact-request", 10)
    wait_for(lambda: find(process, QUESTION), 10, "the logout did not ask %r" % QUESTION)
    press(process, "Keep working")
    manager.expect("interact-done cancel=1", 10)
    manager.expect("save-done success=0", 10)
    check(process.poll() is None, "the program ended after \"Keep working\"")
    wait_for(lambda: items() == 1, STILL_SECONDS + 10, "the still was not stored after the logout was cancelled")
    print("PASS: a logout during a still asks, and \"Keep working\" cancels it")

    wait_for(lambda: find(process, "Generate still", Atspi.Role.PUSH_BUTTON).get_state_set().contains(
        Atspi.StateType.ENABLED), 10, "Generate still stays disabled")
    start_still(process)
    manager.order("logout none")
    manager.expect("save-done success=1", STILL_SECONDS + 20)
    check(items() == 2, "the logout that could not ask went on before the still was stored")
    manager.expect("closed", 20)
    status = ended(process, 20)
    check(status == 0, "after the logout the program ended with status %d" % status)
    print("PASS: a logout that may not ask is held until the still is stored, then the program ends with 0")


def main():
    global PROGRAM, PROVIDERS
    mode, PROGRAM, fake = sys.argv[1:4]
    Atspi.init()
    providers = subprocess.Popen([fake, "--still-seconds", str(STILL_SECONDS)], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
    running.append(providers)
    PROVIDERS = {}
    for _ in range(5):
        name, _, value = providers.stdout.readline().strip().removeprefix("export ").partition("=")
        PROVIDERS[name] = value
    # The key the program finds in the keyring, as Settings would have stored it.
    app_id = os.environ["VELUMEN_APP_ID"]
    subprocess.run(["secret-tool", "store", "--label=OpenAI API key", "service", f"{app_id}.openai",
                    "account", "api-key", "xdg:schema", f"{app_id}.ApiKey"], input=b"sk-test", check=True)
    try:
        if mode == "sigterm":
            sigterm()
        elif mode == "sigkill":
            sigkill()
        elif mode == "logout":
            logout(sys.argv[4])
        else:
            print("unknown mode", mode)
            return 2
    except Failure as failure:
        print("FAIL:", failure)
        for process in running:
            app = application(process.pid) if process.poll() is None else None
            if app is not None:
                print("--- shown:", sorted({n.get_name() for n in nodes(app) if showing(n) and n.get_name()}))
        for log in LOGS:
            log.seek(0)
            print("--- the program's output\n" + log.read())
        return 1
    finally:
        for process in reversed(running):
            if process.poll() is None:
                process.kill()
                process.wait()
        # The session's keyring is every test's: a later first start must find no key.
        subprocess.run(["secret-tool", "clear", "service", f"{app_id}.openai", "account", "api-key"], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
