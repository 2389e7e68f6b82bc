#!/usr/bin/env python3
"""webdriver_test.py PROBE CASES ASSETS: runs the host's table of cases in the
probe program through WebKitWebDriver (run it under xvfb-run). Each case
invokes a command, collects events or channel messages, or fetches an asset
from the page; the fake host's test runs the same table. A case may first run
another invoke and navigate away, and may close the window, after which a new
one is opened. Prints one line per failed case and exits 1 when any failed.

The program keeps its web-process sandbox on. Under CI's container, root with
no user namespaces for bubblewrap, VC_HOST_NO_SANDBOX=1 passes --no-sandbox."""

import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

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
  const received = [];
  let arrived = Promise.resolve();
  if (c.channel) {
    const channel = new window.__vc.Channel();
    arrived = new Promise((resolve) => {
      channel.onmessage = (buffer) => {
        received.push(buffer);
        if (received.length === c.messages) resolve();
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
    outcome.messages = {count: received.length, exact: received.every(exact)};
  }
  if (c.events) {
    const started = Date.now();
    while (events.length < c.event_payloads.length && Date.now() - started < 5000) {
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


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as response:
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
    probe, cases_path, assets = sys.argv[1:4]
    with open(cases_path) as f:
        cases = json.load(f)
    args = ["--automation"]
    if os.environ.get("VC_HOST_NO_SANDBOX") == "1":
        args.append("--no-sandbox")
    port = free_port()
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = 0
    try:
        driver = Driver(port)
        for _ in range(100):
            try:
                driver.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.05)
        driver.start(probe, args)
        url = "vc://app/index.html"
        driver.call("POST", f"/session/{driver.session}/timeouts", {"script": 120000})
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
        driver.call("DELETE", f"/session/{driver.session}")
    finally:
        driver_process.terminate()
        driver_process.wait()
    print(f"{len(cases) - failures} of {len(cases)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
