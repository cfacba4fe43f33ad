#!/usr/bin/env python3
"""Logs in to a Zabbix frontend with headless Chromium, opens a dashboard,
waits until its widgets have loaded, and prints what the page shows as
JSON: {"widgets": [{"title", "text", "errors"}], "page_errors": [...]}.
Saves a screenshot of the whole dashboard.

  dashboard_browser.py CHROMIUM BASE_URL DASHBOARD_ID SCREENSHOT.png WORK_DIR

Chromium is driven through its DevTools protocol over
--remote-debugging-pipe (messages separated by NUL bytes on fds 3 and 4),
with its own fresh profile under WORK_DIR. Only loopback URLs are opened;
every wait is bounded. Exit 0 with the JSON, 1 with a message on stderr.
"""
import base64
import fcntl
import json
import os
import select
import subprocess
import sys
import time

USER, PASSWORD = "Admin", "zabbix"


class Browser:
    def __init__(self, chromium, work_dir):
        # Our end writes commands into fd 3 of Chromium and reads fd 4.
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        flags = [
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-dev-shm-usage", "--hide-scrollbars", "--remote-debugging-pipe",
            "--user-data-dir=" + os.path.join(work_dir, "chromium-profile"), "--window-size=1600,2000",
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root

        # Above 9 first, so that placing them on 3 and 4 overwrites neither.
        low_r, low_w = to_child_r, from_child_w
        to_child_r = fcntl.fcntl(low_r, fcntl.F_DUPFD, 10)
        from_child_w = fcntl.fcntl(low_w, fcntl.F_DUPFD, 10)
        os.close(low_r)
        os.close(low_w)

        def child_fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.log = open(os.path.join(work_dir, "chromium.log"), "wb")
        self.process = subprocess.Popen([chromium] + flags + ["about:blank"], preexec_fn=child_fds,
                                        pass_fds=(3, 4), stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def send(self, method, params=None, timeout=30, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self.read_message(deadline, method)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def read_message(self, deadline, waiting_for):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("Chromium did not answer %s in time" % waiting_for)
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 1 << 20)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe (see chromium.log) during " + waiting_for)
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def attach_to_page(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pages = [t for t in self.send("Target.getTargets", session=False)["targetInfos"] if t["type"] == "page"]
            if pages:
                self.session = self.send("Target.attachToTarget", {"targetId": pages[0]["targetId"], "flatten": True},
                                         session=False)["sessionId"]
                return
            time.sleep(0.2)
        raise RuntimeError("Chromium opened no page")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed in the page: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.25)
        raise RuntimeError("timed out after %ds waiting for %s; the page says: %s"
                           % (timeout, what, (self.evaluate("document.body ? document.body.innerText : ''") or "")[:400]))

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete' && location.href !== 'about:blank'", "loading " + url, 60)

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# Every widget of the dashboard, 6.0 and 7.0 markup: its title, its text,
# and the error boxes inside it.
READ_WIDGETS = r"""
(() => {
  const widgets = [...document.querySelectorAll('.dashboard-grid-widget')].map(w => ({
    title: (w.querySelector('h4') || {}).textContent || '',
    text: w.innerText,
    loading: w.querySelector('.is-loading') !== null,
    errors: [...w.querySelectorAll('.msg-bad, .msg-warning')].map(e => e.innerText.trim())
  }));
  const page_errors = [...document.querySelectorAll('.msg-bad, .msg-global-footer')]
    .filter(e => !e.closest('.dashboard-grid-widget')).map(e => e.innerText.trim());
  return JSON.stringify({widgets, page_errors});
})()
"""


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    chromium, base_url, dashboard_id, screenshot, work_dir = sys.argv[1:]
    browser = Browser(chromium, work_dir)
    try:
        browser.attach_to_page()
        browser.send("Page.enable")
        browser.send("Runtime.enable")
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1600, "height": 2000, "deviceScaleFactor": 1, "mobile": False})

        # The login form, as a person fills it in.
        browser.navigate(base_url + "/index.php")
        browser.wait_for("document.getElementById('enter') !== null", "the login form", 30)
        browser.evaluate("document.getElementById('name').value = %s;"
                         "document.getElementById('password').value = %s;"
                         "document.getElementById('enter').click(); true" % (json.dumps(USER), json.dumps(PASSWORD)))
        browser.wait_for("document.readyState === 'complete' && document.getElementById('enter') === null",
                         "the login to finish", 60)

        browser.navigate("%s/zabbix.php?action=dashboard.view&dashboardid=%s" % (base_url, dashboard_id))
        browser.wait_for("document.querySelectorAll('.dashboard-grid-widget').length > 0", "the dashboard's widgets", 60)
        # Loaded: no widget is loading, and so for two looks in a row (graphs
        # load after the first pass).
        deadline, quiet = time.monotonic() + 90, 0
        while quiet < 2:
            state = json.loads(browser.evaluate(READ_WIDGETS))
            quiet = quiet + 1 if not any(w["loading"] for w in state["widgets"]) else 0
            if time.monotonic() > deadline:
                raise RuntimeError("widgets still loading after 90s: %s"
                                   % [w["title"] for w in state["widgets"] if w["loading"]])
            time.sleep(1)

        # The time selector of a new user starts unfolded: folded, the whole
        # dashboard fits the picture.
        browser.evaluate("(() => { const panel = document.querySelector('.time-selection-container');"
                         " const tab = document.querySelector('a.btn-time');"
                         " if (panel && tab && panel.offsetParent !== null) tab.click(); return true; })()")
        time.sleep(1)
        shot = browser.send("Page.captureScreenshot", {"format": "png"}, timeout=60)
        with open(screenshot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        state = json.loads(browser.evaluate(READ_WIDGETS))
        print(json.dumps(state))
    except RuntimeError as e:
        print("dashboard_browser: %s" % e, file=sys.stderr)
        return 1
    finally:
        browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
