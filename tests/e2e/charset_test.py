"""Callers' character sets, end to end, with real terminals:

- utf8: a whole visit (help line, hire with the codename Zoë, report, the
  move window with its frame and coloured planet codes, sweep, quit) gives a
  UTF-8 caller byte for byte what a code page 437 caller who names his spy
  Zoe gets, each byte from 0x80 up turned into UTF-8 here in the test by
  Python's own cp437 codec, and the codename's e read as ë; the codename
  typed in UTF-8 is stored with the byte 0x89. The code page 437 caller's
  editor does not take that byte (the text sets are as they always were).
- a telnet caller in a UTF-8 tmux pane sees the frame and the hot-key boxes
  (capture-pane), and his Backspace key (DEL) erases in the codename editor.
- auto against pyte as a UTF-8 and as a code page 437 terminal, the Debian
  telnet client in a UTF-8 tmux pane and in a LANG=C pane of a tmux without
  -u, and a client that never answers: the choice each time, the time it
  took, and neither a trace of the question on the screen nor its answer
  among the keys.
"""

import codecs
import os
import re
import socket
import subprocess
import sys
import threading
import time

import pyte

import harness
from harness import (
    WAIT,
    Caller,
    CountingScreen,
    Failure,
    Node,
    World,
    check,
    check_no_leftovers,
    eventually,
    planet_code,
    shquote,
)

MENU_PROMPT = "Your Command, Sire? (?-Help): "
HOT_KEYS = "\u258cM\u2590ove  \u258cH\u2590ire  \u258cF\u2590ire  \u258cR\u2590eport  \u258cS\u2590ecurity Sweep  \u258cQ\u2590uit"
PROBE_WAIT = 1.5  # seconds the door waits for the terminal's answer


def cp437_to_utf8(data):
    """The UTF-8 form of code page 437 bytes, by Python's codec: bytes below
    0x80 stay as they are (controls and ANSI sequences included)."""
    out = bytearray()
    for b in data:
        out += bytes([b]) if b < 0x80 else bytes([b]).decode("cp437").encode("utf-8")
    return bytes(out)


class Terminal(Caller):
    """The telnet client on a pty whose output feeds pyte, decoded as
    `encoding`; with `answers`, pyte answers cursor position requests as a
    terminal emulator does."""

    def __init__(self, argv, cwd, encoding, answers):
        self.encoding = encoding
        self.answers = answers
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        super().__init__(argv, cwd)

    def _read(self):
        screen, fd = self.screen, self.fd
        if self.answers:
            screen.write_process_input = lambda text: os.write(fd, text.encode("ascii"))
        else:
            screen.write_process_input = lambda text: None
        plain = codecs.getincrementaldecoder(self.encoding)(errors="replace")
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.eof = True
                    self.lock.notify_all()
                    return
                self.raw += data
                self.stream.feed(self.decoder.decode(data))
                self.plain += re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", plain.decode(data))
                self.lock.notify_all()

    def type_bytes(self, data):
        for b in data:
            self.send(bytes([b]))


def telnet(world, port, encoding="cp437", answers=False):
    return Terminal(["telnet", "-c", "--", "127.0.0.1", str(port)], world.root, encoding, answers)


def new_node(world, charset):
    if charset is None:
        os.environ.pop("ZEVUR_CHARSET1", None)
    else:
        os.environ["ZEVUR_CHARSET1"] = charset
    node = Node(world, mode="socket")
    node.start()
    return node


def make_world(args):
    return World(args, port=1, money=1200, spies=3, seed=7, name="Rick Deckard", security=40)


# --------------------------------------------------------------------------
# utf8: the same visit, byte for byte.


def visit(world, caller, codename_keys, mark_map):
    caller.expect(MENU_PROMPT)
    caller.type("?")
    caller.expect("\u2590uit")
    caller.expect(MENU_PROMPT)
    own = world.own_planets()
    caller.type("h")
    caller.expect("Where would you like him to start out: ")
    caller.type(planet_code(own[0]).lower())
    caller.expect("random Codename): ")
    caller.type_bytes(codename_keys)
    caller.expect("reporting for duty...")
    caller.expect(MENU_PROMPT)
    caller.type("r")
    caller.expect("Planet Happiness")
    caller.expect(MENU_PROMPT)
    caller.type("m")
    caller.expect("Send him Where? ")
    mark_map(caller)
    caller.type("\r")
    caller.expect("Abort!")
    caller.expect(MENU_PROMPT)
    caller.type("s")
    caller.expect("Checking border records for spy activity...")
    caller.expect(MENU_PROMPT, timeout=30)
    caller.type("q")
    caller.expect("Don't forget to give your spy orders!")


def session(args, charset, encoding, codename_keys, mark_map=lambda caller: None):
    world = make_world(args)
    node = new_node(world, charset)
    caller = telnet(world, node.port, encoding)
    try:
        visit(world, caller, codename_keys, mark_map)
        check(node.wait_end() == 0, "the door did not end normally", node.stderr())
        caller.expect("Connection closed by foreign host.")
        with caller.lock:
            raw = bytes(caller.raw)
        return world, raw, caller
    finally:
        caller.kill()
        node.stop()
        check_no_leftovers(world)


def utf8_visit(args):
    cp437_world, cp437_bytes, _ = session(args, None, "cp437", b"zo\x89e\r")
    theirs = [s for s in cp437_world.spies() if s["owner"] == cp437_world.player]
    check(len(theirs) == 1 and theirs[0]["raw"][0:4] == b"\x03Zoe",
          "the code page 437 caller's codename is stored as %r" % (theirs[0]["raw"][:13] if theirs else None))
    frames = []

    def frame_rows(caller):
        rows = caller.lines()
        frames.append([r for r in rows if r.startswith("\u250c") or r.startswith("\u2514")])

    world, utf8_bytes, caller = session(args, "utf8", "utf-8", "zo\u00eb\r".encode("utf-8"), frame_rows)
    check(b"\xc4" in cp437_bytes and b"\xdd" in cp437_bytes, "the visit shows no frame or hot key")
    want = cp437_to_utf8(cp437_bytes).replace(b"Zoe", "Zo\u00eb".encode("utf-8"))
    if utf8_bytes != want:
        at = next((i for i, (a, b) in enumerate(zip(utf8_bytes, want)) if a != b), min(len(want), len(utf8_bytes)))
        raise Failure("the UTF-8 visit differs from the code page 437 one at byte %d:\n got  %r\n want %r"
                      % (at, utf8_bytes[max(0, at - 60):at + 60], want[max(0, at - 60):at + 60]))
    check(frames and frames[0] and re.match("\u250c\u2500{40}\u2510", frames[0][0]),
          "the UTF-8 caller's screen shows no map frame: %s" % frames)
    ours = [s for s in world.spies() if s["owner"] == world.player]
    check(len(ours) == 1 and ours[0]["raw"][0:4] == b"\x03Zo\x89",
          "the codename typed in UTF-8 is stored as %r" % (ours[0]["raw"][:13] if ours else None))
    print("utf8 visit: %d code page 437 bytes, %d UTF-8 bytes, identical after conversion"
          % (len(cp437_bytes), len(utf8_bytes)))


# --------------------------------------------------------------------------
# tmux panes running the telnet client.


class Pane:
    """A private tmux server with one 80 x 25 pane running `command`."""

    def __init__(self, world, command, utf8):
        self.socket = "zevur-i11-%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "TMUX")}
        env["LANG"] = "C.UTF-8" if utf8 else "C"
        env["TERM"] = "xterm"
        self.env = env
        flags = ["-u"] if utf8 else []
        self.run(flags + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "main",
                          "-c", world.root, " ".join(shquote(c) for c in command),
                          ";", "set-option", "-g", "status", "off",
                          ";", "set-option", "-g", "remain-on-exit", "on"])

    def run(self, args):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + args,
                                capture_output=True, env=self.env)
        check(result.returncode == 0, "tmux %s failed" % args, result.stderr)
        return result.stdout.decode("utf-8", errors="replace")

    def rows(self):
        return self.run(["capture-pane", "-p", "-t", "main"]).split("\n")

    def text(self):
        return "\n".join(r.rstrip() for r in self.rows())

    def wait(self, text, timeout=WAIT):
        text = text.rstrip()
        try:
            return eventually(lambda: text in self.text(), "", timeout=timeout, interval=0.05)
        except Failure:
            raise Failure("the pane never showed %r:\n%s" % (text, self.text()))

    def keys(self, *keys):
        self.run(["send-keys", "-t", "main"] + list(keys))

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, env=self.env)


def tmux_utf8_caller(args):
    world = make_world(args)
    node = new_node(world, "utf8")
    pane = Pane(world, ["telnet", "-c", "--", "127.0.0.1", str(node.port)], utf8=True)
    try:
        pane.wait(MENU_PROMPT)
        pane.keys("?")
        pane.wait(HOT_KEYS)
        pane.keys("h")
        pane.wait("Where would you like him to start out: ")
        pane.keys(planet_code(world.own_planets()[0]).lower())
        pane.wait("random Codename): ")
        # Backspace sends DEL: "zox", erase the x, then ë.
        pane.keys("z", "o", "x")
        pane.wait("random Codename): Zox")
        pane.keys("BSpace")
        eventually(lambda: "random Codename): Zo\n" in pane.text() + "\n" or
                   re.search(r"random Codename\): Zo\s*$", pane.text(), re.M), "DEL did not erase the x:\n" + pane.text())
        pane.keys("-l", "\u00eb")
        pane.keys("Enter")
        pane.wait("Zo\u00eb reporting for duty...")
        pane.keys("m")
        pane.wait("Send him Where?")
        rows = pane.rows()
        frame = [r for r in rows if re.match("\u250c\u2500{40}\u2510", r)]
        check(frame, "no frame in the pane:\n" + pane.text())
        pane.keys("Enter")
        pane.wait("Abort!")
        pane.keys("q")
        check(node.wait_end() == 0, "the door did not end normally", node.stderr())
        ours = [s for s in world.spies() if s["owner"] == world.player]
        check(ours and ours[0]["raw"][0:4] == b"\x03Zo\x89", "codename stored as %r" % (ours[0]["raw"][:13] if ours else None))
        print("tmux UTF-8 pane: frame %r, hot keys shown, DEL erased, Zo\u00eb stored as 5A 6F 89" % frame[0].rstrip())
    finally:
        pane.kill()
        node.stop()
        check_no_leftovers(world)


# --------------------------------------------------------------------------
# auto.


def probe_leaves_nothing(lines, prompt_row):
    """No trace of the question above the greeting: neither its character
    (one glyph, or two on a single-byte terminal) nor a shown request or
    answer."""
    for row in lines[:prompt_row]:
        for trace in ("\u00e9", "\u251c", "\u2310", "[6n", ";2R", ";3R"):
            check(trace not in row, "a trace of the question on the screen: %r" % row)


def reported_set(node):
    """The start-up report's line about the character set, from the
    console's last screen."""
    screen = node.screen_dump().decode("cp437")
    m = re.search(r"Charset    : (.*)", screen)
    check(m, "the start-up report names no character set", screen)
    return m.group(1).rstrip()


def shown_set(raw):
    """Which form the hot keys' half blocks reached the caller in."""
    if b"\xe2\x96\x8c" in raw and b"\xdd" not in raw:
        return "utf8"
    if b"\xdd" in raw and b"\xe2\x96\x8c" not in raw:
        return "cp437"
    return "?"


def plain_bytes(data):
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", data)


def check_greeting_alone(text_after_connect):
    """The greeting, then the prompt, and nothing a stray key would bring."""
    check(text_after_connect.count(MENU_PROMPT.rstrip()) == 1, "the prompt is not there once: a stray key was read",
          text_after_connect)
    for line in ("Report", "Move Spy", "Hire Spy", "Fire Spy", "Security Sweep", "Quit"):
        check(line not in text_after_connect, "%r ran: the answer was read as keys" % line, text_after_connect)


def auto_with_pyte(args, encoding, want):
    world = make_world(args)
    node = new_node(world, "auto")
    started = time.monotonic()
    caller = telnet(world, node.port, encoding, answers=True)
    try:
        caller.expect(MENU_PROMPT)
        took = time.monotonic() - started
        time.sleep(0.3)  # anything stray would show by now
        check_greeting_alone(caller.plain)
        row = caller.find_row("Your Command, Sire?")
        probe_leaves_nothing(caller.lines(), row)
        caller.type("?")
        caller.expect("\u2590uit")
        with caller.lock:
            raw = bytes(caller.raw)
        got = shown_set(raw)
        check(got == want, "pyte as a %s terminal got %s" % (encoding, got), caller.describe())
        check(HOT_KEYS in caller.text(), "the hot keys do not show on the %s terminal" % encoding, caller.describe())
        caller.type("q")
        check(node.wait_end() == 0, "the door did not end normally", node.stderr())
        report = reported_set(node)
        check(report.startswith(want + " (auto: the terminal answered column "), "the report says %r" % report)
        print("auto, pyte as %s terminal: %s, greeting after %.2f s; report: %s" % (encoding, got, took, report))
    finally:
        caller.kill()
        node.stop()
        check_no_leftovers(world)


def auto_in_tmux(args, utf8, want):
    world = make_world(args)
    node = new_node(world, "auto")
    started = time.monotonic()
    pane = Pane(world, ["telnet", "-c", "--", "127.0.0.1", str(node.port)], utf8=utf8)
    try:
        pane.wait(MENU_PROMPT)
        took = time.monotonic() - started
        time.sleep(0.3)
        text = pane.text()
        check_greeting_alone(text)
        rows = pane.rows()
        prompt_row = next(i for i, r in enumerate(rows) if "Your Command" in r)
        probe_leaves_nothing(rows, prompt_row)
        pane.keys("?")
        if want == "utf8":
            pane.wait(HOT_KEYS)
        pane.keys("q")
        check(node.wait_end() == 0, "the door did not end normally", node.stderr())
        report = reported_set(node)
        check(report.startswith(want + " (auto: the terminal answered column "), "the report says %r" % report)
        print("auto, telnet in a %s tmux pane: greeting after %.2f s; report: %s; pane shows %r"
              % ("UTF-8" if utf8 else "LANG=C (no -u)", took, report,
                 next((r.rstrip() for r in pane.rows() if "ove" in r and "uit" in r), "")))
        return took
    finally:
        pane.kill()
        node.stop()
        check_no_leftovers(world)


def auto_no_answer(args):
    """A client that never answers (nor negotiates): code page 437 after the
    wait; the greeting comes after it, and the bytes before the greeting are
    exactly the question and its erase."""
    world = make_world(args)
    node = new_node(world, "auto")
    sock = socket.create_connection(("127.0.0.1", node.port))
    started = time.monotonic()
    got = b""
    try:
        sock.settimeout(WAIT)
        while MENU_PROMPT.encode() not in plain_bytes(got):
            data = sock.recv(65536)
            check(data, "the door closed the line", got)
            got += data
            if b"\x1b[6n" in got and not hasattr(auto_no_answer, "asked"):
                auto_no_answer.asked = time.monotonic() - started
        took = time.monotonic() - started
        data = got.replace(b"\xff\xfb\x01", b"").replace(b"\xff\xfb\x03", b"").replace(b"\xff\xfd\x03", b"")
        check(data.startswith(b"\r\xc3\xa9\x1b[6n\r\x1b[K"), "the door did not ask first: %r" % data[:40])
        check(PROBE_WAIT - 0.1 <= took <= PROBE_WAIT + 2.0, "the greeting came after %.2f s" % took)
        sock.sendall(b"?")
        while b"uit" not in plain_bytes(got):
            data = sock.recv(65536)
            check(data, "the door closed the line", got)
            got += data
        check(shown_set(got) == "cp437", "no code page 437 hot keys for the silent client", got[-300:])
        sock.sendall(b"q")
        check(node.wait_end() == 0, "the door did not end normally", node.stderr())
        report = reported_set(node)
        check(report == "cp437 (auto: no answer in 1.5 s)", "the report says %r" % report)
        print("auto, a client that never answers: cp437, greeting after %.2f s; report: %s" % (took, report))
    finally:
        sock.close()
        node.stop()
        check_no_leftovers(world)


SCENARIOS = {
    "utf8-visit": utf8_visit,
    "tmux-utf8": tmux_utf8_caller,
    "auto-pyte-utf8": lambda args: auto_with_pyte(args, "utf-8", "utf8"),
    "auto-pyte-cp437": lambda args: auto_with_pyte(args, "cp437", "cp437"),
    "auto-tmux-utf8": lambda args: auto_in_tmux(args, True, "utf8"),
    "auto-tmux-c": lambda args: auto_in_tmux(args, False, "utf8"),
    "auto-silent": auto_no_answer,
}


def main():
    parser = harness.argument_parser()
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    for name in args.scenario or sorted(SCENARIOS):
        started = time.monotonic()
        try:
            SCENARIOS[name](args)
        except Failure as failure:
            print("FAILED (%s): %s" % (name, failure), file=sys.stderr)
            sys.exit(1)
        print("%s passed in %.1f s" % (name, time.monotonic() - started))


if __name__ == "__main__":
    main()
