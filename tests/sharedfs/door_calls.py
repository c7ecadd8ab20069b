#!/usr/bin/env python3
"""Whole calls of the built door on nodes of one host, for the multi-host
test (tests/sharedfs/gluster_nodes_test.sh), and the check of what all the
hosts' calls left behind.

  door_calls.py world ZEVUR_WORLD DIR NODES
      a world for NODES nodes in DIR: node n plays player n - 1, every
      player rich enough to hire for ever; COM1.
  door_calls.py calls ZEVUR DIR FIRST COUNT SECONDS JOURNALS STOPFILE
      COUNT nodes from FIRST, each a caller who calls again and again for
      SECONDS: the door on a socket pair (ZEVUR_COM1=fd:3), one command a
      call in turn (hire, report, move, sweep, report, fire), then quit.
      Every call must end with exit 0 and show what the command shows.
      JOURNALS/node-N.txt gets one line a call and the spy as the caller
      left him; the first fault ends the node and creates STOPFILE, which
      ends the others before their next call.
  door_calls.py call ZEVUR DIR NODE
      one call on NODE that hires a spy (whatever LD_PRELOAD the caller
      gives is preloaded into the door too); prints "exit N" or the fault.
  door_calls.py owners DIR
      the owners of the spy records in ZEVUR.DAT, one line.
  door_calls.py check DIR JOURNAL...
      every caller who ended well has his spy in ZEVUR.DAT exactly once as
      he left him (or none), no record belongs to anyone else, and
      MSGSTACK.KR holds whole entries only, each a sighting the entry passes
      post (for a player of the game). Prints the figures.

The world's clock never moves, so a spy sent away never arrives: no spy
ever stands on another player's planet and no sweep catches one, so every
record is the caller's own to predict. The sightings are drawn at random
by the entry passes; they are counted, not predicted.

Exit 0 when done (or checked) without fault, 1 on a fault, 64 on bad
arguments.
"""

import os
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

MENU = b"Your Command, Sire? ("
SPY_RECORD = 21
MESSAGE = 7
SIGHTED = 101
NOBODY = 255
CALL_LIMIT = 120.0  # seconds a call may take (a lock wait of 20 s included)
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
CYCLE = ["hire", "report", "move", "sweep", "report", "fire"]


def planet_code(n):
    return "ABCDEFGHIJ"[n // 10] + str(n % 10)


class Fault(Exception):
    pass


class Call:
    """One call of the door on node `node`, its caller on a socket pair."""

    def __init__(self, zevur, directory, node):
        self.sock, theirs = socket.socketpair()
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZEVUR_")}
        env.update(ZEVUR_COM1="fd:%d" % theirs.fileno(), ZEVUR_CONSOLE="none",
                   ZEVUR_SHARED_FS="several-hosts")
        if os.path.exists(FAKETIME):
            # The sweep's pauses pass a hundred times as fast; the lock wait
            # keeps its bound in real time.
            preload = " ".join(p for p in (os.environ.get("LD_PRELOAD", ""), FAKETIME) if p)
            env.update(LD_PRELOAD=preload, FAKETIME="+0 x100", DONT_FAKE_MONOTONIC="1")
        self.err = open(os.path.join(directory, "stderr-%d.txt" % node), "wb")
        self.proc = subprocess.Popen(
            [zevur, "/N%d" % node], cwd=directory, env=env, stdin=subprocess.DEVNULL,
            stdout=self.err, stderr=self.err, pass_fds=(theirs.fileno(),))
        theirs.close()
        self.got = b""
        self.mark = 0
        self.deadline = time.monotonic() + CALL_LIMIT

    def text(self):
        return ANSI.sub(b"", self.got).decode("cp437", "replace")

    def until(self, want):
        """Reads until `want` (bytes, colour codes allowed between its
        characters) has come since the mark; the text since, without them."""
        pattern = re.compile(b"(?:\x1b\\[[0-9;?]*[A-Za-z])*".join(
            re.escape(bytes([c])) for c in want))
        while True:
            found = pattern.search(self.got, self.mark)
            if found:
                break
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise Fault("no %r within %d s: %r" % (want, CALL_LIMIT, self.text()[-300:]))
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            data = self.sock.recv(65536)
            if not data:
                raise Fault("the call ended before %r: %r" % (want, self.text()[-300:]))
            self.got += data
        shown = ANSI.sub(b"", self.got[self.mark:found.end()]).decode("cp437", "replace")
        self.mark = found.end()
        return shown

    def send(self, keys):
        self.sock.sendall(keys.encode("ascii"))

    def end(self):
        """Reads to the end of the call; the door's exit code."""
        while True:
            left = self.deadline - time.monotonic()
            if left <= 0:
                self.proc.kill()
                raise Fault("the call did not end: %r" % self.text()[-300:])
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.got += data
        try:
            return self.proc.wait(timeout=max(1.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Fault("the door did not exit after the call")

    def close(self):
        self.sock.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.err.close()


class Caller:
    """The caller of one node: his spy as he left it, and his next command."""

    def __init__(self, zevur, directory, node):
        self.zevur, self.dir, self.node = zevur, directory, node
        self.player = node - 1
        info = read_lines(os.path.join(directory, "KR-INFO.%d" % node))
        self.sectors = info[31:41]
        self.spy = None  # (location, destination) or None
        self.step = 0

    def code_of(self, name):
        sector, digit = name.rsplit(" ", 1)
        return "ABCDEFGHIJ"[self.sectors.index(sector)] + digit

    def command(self):
        if self.spy is None:
            return "hire"
        return CYCLE[self.step % len(CYCLE)]

    def one_call(self):
        """One call with one command; what it was."""
        command = self.command()
        call = Call(self.zevur, self.dir, self.node)
        try:
            call.until(MENU)
            getattr(self, "do_" + command)(call)
            call.send("q")
            code = call.end()
        except Fault as fault:
            try:
                code = call.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise fault
            tail = read_tail(os.path.join(self.dir, "stderr-%d.txt" % self.node))
            raise Fault("%s: %s; the door ended with exit code %d: %s" % (command, fault, code, tail))
        finally:
            call.close()
        if code != 0:
            tail = read_tail(os.path.join(self.dir, "stderr-%d.txt" % self.node))
            raise Fault("%s: the door ended with exit code %d: %s" % (command, code, tail))
        self.step += 1
        return command

    def do_hire(self, call):
        call.send("h")
        listing = call.until(b"Where would you like him to start out: ")
        names = re.findall(r"(\S+ \d)\s*", listing.split("Hire Spy", 1)[-1].split("Where would")[0])
        if not names:
            raise Fault("hire: no planet to start on: %r" % listing)
        start = self.code_of(names[0])
        call.send(start.lower())
        call.until(b"Codename (Press ")
        call.until(b"for a\r\nrandom Codename): ")
        call.send("\r")
        call.until(b"reporting for duty...")
        call.until(MENU)
        n = int("ABCDEFGHIJ".index(start[0]) * 10 + int(start[1]))
        self.spy = (n, n)
        self.step = 0

    def do_report(self, call):
        call.send("r")
        shown = call.until(MENU)
        if "Name: " not in shown:
            raise Fault("report: no report: %r" % shown)

    def do_move(self, call):
        call.send("m")
        shown = call.until(b"Send him Where? ")
        here = planet_code(self.spy[0])
        codes = [c for c in re.findall(r"[A-J][0-9]", shown.split("Move Spy", 1)[-1]) if c != here]
        if not codes:
            raise Fault("move: no planet on the map: %r" % shown)
        call.send(codes[0])
        shown = call.until(MENU)
        if "will arrive at" not in shown:
            raise Fault("move to %s: %r" % (codes[0], shown))
        n = "ABCDEFGHIJ".index(codes[0][0]) * 10 + int(codes[0][1])
        self.spy = (self.spy[0], n)

    def do_sweep(self, call):
        call.send("s")
        shown = call.until(MENU)
        if "You have caught a SPY" in shown:
            raise Fault("sweep: caught a spy: %r" % shown)

    def do_fire(self, call):
        call.send("f")
        call.until(b"Are you ABSOLUTELY SURE you want to FIRE him???")
        call.send("y")
        call.until(b"Ok... He's toast...")
        call.until(MENU)
        self.spy = None


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("cp437").split("\r\n")


def read_tail(path):
    try:
        with open(path, "rb") as f:
            return f.read()[-400:].decode("cp437", "replace")
    except OSError:
        return ""


def describe(spy):
    return "none" if spy is None else "%d>%d" % spy


def run_node(caller, seconds, journal_path, stop_file, status):
    deadline = time.monotonic() + seconds
    calls = 0
    with open(journal_path, "w") as journal:
        try:
            while time.monotonic() < deadline and not os.path.exists(stop_file):
                started = time.monotonic()
                command = caller.one_call()
                calls += 1
                journal.write("call %d %s %.3f spy %s\n" % (
                    calls, command, time.monotonic() - started, describe(caller.spy)))
                journal.flush()
        except Exception as error:  # a fault of any kind ends the node
            journal.write("fault call %d node %d: %s\n" % (calls + 1, caller.node, error))
            with open(stop_file, "a") as stop:
                stop.write("node %d\n" % caller.node)
            status[caller.node] = 1
            return
        journal.write("end calls %d player %d spy %s\n" % (calls, caller.player, describe(caller.spy)))
    status[caller.node] = 0


def calls(zevur, directory, first, count, seconds, journals, stop_file):
    status = {}
    threads = []
    for node in range(first, first + count):
        caller = Caller(zevur, directory, node)
        path = os.path.join(journals, "node-%d.txt" % node)
        t = threading.Thread(target=run_node, args=(caller, seconds, path, stop_file, status))
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    return 0 if all(v == 0 for v in status.values()) and len(status) == count else 1


def world(world_tool, directory, nodes):
    money = "2000000000"
    subprocess.run([world_tool, directory, "--port", "1", "--players", str(max(nodes, 2)),
                    "--money", money], check=True, stdout=subprocess.DEVNULL)
    for node in range(2, nodes + 1):
        subprocess.run([world_tool, directory, "--add-node", str(node), "--player", str(node - 1),
                        "--port", "1", "--money", money], check=True, stdout=subprocess.DEVNULL)
    return 0


def one_call(zevur, directory, node):
    caller = Caller(zevur, directory, node)
    try:
        caller.one_call()
    except Fault as fault:
        print(fault)
        return 1
    print("exit 0")
    return 0


def owners(directory):
    path = os.path.join(directory, "ZEVUR.DAT")
    spies = open(path, "rb").read() if os.path.exists(path) else b""
    found = [spies[at + 13] for at in range(0, len(spies) - SPY_RECORD + 1, SPY_RECORD)]
    print(" ".join(str(o) for o in found if o != NOBODY) or "none")
    return 0


def check(directory, journals):
    faults = []
    spies = b""
    stack = b""
    if os.path.exists(os.path.join(directory, "ZEVUR.DAT")):
        with open(os.path.join(directory, "ZEVUR.DAT"), "rb") as f:
            spies = f.read()
    if os.path.exists(os.path.join(directory, "MSGSTACK.KR")):
        with open(os.path.join(directory, "MSGSTACK.KR"), "rb") as f:
            stack = f.read()
    if len(spies) % SPY_RECORD:
        faults.append("ZEVUR.DAT is %d bytes, not whole records" % len(spies))
    if len(stack) % MESSAGE:
        faults.append("MSGSTACK.KR is %d bytes, not whole entries" % len(stack))
    by_owner = {}
    for at in range(0, len(spies) - SPY_RECORD + 1, SPY_RECORD):
        r = spies[at:at + SPY_RECORD]
        if r[13] != NOBODY:
            by_owner.setdefault(r[13], []).append("%d>%d" % (r[15], r[16]))
    players = set()
    unknown = set()  # players whose caller ended on a fault: their spy is his last call's
    total_calls = 0
    commands = {}
    for path in journals:
        ended = None
        with open(path) as f:
            for line in f:
                words = line.split()
                if words[0] == "call":
                    total_calls += 1
                    commands[words[2]] = commands.get(words[2], 0) + 1
                elif words[0] == "end":
                    ended = (int(words[4]), words[6])
                else:
                    faults.append(line.strip())
        if ended is None:
            unknown.add(int(os.path.basename(path).split("-")[1].split(".")[0]) - 1)
            continue
        player, spy = ended
        players.add(player)
        left = " and ".join(by_owner.pop(player, [])) or "none"
        if left != spy:
            faults.append("player %d left his spy %s, ZEVUR.DAT holds %s" % (player, spy, left))
    for owner, records in sorted(by_owner.items()):
        if owner in unknown:
            continue
        faults.append("ZEVUR.DAT holds spies of player %d, who left none: %s" % (owner, records))
    sightings = 0
    for at in range(0, len(stack) - MESSAGE + 1, MESSAGE):
        recipient, other, kind, data = struct.unpack_from("<BBBi", stack, at)
        if kind != SIGHTED or other != 0 or data != 0 or recipient >= 100:
            faults.append("message %d is torn or foreign: %r" % (at // MESSAGE, stack[at:at + MESSAGE]))
        else:
            sightings += 1
    for fault in faults[:20]:
        print("fault: %s" % fault)
    shown = ", ".join("%s %d" % (c, n) for c, n in sorted(commands.items()))
    print("nodes %d, door calls %d (%s), spy records %d as left, messages %d (sightings), faults %d"
          % (len(journals), total_calls, shown, len(players), sightings, len(faults)))
    return 0 if not faults else 1


if __name__ == "__main__":
    a = sys.argv[1:]
    try:
        if a[:1] == ["world"] and len(a) == 4:
            sys.exit(world(a[1], a[2], int(a[3])))
        if a[:1] == ["calls"] and len(a) == 8:
            sys.exit(calls(a[1], a[2], int(a[3]), int(a[4]), float(a[5]), a[6], a[7]))
        if a[:1] == ["call"] and len(a) == 4:
            sys.exit(one_call(a[1], a[2], int(a[3])))
        if a[:1] == ["owners"] and len(a) == 2:
            sys.exit(owners(a[1]))
        if a[:1] == ["check"]:
            sys.exit(check(a[1], a[2:]))
    except ValueError as error:
        print(error, file=sys.stderr)
    sys.exit(64)
