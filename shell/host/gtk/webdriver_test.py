#!/usr/bin/env python3
"""webdriver_test.py PROBE CASES ASSETS DRAG_SOURCE: runs the host's table of cases in the
probe program through WebKitWebDriver (run it under xvfb-run). Each case
invokes a command, collects events or channel messages, or fetches an asset
from the page; the fake host's test runs the same table. A case may first run
another invoke and navigate away, and may close the window, after which a new
one is opened. Then real pointer work through xdotool: a drag from the drag
source program that enters and leaves the window, one that drops three files
on it, and a click on a menu item. Prints one line per failed case and exits 1
when any failed.

The program keeps its web-process sandbox on. Under CI's container, root with
no user namespaces for bubblewrap, VC_HOST_NO_SANDBOX=1 passes --no-sandbox."""

import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.error
import urllib.request

# Every wait below is a cap that only stops a hang: a loaded CI machine can be many
# times slower than a quiet one, so no cap may be near the time a step needs.
CAP_SECONDS = 300

# Runs one case in the page and calls back with what happened.
CASE_SCRIPT = """
const [c, done] = arguments;
const exact = (buffer, index) => {
  const bytes = new Uint8Array(buffer);
  for (let at = 0; at < bytes.length; at++) {
    if (bytes[at] !== ((index * 31 + at) & 255)) return false;
  }
  return true;
};
(async () => {
  if (c.fetch !== undefined) {
    const response = await fetch('vc://app' + c.fetch);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return {status: response.status, content_type: response.headers.get('content-type'),
            hex: Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')};
  }
  const events = [];
  let stop = null;
  if (c.events) stop = await window.__vc.listen(c.events, (e) => events.push(e.payload));
  let args = c.args_bytes !== undefined ? new Uint8Array(c.args_bytes) : c.args;
  // The messages kept, with their indexes; the rest the page's engine may collect.
  const received = [];
  const keepEvery = c.keep_every || 1;
  let count = 0;
  let arrived = Promise.resolve();
  if (c.channel) {
    const channel = new window.__vc.Channel();
    arrived = new Promise((resolve) => {
      channel.onmessage = (buffer) => {
        if (count % keepEvery === 0) received.push([count, buffer]);
        if (++count === c.messages) resolve();
      };
    });
    args = Object.assign({}, c.args, {[c.channel]: channel});
  }
  if (c.window_after === 'closed') {
    window.__vc.invoke(c.invoke, args);
    return {};
  }
  let outcome;
  try {
    outcome = {resolve: await window.__vc.invoke(c.invoke, args)};
  } catch (error) {
    outcome = {reject: error};
  }
  if (outcome.resolve instanceof ArrayBuffer) {
    const buffer = outcome.resolve;
    outcome.resolve = {bytes: {size: buffer.byteLength, exact: exact(buffer, 0)}};
  }
  if (c.messages !== undefined) {
    await arrived;
    outcome.messages = {count, exact: received.every(([index, buffer]) => exact(buffer, index))};
  }
  if (c.events) {
    const started = Date.now();
    while (events.length < c.event_payloads.length && Date.now() - started < 60000) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    stop();
    outcome.events = events;
  }
  return outcome;
})().then(done, (error) => done({error: String(error)}));
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_driver(env=None):
    """Starts WebKitWebDriver and returns (process, Driver) once it answers. A port
    taken between free_port() and the driver's bind (another test's connection may
    get it) ends the driver; it is then started again on another port."""
    for _ in range(5):
        port = free_port()
        process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver = Driver(port)
        deadline = time.monotonic() + CAP_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            try:
                driver.call("GET", "/status")
                return process, driver
            except OSError:
                time.sleep(0.05)
        if process.poll() is None:
            process.kill()
            process.wait()
            raise RuntimeError("WebKitWebDriver did not answer")
    raise RuntimeError(f"WebKitWebDriver exited with {process.returncode} on every port tried")


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=CAP_SECONDS) as response:
            return json.loads(response.read())["value"]

    def start(self, probe, args):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": probe, "args": args}}}}
        self.session = self.call("POST", "/session", capabilities)["sessionId"]

    def run(self, script, args):
        return self.call("POST", f"/session/{self.session}/execute/async",
                         {"script": script, "args": args})

    def open(self, url):
        self.call("POST", f"/session/{self.session}/url", {"url": url})

    def handles(self):
        return self.call("GET", f"/session/{self.session}/window/handles")

    # A spare window, opened while the current one still lives.
    def spare(self):
        return self.call("POST", f"/session/{self.session}/window/new", {})["handle"]

    # Once the window has closed (False if it stays a minute): the spare,
    # current and loaded.
    def switch_after_close(self, window, spare, url):
        closed = False
        for _ in range(600):
            closed = window not in self.handles()
            if closed:
                break
            time.sleep(0.1)
        self.call("POST", f"/session/{self.session}/window", {"handle": spare})
        self.open(url)
        return closed


# Keeps the page's window events, and whether each named command answered.
WATCH_SCRIPT = """
const done = arguments[0];
window.__events = [];
window.__vc.listen('window_event', (e) => window.__events.push(e.payload))
  .then(() => window.__vc.invoke('watch_window', {}))
  .then(() => done(true), (error) => done(String(error)));
"""

INVOKE_SCRIPT = """
const [name, args, done] = arguments;
window.__vc.invoke(name, args).then((value) => done({resolve: value}),
                                    (error) => done({reject: error}));
"""


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def wait_for(probe, what, limit=CAP_SECONDS):
    """Polls until probe() is true, for at most `limit` seconds (a cap, not a
    pace: it returns as soon as the condition holds)."""
    started = time.monotonic()
    while time.monotonic() - started < limit:
        if probe():
            return True
        time.sleep(0.05)
    print(f"FAILED waiting for {what}")
    return False


# A raw reply of 16 bytes, and whether the page can see the host's native object.
BYTES_SCRIPT = """
const [done] = arguments;
const native = typeof window.__vcNative;
window.__vc.invoke('raw_reply', {size: 16}).then(
  (buffer) => done({native, bytes: buffer.byteLength}),
  (error) => done({native, bytes: String(error)}));
"""


def bytes_checks(driver, url):
    """Only the app's own document takes bytes: its shim keeps the native object
    to itself, and a foreign document gets neither the object nor the bytes. The
    number of failures; the app's page is open again after."""
    failures = 0
    for page, want in [(url, {"native": "undefined", "bytes": 16}),
                       ("data:text/html,<p>foreign</p>",
                        {"native": "undefined", "bytes": "the raw reply is gone"})]:
        driver.open(page)
        got = driver.run(BYTES_SCRIPT, [])
        if got != want:
            failures += 1
            print(f"FAILED bytes on {page}: got {got}, want {want}")
    driver.open(url)
    return failures


def pointer_work(driver, drag_source):
    """The real drags and the menu click; the number of failures."""
    failures = 0
    if driver.run(WATCH_SCRIPT, []) is not True:
        return 1
    url_before = driver.call("GET", f"/session/{driver.session}/url")
    folder = tempfile.mkdtemp().encode()
    paths = [os.path.join(folder, name) for name in (b"one.wav", "deux \u00e9t\u00e9.mp4".encode(), b"bad-\xff.mov")]
    for path in paths:
        open(path, "wb").close()
    uris = ["file://" + urllib.parse.quote(path) for path in paths]
    source = subprocess.Popen([drag_source, "1000", "100", *uris], stdout=subprocess.PIPE, text=True)
    # The source's lines arrive on a thread, so that a drag that never begins
    # ends in a failed wait instead of a read that blocks for ever.
    said = queue.Queue()
    threading.Thread(target=lambda: [said.put(l.strip()) for l in source.stdout] + [said.put(None)],
                     daemon=True).start()

    def read_until(line, limit=CAP_SECONDS):
        started = time.monotonic()
        while (left := limit - (time.monotonic() - started)) > 0:
            try:
                got = said.get(timeout=left)
            except queue.Empty:
                break
            if got is None:
                return False
            if got == line:
                return True
        return False

    def kinds():
        events = driver.call("POST", f"/session/{driver.session}/execute/sync",
                             {"script": "return window.__events;", "args": []})
        return [e["kind"] for e in events if e["kind"] != "drag_over"], events

    def start_drag():
        # A loaded X server can lose the press that starts a drag: let go and
        # press again, a few times, before calling the drag failed.
        for _ in range(5):
            xdotool("mousemove", 1100, 200)
            xdotool("mousedown", 1)
            for step in range(1, 6):
                xdotool("mousemove", 1100 - 4 * step, 200 + 4 * step)
            if read_until("begin", limit=20):
                return True
            xdotool("mouseup", 1)
        print("FAILED a drag from the source never began")
        return False

    def into_window():
        for x, y in ((700, 300), (400, 300), (405, 305)):
            xdotool("mousemove", x, y)

    try:
        if not read_until("ready"):
            return failures + 1
        # A drag that enters the window and leaves it again.
        if not start_drag():
            return failures + 1
        into_window()
        failures += not wait_for(lambda: kinds()[0] == ["drag_enter"], "drag enter")
        xdotool("mousemove", 1100, 200)
        xdotool("mousemove", 1105, 205)
        failures += not wait_for(lambda: kinds()[0] == ["drag_enter", "drag_leave"], "drag leave")
        xdotool("mouseup", 1)
        read_until("end")
        # A drag that drops three files.
        if not start_drag():
            return failures + 1
        into_window()
        failures += not wait_for(lambda: kinds()[0][2:] == ["drag_enter"], "second drag enter")
        xdotool("mouseup", 1)
        want = ["drag_enter", "drag_leave", "drag_enter", "drop"]
        failures += not wait_for(lambda: kinds()[0] == want, "drop")
        drops = [e for e in kinds()[1] if e["kind"] == "drop"]
        expected_paths = [paths[0].decode(), paths[1].decode(), {"bytes": list(paths[2])}]
        if not drops or drops[0]["paths"] != expected_paths:
            failures += 1
            print(f"FAILED drop paths: got {drops}, want {expected_paths}")
        url_after = driver.call("GET", f"/session/{driver.session}/url")
        if url_after != url_before:
            failures += 1
            print(f"FAILED the drop navigated: {url_before} -> {url_after}")
    finally:
        source.terminate()
        source.wait()
    return failures + menu_click(driver)


def menu_click(driver):
    """A real click opens the File menu and clicks New Project."""
    def invoke(name, args):
        return driver.run(INVOKE_SCRIPT, [name, args])

    model = {"submenus": [{"kind": "submenu", "id": "file-submenu", "label": "File", "items": [
        {"kind": "command", "id": "new-project", "label": "New Project"}]}]}
    invoke("menu_set", {"model": model})
    invoke("menu_clicks", {})

    def centre(name):
        got = invoke("widget_geometry", {"name": name})
        if "resolve" not in got:
            return None
        g = got["resolve"]
        return g["x"] + g["width"] // 2, g["y"] + g["height"] // 2

    failures = 0
    found = []
    failures += not wait_for(lambda: found.append(centre("file-submenu")) or found[-1], "the File menu")
    if not found[-1]:
        return failures
    xdotool("mousemove", *found[-1])
    xdotool("click", 1)
    failures += not wait_for(lambda: found.append(centre("new-project")) or found[-1], "New Project")
    if not found[-1]:
        return failures
    xdotool("mousemove", *found[-1])
    xdotool("click", 1)
    clicks = []
    failures += not wait_for(lambda: clicks.extend(invoke("menu_clicks", {})["resolve"]) or clicks,
                             "the click")
    if clicks != [{"id": "new-project", "main": True}]:
        failures += 1
        print(f"FAILED menu click: got {clicks}")
    return failures


def expected_of(case, assets):
    if "fetch" in case:
        want = {"status": case["status"]}
        if "content_type" in case:
            want["content_type"] = case["content_type"]
        if "body_file" in case:
            with open(os.path.join(assets, case["body_file"]), "rb") as f:
                want["hex"] = f.read().hex()
        return want
    if "window_after" in case and case["window_after"] == "closed":
        return {}
    if "resolve_bytes" in case:
        want = {"resolve": {"bytes": {"size": case["resolve_bytes"], "exact": True}}}
    elif "resolve" in case:
        want = {"resolve": case["resolve"]}
    else:
        want = {"reject": case["reject"]}
    if "messages" in case:
        want["messages"] = {"count": case["messages"], "exact": True}
    if "event_payloads" in case:
        want["events"] = case["event_payloads"]
    return want


def main():
    probe, cases_path, assets, drag_source = sys.argv[1:5]
    with open(cases_path) as f:
        cases = json.load(f)
    args = ["--automation"]
    if os.environ.get("VC_HOST_NO_SANDBOX") == "1":
        args.append("--no-sandbox")
    driver_process, driver = start_driver()
    failures = 0
    pointer_failures = 1
    try:
        driver.start(probe, args)
        url = "vc://app/index.html"
        driver.call("POST", f"/session/{driver.session}/timeouts", {"script": CAP_SECONDS * 1000})
        driver.open(url)
        window = driver.call("GET", f"/session/{driver.session}/window")
        for case in cases:
            after = case.get("window_after")
            spare = driver.spare() if after == "closed" else None
            if "before_navigation" in case:
                driver.run(CASE_SCRIPT, [case["before_navigation"]])
                driver.open(url)
            try:
                got = driver.run(CASE_SCRIPT, [case])
            except urllib.error.HTTPError as error:
                # A window closing under the script may end it.
                got = {} if case.get("window_after") == "closed" else {"error": str(error)}
            want = expected_of(case, assets)
            if "fetch" in case:
                got = {key: got.get(key) for key in want}
            if after == "open" and window not in driver.handles():
                got = {"window": "gone"}
            if after == "closed":
                if not driver.switch_after_close(window, spare, url):
                    got = {"window": "still open"}
                window = spare
            if got != want:
                failures += 1
                print(f"FAILED {case['name']}: got {json.dumps(got)[:400]}, "
                      f"want {json.dumps(want)[:400]}")
        failures += bytes_checks(driver, url)
        pointer_failures = pointer_work(driver, drag_source)
        driver.call("DELETE", f"/session/{driver.session}")
    finally:
        driver_process.terminate()
        driver_process.wait()
    print(f"{len(cases) - failures} of {len(cases)} cases passed, "
          f"{pointer_failures} pointer checks failed")
    return 1 if failures or pointer_failures else 0


if __name__ == "__main__":
    sys.exit(main())
