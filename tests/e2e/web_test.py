"""Callers from a web browser: the WebSocket server of docs/web.md, started
with its command as written there (the paths and port put in), serving the
page of web/ and starting one door per connection; Debian's chromium,
headless, driven through its DevTools protocol, is the caller. He opens the
page, reads the greeting and the menu from the terminal's buffer, hires a
spy on one of his planets with his keys (Backspace included), moves him
(the map's box characters in the buffer), and quits; ZEVUR.DAT holds the
spy. A second call's tab is closed at the menu: that door ends on its own,
the game info written back and the node free, in the time printed. A
screenshot of the page at the menu is kept beside the test's output
(web_menu.png). Without chromium, websocketd or python3-websocket the test
says so and is skipped (exit 77).
"""

import base64
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import Failure, World, check, eventually, free_port, planet_code, readme_block
from calllog import log_entries
from visit_test import choose_destination

MENU = "Your Command, Sire? (?-Help):"
SKIPPED = 77

try:
    import websocket
except ImportError:
    websocket = None

SCREEN_JS = """(() => {
  if (!window.zevurTerminal) return '';
  const t = window.zevurTerminal, b = t.buffer.active, rows = [];
  for (let i = 0; i < t.rows; i++) {
    const line = b.getLine(b.viewportY + i);
    rows.push(line ? line.translateToString(true) : '');
  }
  return rows.join('\\n');
})()"""


class Browser:
    """Headless chromium with its own profile, reached through the DevTools
    protocol's browser socket."""

    def __init__(self, root):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=root)
        argv = ["chromium", "--headless=new", "--disable-gpu", "--no-first-run",
                "--no-default-browser-check", "--user-data-dir=" + self.profile,
                "--remote-debugging-port=0", "--window-size=900,620",
                # the TLS run's certificate is the test's own, signed by nobody
                "--ignore-certificate-errors", "about:blank"]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")  # chromium's sandbox refuses root
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")

        def announced():
            try:
                with open(port_file) as f:
                    return len(f.read().split("\n")) >= 2
            except OSError:
                return False

        eventually(lambda: announced() or self.proc.poll() is not None, "chromium did not start",
                   timeout=60)
        check(self.proc.poll() is None, "chromium ended at once")
        with open(port_file) as f:
            port, path = f.read().split("\n")[:2]
        self.ws = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path), timeout=60)
        self.ids = itertools.count(1)

    def send(self, method, params=None, session=None):
        number = next(self.ids)
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == number:
                check("error" not in reply, "DevTools: %s failed" % method, reply)
                return reply.get("result", {})

    def stop(self):
        try:
            self.ws.close()
        except OSError:
            pass
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            try:
                self.proc.wait(timeout=harness.WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()


class Tab:
    """One page of the browser, the caller's terminal in it."""

    def __init__(self, browser, url):
        self.browser = browser
        self.target = browser.send("Target.createTarget", {"url": url})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": self.target, "flatten": True})["sessionId"]

    def evaluate(self, expression):
        result = self.browser.send("Runtime.evaluate",
                                   {"expression": expression, "returnByValue": True}, self.session)
        return result["result"].get("value")

    def screen(self):
        return self.evaluate(SCREEN_JS) or ""

    def status(self):
        return self.evaluate("document.getElementById('status').textContent") or ""

    def wait(self, text, timeout=harness.WAIT):
        try:
            eventually(lambda: text in self.screen(), "", timeout=timeout, interval=0.05)
        except Failure:
            raise Failure("the page never showed %r:\n%s" % (text, self.screen()))

    def key(self, key, text=None, code=None):
        """One key pressed and let go, as the keyboard sends it."""
        down = {"type": "keyDown", "key": key}
        if text is not None:
            down.update(text=text, unmodifiedText=text)
        if code is not None:
            down.update(windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)
        self.browser.send("Input.dispatchKeyEvent", down, self.session)
        self.browser.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key}, self.session)

    def type(self, text):
        for ch in text:
            if ch == "\r":
                self.key("Enter", "\r", 13)
            else:
                self.key(ch, ch)

    def backspace(self):
        self.key("Backspace", None, 8)

    def screenshot(self, path):
        data = self.browser.send("Page.captureScreenshot", {"format": "png"}, self.session)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.target})


class WebServer:
    """The documented websocketd command on a loopback port, for `world`."""

    def __init__(self, args, world, tls=None):
        self.port = free_port()
        first = "websocketd --port=8443 " if tls else "websocketd --port=8023 --binary \\"
        block = readme_block(args.doc, next(line.strip() for line in open(args.doc)
                                            if line.strip().startswith(first)))
        command = " ".join(line.rstrip("\\").strip() for line in block)
        if tls:
            command = (command.replace("/etc/ssl/zevur/cert.pem", tls[0])
                       .replace("/etc/ssl/zevur/key.pem", tls[1]))
        command = (command.replace("--port=8023", "--port=%d --address=127.0.0.1" % self.port)
                   .replace("--port=8443", "--port=%d --address=127.0.0.1" % self.port)
                   .replace("/usr/share/zevur/web", args.web)
                   .replace("/var/lib/zevur", world.dir)
                   .replace("ZEVUR_NODES=1-4", "ZEVUR_NODES=1-2")
                   .replace("/usr/bin/zevur", os.path.abspath(args.zevur)))
        self.server = harness.LoggedServer(command.split(), os.path.join(world.root, "websocketd.log"),
                                           cwd=world.root)
        eventually(lambda: harness.listening(self.port, world.root) or not self.server.running(),
                   "websocketd did not start")
        check(self.server.running(), "websocketd ended at once", self.server.output())
        self.url = "%s://127.0.0.1:%d/" % ("https" if tls else "http", self.port)

    def stop(self):
        """Stops the server as its unit would (SIGTERM to it alone)."""
        self.server.stop()


def door_pids(world):
    return [pid for pid, cmdline in harness.processes_in(world.dir) if "zevur" in cmdline]


def play(args):
    missing = [name for name, there in (("chromium", shutil.which("chromium")),
                                        ("websocketd", shutil.which("websocketd")),
                                        ("python3-websocket", websocket)) if not there]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIPPED)
    world = World(args, port=1, money=1200, seed=7)
    world.add_node(2, 2)
    server = WebServer(args, world)
    browser = Browser(world.root)
    try:
        started = time.monotonic()
        tab = Tab(browser, server.url)
        tab.wait("... and you find yourself walking into the local Vuv Oduvo.")
        tab.wait(MENU)
        to_menu = time.monotonic() - started
        tab.screenshot(os.path.join(os.getcwd(), "web_menu.png"))
        tab.evaluate("window.zevurTerminal.focus()")

        # Hire on his first planet; the codename typed with one Backspace.
        start = world.own_planets()[0]
        tab.type("h")
        tab.wait("Where would you like him to start out: ")
        tab.type(planet_code(start).lower())
        tab.wait("random Codename): ")
        tab.type("dark foxx")
        tab.wait("random Codename): Dark Foxx")
        tab.backspace()
        tab.type("\r")
        tab.wait("Dark Fox reporting for duty...")
        tab.wait(MENU)

        # Move: the map window comes in box characters.
        dest = choose_destination(world, start)
        tab.type("m")
        tab.wait("Send him Where? ")
        shown = tab.screen()
        check("\u250c" + "\u2500" * 40 + "\u2510" in shown and "\u2514" + "\u2500" * 40 + "\u2518" in shown,
              "no map box in the terminal's buffer", shown)
        tab.type(planet_code(dest))
        tab.wait('"Dark Fox" will arrive at ' + world.location_name(dest))
        tab.type("q")
        eventually(lambda: "Connection closed" in tab.status(), "the page did not say the call ended",
                   timeout=harness.WAIT)
        eventually(lambda: not door_pids(world), "the door did not end after Q")
        mine = [s for s in world.spies() if s["owner"] == world.player]
        check(len(mine) == 1 and mine[0]["codename"] == "Dark Fox" and mine[0]["location"] == start
              and mine[0]["destination"] == dest, "ZEVUR.DAT does not hold the spy", world.spies())

        # A second call: its tab is closed at the menu; the door ends on its
        # own with the game info written back, and its node is free again.
        info = world.path("KR-INFO.1")
        before = os.stat(info).st_mtime_ns
        second = Tab(browser, server.url)
        second.wait(MENU)
        check(len(door_pids(world)) == 1, "not one door for the second call", door_pids(world))
        closed = time.monotonic()
        second.close()
        eventually(lambda: not door_pids(world), "the door went on after its tab was closed")
        ended = time.monotonic() - closed
        check(os.stat(info).st_mtime_ns > before, "the closed tab's game info was not written back")
        starts = [event for _, _, event in log_entries(world) if event.startswith("call start: COM1:")]
        check(len(starts) == 2 and all(", from 127.0.0.1:" in e for e in starts),
              "the call log does not name the caller's address", starts)

        # A third call at the menu when the server stops: its door ends too,
        # the game info written back.
        before = os.stat(info).st_mtime_ns
        third = Tab(browser, server.url)
        third.wait(MENU)
        stopped = time.monotonic()
        server.stop()
        eventually(lambda: not door_pids(world), "the door went on after the server stopped")
        stop_ended = time.monotonic() - stopped
        check(os.stat(info).st_mtime_ns > before, "the game info was not written back after the stop")
        eventually(lambda: "Connection closed" in third.status(), "the page did not say the call ended")

        # The same page from https: it connects with wss: to the server that
        # holds the certificate, as the docs' TLS command starts it.
        cert, key = os.path.join(world.root, "cert.pem"), os.path.join(world.root, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        secure = WebServer(args, world, (cert, key))
        try:
            tab = Tab(browser, secure.url)
            tab.wait(MENU)
            check(tab.evaluate("location.protocol") == "https:", "the page was not loaded over https")
            tab.evaluate("window.zevurTerminal.focus()")
            tab.type("q")
            eventually(lambda: not door_pids(world), "the door over wss: did not end after Q")
        finally:
            secure.stop()
        print("web: page opened to the menu in %.2f s; a closed tab's door ended %.0f ms after "
              "the close, the server's stop ended its door in %.0f ms; the page plays over https too"
              % (to_menu, ended * 1000, stop_ended * 1000))
    finally:
        browser.stop()
        server.stop()
        harness.check_no_leftovers(world)
        world.cleanup()


def main():
    parser = harness.argument_parser()
    parser.add_argument("--doc", required=True)
    parser.add_argument("--web", required=True)
    args = parser.parse_args()
    harness.run_case(play, args)


if __name__ == "__main__":
    main()
