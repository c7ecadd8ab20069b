"""Runs the built door as a BBS node would and plays the caller and the sysop
with real clients: socat accepts the connection like a BBS and starts the
door for it, the Debian telnet client runs on a pty whose output feeds a
pyte terminal emulator, and the local console runs inside a private tmux
server. Every wait polls with a deadline; nothing relies on a fixed sleep.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import ctypes

import pyte

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
WAIT = 20.0  # seconds to wait for any one thing the program should do

# Orphans of the launchers (socat's children once socat is gone) become this
# process's children, so that they are seen, reaped and never left behind.
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

ANSI_SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
TELNET_ESCAPE = b"\x1d"  # the telnet client's escape character, ^]


def argument_parser():
    """The options every runner takes: the built door and the world tool."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zevur", required=True)
    parser.add_argument("--world-tool", required=True)
    return parser


def parse_args():
    parser = argument_parser()
    parser.add_argument("--mode", default="socket", choices=["socket", "pty"])
    parser.add_argument("--client", default="plain", choices=["plain", "negotiating"])
    parser.add_argument("--monitor", help="zevur-monitor, for the tests that attach to a node")
    parser.add_argument("--scenario", default="", help="which part of a test script to run")
    return parser.parse_args()


class Failure(AssertionError):
    pass


def check(condition, message, *context):
    if not condition:
        raise Failure("\n".join([message] + [str(c) for c in context]))


def eventually(predicate, message, timeout=WAIT, interval=0.02):
    """Polls `predicate` until it returns a true value or `timeout` passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(message)
        time.sleep(interval)


# --------------------------------------------------------------------------
# The world: zevur-world's files and what a test needs to know about them.


def planet_code(n):
    return "ABCDEFGHIJ"[n // 10] + str(n % 10)


def read_counted(data, offset, capacity):
    length = min(data[offset], capacity)
    return data[offset + 1 : offset + 1 + length].decode("cp437")


def decode_spy(record):
    return {
        "codename": read_counted(record, 0, 12),
        "owner": record[13],
        "skill": record[14],
        "location": record[15],
        "destination": record[16],
        "arrival": struct.unpack_from("<i", record, 17)[0],
        "raw": bytes(record),
    }


class World:
    """A fresh host-game world in its own temporary directory."""

    def __init__(self, args, node=1, port=1, **options):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="zevur-e2e-")
        self.dir = os.path.join(self.root, "game")
        self.node = node
        command = [args.world_tool, self.dir, "--node", str(node), "--port", str(port)]
        for name, value in options.items():
            command += ["--" + name.replace("_", "-"), str(value)]
        result = subprocess.run(command, capture_output=True, text=True)
        check(result.returncode == 0, "zevur-world failed", command, result.stdout, result.stderr)
        self.load()

    def path(self, name):
        return os.path.join(self.dir, name)

    def add_node(self, node, player, port=1, **options):
        """Node `node` of the same game directory, for player `player`, as
        zevur-world --add-node writes its game info file."""
        command = [self.args.world_tool, self.dir, "--add-node", str(node), "--player", str(player),
                   "--port", str(port)]
        for name, value in options.items():
            command += ["--" + name.replace("_", "-"), str(value)]
        result = subprocess.run(command, capture_output=True, text=True)
        check(result.returncode == 0, "zevur-world for node %d failed" % node, command, result.stdout,
              result.stderr)

    def info_name(self):
        return "KR-INFO." + str(self.node)

    def info_lines(self):
        with open(self.path(self.info_name()), "rb") as f:
            data = f.read()
        check(data.endswith(b"\r\n"), "the game info file does not end in CR LF", data[-20:])
        lines = data[:-2].split(b"\r\n")
        check(len(lines) == 51, "the game info file has %d lines, not 51" % len(lines))
        return [line.decode("cp437") for line in lines]

    def load(self):
        info = self.info_lines()
        self.user_name = info[3]
        self.player = int(info[12])
        self.money = int(info[16])
        self.map_name = info[29]
        self.tick_minutes = int(info[30])
        self.sectors = info[31:41]
        self.neutral = info[41]
        self.tick = int(info[49])
        with open(self.path("PLANETS.KR"), "rb") as f:
            planets = f.read()
        self.planets = []
        for n in range(100):
            r = planets[n * 256 : (n + 1) * 256]
            self.planets.append(
                {
                    "owner": r[0],
                    "production": r[1],
                    "forward": r[2],
                    "leaving": struct.unpack_from("<H", r, 3)[0],
                    "happiness": r[5],
                    "ships": struct.unpack_from("<i", r, 6)[0],
                }
            )
        with open(self.path("USERS.KR"), "rb") as f:
            users = f.read()
        self.players = []
        for n in range(len(users) // 256):
            r = users[n * 256 : (n + 1) * 256]
            self.players.append({"name": read_counted(r, 37, 36), "homeworld": r[74]})
        with open(self.path("ALLIES.DAT"), "rb") as f:
            self.allies = f.read()
        with open(self.path(self.map_name + ".KR"), "rb") as f:
            coords = f.read()
        self.x = [coords[2 * n] for n in range(100)]
        self.y = [coords[2 * n + 1] for n in range(100)]

    def set_info_line(self, number, value):
        """Changes one line of the game info file, as the host game does
        between two starts of the module."""
        lines = self.info_lines()
        lines[number - 1] = str(value)
        with open(self.path(self.info_name()), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))
        self.load()

    def set_player_name(self, n, name):
        """Renames player `n` in USERS.KR, as the host game would."""
        data = name.encode("cp437")
        with open(self.path("USERS.KR"), "r+b") as f:
            f.seek(n * 256 + 37)
            f.write(bytes([len(data)]) + data)
        self.load()

    def location_name(self, n):
        if n == 100:
            return "Shipyards"
        if n > 100:
            return "  "
        return self.sectors[n // 10] + " " + str(n % 10)

    def allied(self, a, b):
        def in_row(p, n):
            return p < 100 and n < 100 and bool(self.allies[14 * p + n // 8] & (1 << (n % 8)))

        return in_row(a, b) and in_row(b, a)

    def own_planets(self):
        return [n for n in range(100) if self.planets[n]["owner"] == self.player]

    def distance(self, a, b):
        dx = abs(self.x[a] - self.x[b])
        dy = abs(self.y[a] - self.y[b])
        return int(round((dx * dx + dy * dy) ** 0.5))

    def map_cells(self, centre):
        """The planets of the 20 x 20 move window around `centre`, by cell."""
        cells = {}
        for n in range(100):
            dx = self.x[n] - self.x[centre]
            dy = self.y[n] - self.y[centre]
            if -20 <= dx <= 19 and -20 <= dy <= 19:
                cells.setdefault(((dx + 20) // 2, (dy + 20) // 2), []).append(n)
        return cells

    def spies(self):
        if not os.path.exists(self.path("ZEVUR.DAT")):
            return []
        with open(self.path("ZEVUR.DAT"), "rb") as f:
            data = f.read()
        check(len(data) % 21 == 0, "ZEVUR.DAT is %d bytes, not a multiple of 21" % len(data))
        return [decode_spy(data[i : i + 21]) for i in range(0, len(data), 21)]

    def messages(self):
        if not os.path.exists(self.path("MSGSTACK.KR")):
            return []
        with open(self.path("MSGSTACK.KR"), "rb") as f:
            data = f.read()
        check(len(data) % 7 == 0, "MSGSTACK.KR is %d bytes, not a multiple of 7" % len(data))
        return [
            (data[i], data[i + 1], data[i + 2], struct.unpack_from("<i", data, i + 3)[0])
            for i in range(0, len(data), 7)
        ]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def door_env(world, **extra):
    """The environment a door of `world` (None: of no world) is started with:
    none of this process's ZEVUR_ settings, no console, the screen dump and
    the UUCP lock files in the world's own directories; then `extra`, where
    None takes a setting out."""
    env = {k: v for k, v in os.environ.items() if not k.upper().startswith("ZEVUR")}
    env["ZEVUR_CONSOLE"] = "none"
    env["ZEVUR_SCREEN_DUMP"] = world.path("screen.dump") if world else "/dev/null"
    env["ZEVUR_UUCP_LOCK_DIR"] = world.root if world else "/nonexistent"
    for name, value in extra.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def read_until(source, want, timeout=WAIT):
    """Reads a descriptor or a socket until `want` has come; what came."""
    fd = source if isinstance(source, int) else source.fileno()
    got = b""
    deadline = time.monotonic() + timeout
    while want not in got:
        left = deadline - time.monotonic()
        check(left > 0, "%r did not arrive" % want, got[-400:])
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b""  # a pty whose other side is gone
        check(chunk, "the line closed before %r arrived" % want, got[-400:])
        got += chunk
    return got


def read_until_closed(sock, timeout=WAIT):
    """Everything the door sends on the socket `sock` until it closes it;
    closes ours too."""
    sock.settimeout(timeout)
    got = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            break
        got += chunk
    sock.close()
    return got


def readme_block(path, first_line):
    """The lines of the indented block of the README whose first line is
    `first_line`, without their indent."""
    with open(path) as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("    ") and line.strip() == first_line:
            block = []
            for more in lines[i:]:
                if not more.startswith("    "):
                    break
                block.append(more[4:])
            return block
    raise Failure("the README has no block starting %r" % first_line)


def run_case(case, args):
    """Runs one case of a runner; prints the outcome for CTest's log, and a
    failure exits 1."""
    started = time.monotonic()
    try:
        case(args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
    print("passed in %.1f s" % (time.monotonic() - started))


def leftovers(world):
    """Processes of the test that still run: any with its working directory
    in the world's tree, and any child that the launchers left."""
    return processes_in(world.root) + [(pid, "child") for pid in reap_orphans()]


def check_no_leftovers(world, timeout=5.0):
    """Every process of the test ends (ones on their way out get a moment)."""
    try:
        eventually(lambda: not leftovers(world), "", timeout=timeout)
    except Failure:
        raise Failure("processes left behind: %s" % leftovers(world))


def processes_in(directory):
    """Processes whose working directory lies in `directory`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % entry)
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if cwd == directory or cwd.startswith(directory + "/"):
            found.append((int(entry), cmdline))
    return found


# --------------------------------------------------------------------------
# The BBS side: socat listens on the loopback and starts the door per call.


def listening(port, owner_dir):
    """True when a process working in `owner_dir` (this test's own socat)
    listens on the loopback port; another test's listener does not count."""
    want = ":%04X" % port
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(want) and fields[3] == "0A":
                        inodes.add("socket:[%s]" % fields[9])
        except OSError:
            pass
    if not inodes:
        return False
    for pid, _ in processes_in(owner_dir):
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) in inodes:
                    return True
        except OSError:
            continue
    return False


def faketime_wrap(clock):
    """A command prefix that runs the door under libfaketime with its clock
    set to `clock` (for example "@2026-03-10 10:57:30 x60"). The library is preloaded
    directly: the faketime wrapper makes its shared memory under its own
    pid with O_EXCL, so a copy left in /dev/shm by an earlier, killed run
    that had the same pid stops it."""
    return ["env", "LD_PRELOAD=" + FAKETIME_LIB, "FAKETIME=" + clock]


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Node:
    """One BBS node: a one-shot socat listener that starts the door for the
    connection it accepts.

    mode "socket": socat hands the accepted TCP socket itself to the door
    (EXEC with nofork, so the socat process becomes the door); the launcher
    moves it to descriptor 3 and binds COM1 to fd:3.
    mode "pty": socat relays the connection to a pty that is the door's
    standard input and output (and controlling terminal); COM1 is stdio.

    `wrap` is a command prefix for the door (faketime_wrap). `console` is the
    value of ZEVUR_CONSOLE, or None to leave it unset (the console is then
    the launcher's standard output when that is a terminal: `tty_path`).
    """

    def __init__(self, world, mode="socket", wrap=(), console="none", tty_path=None, in_tmux=None):
        self.world = world
        self.mode = mode
        self.bin = os.path.join(world.root, "bin")
        os.makedirs(self.bin, exist_ok=True)
        self.rc_file = os.path.join(world.root, "zevur.rc")
        self.stderr_file = os.path.join(world.root, "zevur.stderr")
        self.dump_file = os.path.join(world.root, "screen.dump")
        self.proc = None
        self.port = None
        door = " ".join(shquote(w) for w in list(wrap) + [world.args.zevur, "/N%d" % world.node])
        env_console = "" if console is None else "ZEVUR_CONSOLE=%s " % shquote(console)
        if wrap:
            # The sanitizer runtime must otherwise come first of all
            # preloaded libraries; faketime's has to precede it.
            env_console += 'ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" '
        dump = "ZEVUR_SCREEN_DUMP=%s " % shquote(self.dump_file)
        launcher = os.path.join(self.bin, "node.sh")
        with open(launcher, "w") as f:
            f.write("#!/bin/sh\n")
            f.write("cd %s || exit 99\n" % shquote(world.dir))
            if mode == "socket":
                # The socket arrives as standard input and output; a BBS hands
                # it over as a descriptor of its own choosing.
                local = shquote(tty_path) if tty_path else "/dev/null"
                f.write("exec 3<&0 <%s >%s 2>>%s\n" % (local, local, shquote(self.stderr_file)))
                f.write("%s%sZEVUR_COM1=fd:3 exec %s\n" % (env_console, dump, door))
            else:
                # socat ends its child with SIGTERM when the line drops, and
                # the pty's hang-up sends SIGHUP: the launcher outlives both
                # to report the door's exit code; the door gets them as usual.
                f.write("trap '' HUP TERM\n")
                f.write(
                    "%s%sZEVUR_COM1=stdio env --default-signal=HUP,TERM %s 2>>%s\n"
                    % (env_console, dump, door, shquote(self.stderr_file))
                )
                f.write("echo $? > %s\n" % shquote(self.rc_file))
        os.chmod(launcher, 0o755)
        self.launcher = launcher
        self.in_tmux = in_tmux

    def socat_command(self, port):
        listen = "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port
        if self.mode == "socket":
            target = "EXEC:%s,nofork" % self.launcher
        else:
            target = "EXEC:%s,pty,raw,echo=0,setsid,ctty" % self.launcher
            # A relay that drops the pty a tenth of a second after the
            # caller's side closed (socat's default is half a second).
            return ["socat", "-t", "0.1", listen, target]
        return ["socat", listen, target]

    def start(self):
        """Starts the listener and returns its port once it listens."""
        for _ in range(20):
            port = free_port()
            command = self.socat_command(port)
            if self.in_tmux is not None:
                self.in_tmux.start(command, self.rc_file)
                eventually(lambda: self.listens(port) or self.in_tmux.dead(), "socat did not start")
                if self.listens(port):
                    self.port = port
                    return port
                continue
            self.proc = subprocess.Popen(
                command,
                cwd=self.world.root,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=open(self.stderr_file, "ab"),
                start_new_session=True,
            )
            eventually(lambda: self.listens(port) or self.proc.poll() is not None, "socat did not start")
            if self.listens(port):
                self.port = port
                return port
            self.proc.wait()
        raise Failure("no free port for socat")

    def listens(self, port):
        return listening(port, self.world.root)

    def recorded_exit(self):
        """The door's exit code as its launcher wrote it, or None while there
        is none. The shell's "echo $? > file" makes the file empty first and
        writes the line after, so an empty file is no exit code yet."""
        try:
            with open(self.rc_file) as f:
                line = f.read()
        except FileNotFoundError:
            return None
        return int(line) if line.endswith("\n") else None

    def ended(self):
        if self.in_tmux is not None:
            return self.recorded_exit() is not None
        if self.proc.poll() is None:
            return False
        return self.mode == "socket" or self.recorded_exit() is not None

    def wait_end(self, timeout=WAIT):
        eventually(self.ended, "the node did not end\n" + self.stderr(), timeout=timeout, interval=0.005)
        return self.exit_code()

    def exit_code(self):
        if self.mode == "socket" and self.in_tmux is None:
            return self.proc.returncode
        return self.recorded_exit()

    def stderr(self):
        try:
            with open(self.stderr_file, errors="replace") as f:
                return "door's standard error:\n" + f.read()
        except OSError:
            return ""

    def screen_dump(self):
        with open(self.dump_file, "rb") as f:
            return f.read()

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        reap_orphans(keep=[] if self.proc is None else [self.proc.pid])


class LoggedServer:
    """A server a test starts (sshd, websocketd), its output kept in a file of
    its own for the failure messages; stopped with SIGTERM, as its unit
    would be, and killed only if it does not end."""

    def __init__(self, argv, log_path, cwd=None):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT, cwd=cwd,
                                     start_new_session=True)

    def running(self):
        return self.proc.poll() is None

    def output(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()[-3000:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.log.closed:
            self.log.close()


def child_pids():
    pids = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return pids


def reap_orphans(keep=()):
    """Reaps children that ended (orphaned launchers and doors); returns the
    ones that still run."""
    running = []
    for pid in child_pids():
        if pid in keep:
            continue
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            continue
        if done == 0:
            running.append(pid)
    return running


def shquote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


# --------------------------------------------------------------------------
# The caller: the Debian telnet client on a pty, its output in pyte.


class CountingScreen(pyte.Screen):
    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.bells = 0

    def bell(self, *args, **kwargs):
        self.bells += 1


class Caller:
    """A terminal of 80 x 25 running the telnet client. The door's bytes are
    code page 437; the terminal shows them as such."""

    def __init__(self, argv, cwd, env=None, columns=80, rows=25):
        self.screen = CountingScreen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.raw = bytearray()
        self.bell_times = []  # when each bell arrived (monotonic seconds)
        self.plain = ""  # output with ANSI sequences removed, for expect()
        self.pos = 0
        self.lock = threading.Condition()
        self.eof = False
        env = dict(os.environ if env is None else env)
        env["TERM"] = "xterm"
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.status = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.eof = True
                    self.lock.notify_all()
                    return
                self.raw += data
                now = time.monotonic()
                self.bell_times += [now] * data.count(b"\x07")
                self.stream.feed(data.decode("cp437"))
                pending += data
                # Keep an escape sequence that is cut in two for the next read.
                cut = pending.rfind(b"\x1b")
                if cut >= 0 and not ANSI_SEQUENCE.match(pending, cut) and len(pending) - cut < 16:
                    ready, pending = pending[:cut], pending[cut:]
                else:
                    ready, pending = pending, b""
                self.plain += ANSI_SEQUENCE.sub(b"", ready).decode("cp437")
                self.lock.notify_all()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)

    def type(self, text):
        """Types one key at a time, as a person does."""
        for ch in text:
            self.send(ch)

    def text(self):
        with self.lock:
            return "\n".join(line.rstrip() for line in self.screen.display)

    def lines(self):
        with self.lock:
            return [line.rstrip() for line in self.screen.display]

    def describe(self):
        return "caller's screen:\n" + self.text() + "\n--- last output: %r" % self.plain[-600:]

    def expect(self, pattern, timeout=WAIT):
        """Waits until `pattern` (text or compiled regex) appears in the
        output after the previous match; returns the match."""
        regex = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                m = regex.search(self.plain, self.pos)
                if m:
                    self.pos = m.end()
                    return m
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    break
                self.lock.wait(min(left, 0.5))
        raise Failure("caller never saw %r" % regex.pattern + "\n" + self.describe())

    def output_since(self, mark):
        with self.lock:
            return self.plain[mark:]

    def mark(self):
        with self.lock:
            return len(self.plain)

    def rewind(self, mark):
        """The next expect searches from `mark` (an earlier mark()) on."""
        with self.lock:
            self.pos = mark

    def wait_closed(self, timeout=WAIT):
        """Waits for the telnet client to end (the door closed the line)."""
        eventually(self.exited, "telnet did not end\n" + self.describe(), timeout=timeout)

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                return False
            self.status = status
        return True

    def wait_character_mode(self):
        """Waits until the client has its terminal in character mode again
        (no line editing, no echo), as after a command of its own."""

        def raw():
            lflag = termios.tcgetattr(self.fd)[3]
            return not (lflag & (termios.ICANON | termios.ECHO))

        eventually(raw, "the telnet client did not return to character mode\n" + self.describe())

    def wait_escape_armed(self):
        """Waits until the client would see its escape character (^]). In
        character mode it reads every byte. In line mode the terminal hands
        it whole lines, so the client makes ^] a line end of the terminal
        (VEOL or VEOL2); it does so only after printing its banner ("Escape
        character is '^]'."), and a ^] typed before that stays in the line
        the terminal is still gathering, unseen by the client."""

        def armed():
            attributes = termios.tcgetattr(self.fd)
            lflag, cc = attributes[3], attributes[6]
            return not (lflag & termios.ICANON) or TELNET_ESCAPE in (cc[termios.VEOL], cc[termios.VEOL2])

        eventually(armed, "the telnet client never armed its escape character\n" + self.describe())

    def client_command(self, command):
        """Escapes to the client's own prompt, gives it one command and waits
        until it is back in the session."""
        self.wait_escape_armed()
        self.send(TELNET_ESCAPE)
        self.expect("telnet> ")
        self.send(command.encode() + b"\r")
        self.wait_character_mode()

    def cell(self, row, column):
        """pyte's cell at 0-based row and column."""
        with self.lock:
            return self.screen.buffer[row][column]

    def find_row(self, text):
        for i, line in enumerate(self.lines()):
            if text in line:
                return i
        return -1

    def kill(self):
        log = os.environ.get("ZEVUR_E2E_LOG")
        if log and not getattr(self, "logged", False):
            self.logged = True
            with open(log, "ab") as f:
                f.write(bytes(self.raw) + b"\n==== end of caller output ====\n")
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.status = -9
        # The reader ends at the hang-up of the client's side; until then the
        # descriptor stays open, so that its number is not reused under it
        # (it would read another file's bytes, a later pipe's output).
        self.reader.join(timeout=WAIT)
        try:
            os.close(self.fd)
        except OSError:
            pass


def telnet_caller(world, port, client="plain"):
    """The Debian telnet client, started by the caller on his own terminal.
    "plain" names the port, so the client negotiates nothing by itself;
    "negotiating" ("-port") makes it open with its full set of options, as
    on the telnet port."""
    port_arg = str(port) if client == "plain" else "-" + str(port)
    argv = ["telnet", "-c", "--", "127.0.0.1", port_arg]
    return Caller(argv, cwd=world.root)


def telnet_caller_character_mode(world, port):
    """A caller whose BBS relays raw bytes and speaks no telnet: he puts his
    client in character mode himself (escape, then "mode character")."""
    caller = Caller(["telnet", "-c", "127.0.0.1", str(port)], cwd=world.root)
    caller.expect("Escape character is '^]'.")
    mark = caller.mark()
    caller.client_command("mode character")
    # The door may have begun to write before the client's own prompt came:
    # what arrived from the mark on is still for the test to read.
    caller.rewind(mark)
    return caller


# --------------------------------------------------------------------------
# The sysop: the local console inside a private tmux server of 80 x 25.


class Tmux:
    def __init__(self, world):
        self.socket = "zevur-e2e-%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        self.world = world
        self.started = False

    def tmux(self, *args, check_rc=True):
        env = dict(os.environ)
        env.pop("TMUX", None)  # a private server, even when the tests run inside tmux
        result = subprocess.run(
            ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args), capture_output=True, env=env
        )
        if check_rc:
            check(result.returncode == 0, "tmux %s failed" % " ".join(args), result.stderr)
        return result.stdout.decode("utf-8", errors="replace")

    def start(self, command, rc_file):
        script = os.path.join(self.world.root, "bin", "pane.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            f.write(" ".join(shquote(c) for c in command) + "\n")
            f.write("echo $? > %s\n" % shquote(rc_file))
        os.chmod(script, 0o755)
        if os.path.exists(rc_file):
            os.unlink(rc_file)
        if self.started:
            self.tmux("respawn-pane", "-k", "-c", self.world.root, "-t", "main", script)
            return
        self.tmux(
            "new-session", "-d", "-x", "80", "-y", "25", "-s", "main", "-c", self.world.root, script,
            ";", "set-option", "-g", "status", "off",
            ";", "set-option", "-g", "remain-on-exit", "on",
        )
        self.started = True
        size = self.tmux("display-message", "-p", "-t", "main", "#{pane_width}x#{pane_height}")
        check(size.strip() == "80x25", "the tmux pane is %s, not 80x25" % size.strip())

    def dead(self):
        return self.tmux("display-message", "-p", "-t", "main", "#{pane_dead}", check_rc=False).strip() == "1"

    def pane_tty(self):
        return self.tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()

    def rows(self):
        text = self.tmux("capture-pane", "-p", "-t", "main")
        rows = text.split("\n")
        return (rows + [""] * 25)[:25]

    def text(self):
        return "\n".join(r.rstrip() for r in self.rows())

    def styled_row(self, row):
        """Row `row` (0-based) with tmux's escape sequences for its colours."""
        text = self.tmux("capture-pane", "-p", "-e", "-t", "main", "-S", str(row), "-E", str(row))
        return text.rstrip("\n")

    def describe(self):
        return "sysop's console:\n" + self.text()

    def wait_for(self, predicate, message, timeout=WAIT):
        try:
            return eventually(lambda: predicate(self.rows()), message, timeout=timeout, interval=0.05)
        except Failure as failure:
            raise Failure(str(failure) + "\n" + self.describe())

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def literal(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def kill(self):
        if self.started:
            self.tmux("kill-server", check_rc=False)
            self.started = False


def run(test):
    """Runs one scenario; prints the outcome for CTest's log."""
    run_case(test, parse_args())
