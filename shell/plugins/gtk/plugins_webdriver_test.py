#!/usr/bin/env python3
"""plugins_webdriver_test.py PROBE CLIPBOARD_READER: the plug-ins in the probe
program through WebKitWebDriver (run it under xvfb-run): a dialog answered from
--dialog-answers, the clipboard as another program reads it, the refusal of
--dialog-answers without --automation, and the main window's size and position
kept from one run of the probe to the next. Prints one line per failed check and
exits 1 when any failed. Xvfb alone has no window manager, which is what
maximises a window, so the maximised state is shown last, under openbox.
VC_HOST_NO_SANDBOX=1 passes --no-sandbox, as for the
host's own table."""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "gtk"))
from webdriver_test import CAP_SECONDS, start_driver  # noqa: E402

INVOKE_SCRIPT = """
const [name, args, done] = arguments;
window.__vc.invoke(name, args).then((value) => done({resolve: value}),
                                    (error) => done({reject: error}));
"""

QUEUED_PATH = "/home/ada/Videos/talk \u2014 take 2.mp4"
CLIPBOARD_TEXT = "Intro \u2014 \"take 2\"\nsecond line"
PLACED = {"x": 150, "y": 100, "width": 720, "height": 480}

failures = []
drivers = []  # every WebKitWebDriver started, stopped at the end whatever happened


def check(what, got, want):
    if got != want:
        failures.append(what)
        print(f"FAILED {what}: got {json.dumps(got)[:400]}, want {json.dumps(want)[:400]}")


def wait_for(condition, seconds=CAP_SECONDS):
    """Waits for a condition the program brings about; the bound only stops a hang."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class Session:
    def __init__(self, probe, args, env):
        self.process, self.driver = start_driver(env)
        drivers.append(self.process)
        self.driver.start(probe, args)
        self.call("POST", "/url", {"url": "vc://app/index.html"})

    def call(self, method, path, body=None):
        return self.driver.call(method, f"/session/{self.driver.session}{path}", body)

    def invoke(self, name, args):
        return self.driver.run(INVOKE_SCRIPT, [name, args])

    def end(self):
        self.call("DELETE", "")
        stop(self.process)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=CAP_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def kept_placements(home):
    state_file = os.path.join(home, "config", "com.vellumcast.desktop", "window-state.json")
    wait_for(lambda: os.path.exists(state_file))
    if not os.path.exists(state_file):
        return {}
    with open(state_file) as f:
        return json.load(f)


def home_env(home):
    return dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))


def check_off_screen(probe, sandbox):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
        folder = os.path.join(home, "config", "com.vellumcast.desktop")
        os.makedirs(folder)
        with open(os.path.join(folder, "window-state.json"), "w") as f:
            json.dump({"main": dict(PLACED, x=5000, y=4000, maximized=False)}, f)
        session = Session(probe, ["--automation"] + sandbox, home_env(home))
        rect = session.call("GET", "/window/rect")
        session.end()
        check("a window kept off every monitor keeps its size, not its position",
              (rect["width"], rect["height"], rect["x"] < 1280 and rect["y"] < 800),
              (PLACED["width"], PLACED["height"], True))


def window_size(session):
    rect = session.call("GET", "/window/rect")
    return {key: rect[key] for key in ("width", "height")}


def check_maximised(probe, sandbox):
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
        env = home_env(home)
        manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: b"window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True).stdout)
            first = Session(probe, ["--automation"] + sandbox, env)
            first.call("POST", "/window/rect", PLACED)
            first.call("POST", "/window/maximize", {})
            # The window manager maximises the window in its own time, and where a
            # maximised window's frame sits is its own too: only the size counts.
            placed = {key: PLACED[key] for key in ("width", "height")}
            wait_for(lambda: window_size(first) != placed)
            maximised = window_size(first)
            first.end()
            check("a maximised window keeps its size and position from before",
                  kept_placements(home).get("main"), dict(PLACED, maximized=True))
            second = Session(probe, ["--automation"] + sandbox, env)
            wait_for(lambda: window_size(second) == maximised)
            check("the next run builds the window maximised", window_size(second), maximised)
            second.end()
        finally:
            manager.terminate()
            manager.wait()


def main():
    try:
        run(*sys.argv[1:3])
    finally:
        for process in drivers:
            if process.poll() is None:
                stop(process)
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


def run(probe, clipboard_reader):
    sandbox = ["--no-sandbox"] if os.environ.get("VC_HOST_NO_SANDBOX") == "1" else []
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
        env = home_env(home)
        answers = os.path.join(home, "answers.json")
        with open(answers, "w") as f:
            json.dump([QUEUED_PATH, None], f)

        alone = subprocess.run([probe, "--dialog-answers", answers] + sandbox, env=env,
                               capture_output=True, timeout=CAP_SECONDS)
        check("--dialog-answers alone stops the start",
              (alone.returncode, alone.stderr.decode()), (2, "--dialog-answers needs --automation\n"))

        first = Session(probe, ["--automation", "--dialog-answers", answers] + sandbox, env)
        check("dialog.open resolves with the queued path", first.invoke("dialog.open", {}),
              {"resolve": QUEUED_PATH})
        check("a cancel from the queue resolves with null",
              first.invoke("dialog.open", {"multiple": True}), {"resolve": None})
        check("clipboard.write_text", first.invoke("clipboard.write_text", {"text": CLIPBOARD_TEXT}),
              {"resolve": None})
        read = subprocess.run([clipboard_reader], env=env, capture_output=True, timeout=CAP_SECONDS)
        check("another program reads the written text", (read.returncode, read.stdout.decode()),
              (0, CLIPBOARD_TEXT))
        first.call("POST", "/window/rect", PLACED)
        placed = first.call("GET", "/window/rect")
        check("the window takes the size and position asked", placed, PLACED)
        first.end()

        check("the closed window's placement is kept", kept_placements(home).get("main"),
              dict(PLACED, maximized=False))

        second = Session(probe, ["--automation"] + sandbox, env)
        check("the next run builds the window where it was", second.call("GET", "/window/rect"),
              PLACED)
        second.end()
    check_off_screen(probe, sandbox)
    check_maximised(probe, sandbox)


if __name__ == "__main__":
    sys.exit(main())
