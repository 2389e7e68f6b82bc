#!/usr/bin/env python3
"""webdriver_test.py PROBE CASES ASSETS: runs the host's table of cases in the
probe program through WebKitWebDriver (run it under xvfb-run). Each case
invokes a command, collects events, or fetches an asset from the page; the
fake host's test runs the same table. Prints one line per failed case and
exits 1 when any failed.

The program keeps its web-process sandbox on. Under CI's container, root with
no user namespaces for bubblewrap, VC_HOST_NO_SANDBOX=1 passes --no-sandbox."""

import json
import os
import socket
import subprocess
import sys
import time
import urllib.request

# Runs one case in the page and calls back with what happened.
CASE_SCRIPT = """
const [c, done] = arguments;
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
  let outcome;
  try {
    outcome = {resolve: await window.__vc.invoke(c.invoke, c.args)};
  } catch (error) {
    outcome = {reject: error};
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


def expected_of(case, assets):
    if "fetch" in case:
        want = {"status": case["status"]}
        if "content_type" in case:
            want["content_type"] = case["content_type"]
        if "body_file" in case:
            with open(os.path.join(assets, case["body_file"]), "rb") as f:
                want["hex"] = f.read().hex()
        return want
    want = {"resolve": case["resolve"]} if "resolve" in case else {"reject": case["reject"]}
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
        driver.call("POST", f"/session/{driver.session}/url", {"url": "vc://app/index.html"})
        for case in cases:
            got = driver.run(CASE_SCRIPT, [case])
            want = expected_of(case, assets)
            if "fetch" in case:
                got = {key: got.get(key) for key in want}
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
