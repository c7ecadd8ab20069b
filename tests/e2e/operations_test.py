"""The door run as a Linux sysop runs it, one case per run (--case):

errors    every failed start names its cause: the run-time error on a line
          of its own on the console, the cause under it, both on standard
          error (not when that is the caller's link) and in the call log
info      --help and --version answer, exit 0 and touch no file
ports     a port that does not open says its device, reason and binding
term      TERM unset draws with the built-in description; TERM=dumb runs
          headless and still reads the sysop's keys
node      two doors on one node: the second ends at once, touching nothing;
          the README's telnet listener serves one call per node
serial    two doors on one serial pty, and one door while picocom holds it
nocarrier a ,nocarrier line ends on the EOF of a pty pair after the caller's
          program (picocom) quits
log       a call log that cannot be written (full disk, missing directory)
          never stops a call, and the sysop is told once
"""

import hashlib
import os
import pty
import re
import shutil
import socket
import subprocess
import tempfile
import time

import harness
from harness import (Tmux, World, check, door_env, eventually, free_port, read_until, read_until_closed,
                     readme_block, shquote)
from calllog import check_call_logged, events

MENU_PROMPT = b"Your Command, Sire? ("
DEADLINE = 20.0


def parse_args():
    parser = harness.argument_parser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--case", required=True)
    return parser.parse_args()


class Door:
    """One door process in the world's directory; its standard error goes to
    a file, its standard output too unless `stdio` is given."""

    def __init__(self, world, args, node_args, env, stdio=None, cwd=None, preexec=None):
        self.world = world
        self.err_path = os.path.join(world.root, "stderr.%d" % time.monotonic_ns())
        err = open(self.err_path, "wb")
        if stdio is None:
            stdin, stdout, stderr = subprocess.DEVNULL, err, err
        else:
            stdin = stdout = stderr = stdio
        self.proc = subprocess.Popen(
            [args.zevur] + node_args, cwd=cwd or world.dir, env=env, stdin=stdin, stdout=stdout,
            stderr=stderr, pass_fds=env.pop("_pass_fds", ()), preexec_fn=preexec,
            start_new_session=True)
        err.close()

    def wait(self, timeout=DEADLINE):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise harness.Failure("the door did not end within %.0f s" % timeout)

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def screen(world):
    with open(world.path("screen.dump"), "rb") as f:
        return f.read().decode("cp437")


def tree_digest(directory, skip=("ZEVUR.LOG", "screen.dump")):
    """Name and contents of every file of a directory but the logs and the
    lock files (the door's own, which hold no data)."""
    digest = {}
    for name in sorted(os.listdir(directory)):
        if name in skip or name.endswith(".LCK"):
            continue
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            digest[name] = hashlib.sha256(f.read()).hexdigest()
    return digest


# --------------------------------------------------------------------------


class SkipRow(Exception):
    pass


def spoil_info_line(world, number, text):
    """Writes `text` as line `number` of the game info file, as a faulty
    host game would."""
    with open(world.path(world.info_name()), "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[number - 1] = text.encode()
    with open(world.path(world.info_name()), "wb") as f:
        f.write(b"\r\n".join(lines))


def case_errors(args):
    """Each failed start of the issue's table, with the cause it names."""
    rows = [
        # name, how the world is spoiled, node switch, exit code, cause
        ("planets missing", lambda w: os.unlink(w.path("PLANETS.KR")), "/N1", 2,
         "open PLANETS.KR: No such file or directory"),
        ("map missing", lambda w: os.unlink(w.path("GALAXY.KR")), "/N1", 2,
         "open GALAXY.KR: No such file or directory"),
        ("wrong node", lambda w: None, "/N7", 2, "open KR-INFO.7: No such file or directory"),
        ("bad number line", lambda w: spoil_info_line(w, 17, "lots"), "/N1", 106,
         "read KR-INFO.1 line 17: a number line holds no number"),
    ]
    for name, spoil, node_switch, code, cause in rows:
        world = World(args, port=0, spies=2, seed=4)
        try:
            spoil(world)
            before = tree_digest(world.dir)
            door = Door(world, args, [node_switch], door_env(world))
            got = door.wait()
            check(got == code, "%s: exit %s, want %d" % (name, got, code), door.stderr())
            rows_ = screen(world).split("\n")
            line = "Runtime error %d" % code
            check(line in rows_, "%s: %r is not on a line of its own" % (name, line), screen(world))
            at = rows_.index(line)
            check(rows_[at + 1] == cause, "%s: the cause under it is %r, want %r" % (name, rows_[at + 1], cause))
            check(door.stderr().splitlines()[-2:] == [line, cause],
                  "%s: standard error holds %r" % (name, door.stderr()))
            end = "call end: run-time error %d: %s, exit %d" % (code, cause, code)
            check(events(world)[-1] == end, "%s: the log ends with %r" % (name, events(world)[-1:]))
            check(tree_digest(world.dir) == before, "%s: a game file changed" % name)
        finally:
            world.cleanup()

    # A directory the node's user cannot read: the door runs as nobody (only
    # root can start it so; root itself reads every directory).
    world = World(args, port=0, seed=4)
    try:
        if os.geteuid() != 0:
            raise SkipRow()
        os.chmod(world.root, 0o755)
        os.chmod(world.dir, 0o333)
        for name in os.listdir(world.dir):
            os.chmod(world.path(name), 0o666)
        env = door_env(world, ZEVUR_LOG=os.path.join(world.root, "nobody.log"))
        env["ZEVUR_SCREEN_DUMP"] = os.path.join(world.root, "nobody.dump")
        os.chmod(world.root, 0o777)
        door = Door(world, args, ["/N1"], env,
                    preexec=lambda: (os.setgid(65534), os.setuid(65534)))
        got = door.wait()
        # The directory by its absolute path: "." would tell the sysop nothing.
        cause = "search %s: Permission denied" % world.dir
        check(got == 13, "unreadable directory: exit %s, want 13" % got, door.stderr())
        check(door.stderr().splitlines()[-2:] == ["Runtime error 13", cause],
              "unreadable directory: standard error holds %r" % door.stderr())
        with open(os.path.join(world.root, "nobody.log")) as f:
            last = f.read().splitlines()[-1]
        check(last.endswith("call end: run-time error 13: %s, exit 13" % cause), last)
    except SkipRow:
        print("not root: the unreadable-directory row is skipped")
    finally:
        world.cleanup()

    # Standard error is the caller's link (a BBS that redirects stdio): the
    # caller receives no byte of the diagnostics.
    world = World(args, port=1, spies=2, seed=4)
    try:
        os.unlink(world.path("PLANETS.KR"))
        ours, theirs = socket.socketpair()
        door = Door(world, args, ["/N1"], door_env(world, ZEVUR_COM1="stdio"), stdio=theirs)
        theirs.close()
        got = door.wait()
        received = read_until_closed(ours)
        check(got == 2, "stdio link: exit %s" % got)
        check(received == b"", "the caller received %r" % received)
        check("open PLANETS.KR: No such file or directory" in screen(world), screen(world))
    finally:
        world.cleanup()
    print("every start that fails names its cause")


def case_info(args):
    scratch = tempfile.mkdtemp(prefix="zevur-info-")
    try:
        for flag, words in (("--help", ["/N<n>", "/DEBUG", "ZEVUR_COM<n>", "ZEVUR_LOG", "ZEVUR.LOG",
                                        "nocarrier", "noflow", "Exit codes", "4     the node is in use"]),
                            ("--version", ["zevur 1.00"])):
            result = subprocess.run([args.zevur, flag], cwd=scratch, capture_output=True,
                                    env=door_env(None), timeout=DEADLINE)
            check(result.returncode == 0, "%s: exit %d" % (flag, result.returncode))
            out = result.stdout.decode()
            for word in words:
                check(word in out, "%s does not mention %r" % (flag, word), out)
            check(os.listdir(scratch) == [], "%s left files: %s" % (flag, os.listdir(scratch)))
        # In a game directory too, beside the switches of a real start.
        world = World(args, port=0)
        try:
            before = tree_digest(world.dir, skip=())
            result = subprocess.run([args.zevur, "/N1", "--version"], cwd=world.dir,
                                    capture_output=True, env=door_env(world), timeout=DEADLINE)
            check(result.returncode == 0 and result.stdout == b"zevur 1.00\n", result)
            check(tree_digest(world.dir, skip=()) == before, "--version touched the game directory")
        finally:
            world.cleanup()
    finally:
        shutil.rmtree(scratch)
    print("--help and --version touch nothing")


def listing(world):
    """The game directory's names, but the test's own screen dump."""
    return sorted(n for n in os.listdir(world.dir) if n != "screen.dump")


NOT_A_BINDING = "not a binding: use stdio, fd:<n>, door32 or a device path such as /dev/ttyUSB0"


def case_ports(args):
    """Headless starts whose port cannot serve a caller: each ends with a
    non-zero exit and its cause, and leaves the game directory as it was but
    for the call log's line (and, once the node was taken, its lock file)."""
    refusals = [
        # environment, the line for the sysop: ended before anything opened, exit 6
        ({"ZEVUR_COM1": "fd:abc"}, "ZEVUR_COM1=fd:abc: fd: takes the number of an open descriptor"),
        ({"ZEVUR_COM1": "FD:3"}, "ZEVUR_COM1=FD:3: " + NOT_A_BINDING),
        ({"ZEVUR_COM1": "socket"}, "ZEVUR_COM1=socket: " + NOT_A_BINDING),
        ({"ZEVUR_COM1": "stdoi"}, "ZEVUR_COM1=stdoi: " + NOT_A_BINDING),
        ({"ZEVUR_COM1": "stdio,noflow"}, "ZEVUR_COM1=stdio,noflow: options are for a device path only"),
        ({"ZEVUR_COM1": "/dev/null,slow"},
         "ZEVUR_COM1=/dev/null,slow: unknown option 'slow' (a device takes ,nocarrier and ,noflow)"),
        # A binding the game info does not name is wrong all the same.
        ({"ZEVUR_COM1": "/dev/ttyUSB9", "ZEVUR_COM2": "fd:x"},
         "ZEVUR_COM2=fd:x: fd: takes the number of an open descriptor"),
        # A near-miss of a binding that is unset would leave the port on its default device.
        ({"zevur_com1": "fd:3"},
         "zevur_com1 is set, but the door reads ZEVUR_COM1, which is unset: "
         "COM1 would take its default device /dev/ttyS0"),
        ({"ZEVUR_COM_1": "stdio"},
         "ZEVUR_COM_1 is set, but the door reads ZEVUR_COM1, which is unset: "
         "COM1 would take its default device /dev/ttyS0"),
    ]
    for env, line in refusals:
        world = World(args, port=1, seed=6)
        try:
            before = listing(world)
            door = Door(world, args, ["/N1"], door_env(world, **env))
            got = door.wait()
            check(got == 6, "%s: exit %s, want 6" % (env, got), door.stderr())
            # Not where a ZEVUR_COM name, even a misspelt one, says standard
            # output may be the caller's link.
            maybe_link = any(k.startswith("ZEVUR_COM") and v == "stdio" for k, v in env.items())
            said = [] if maybe_link else [line, "The door ends: correct the setting and start it again"]
            check(door.stderr().splitlines() == said, "%s: standard error holds %r" % (env, door.stderr()))
            joined = "".join(r.ljust(80)[:80] for r in screen(world).split("\n"))
            check(line in joined, "%s: the console does not say %r" % (env, line), screen(world))
            check(events(world) == ["refused: %s, exit 6" % line], "%s: the log %s" % (env, events(world)))
            check(listing(world) == sorted(before + ["ZEVUR.LOG"]),
                  "%s: the game directory holds %s" % (env, listing(world)))
        finally:
            world.cleanup()

    failures = [
        # port, environment, the line under FAILED!, the Device line, a warning
        (1, {"ZEVUR_COM1": "/dev/ttyUSB9"},
         "open /dev/ttyUSB9: No such file or directory (ZEVUR_COM1=/dev/ttyUSB9)",
         "/dev/ttyUSB9 (ZEVUR_COM1)", None),
        (1, {"ZEVUR_COM1": "fd:9"}, "use fd:9: Bad file descriptor (ZEVUR_COM1=fd:9)", None, None),
        (1, {"ZEVUR_COM1": "fd:99"}, "use fd:99: Bad file descriptor (ZEVUR_COM1=fd:99)", None, None),
        (1, {"ZEVUR_COM1": "/dev/null"},
         "open /dev/null: Inappropriate ioctl for device (not a serial line) (ZEVUR_COM1=/dev/null)",
         "/dev/null (ZEVUR_COM1)", None),
        # Unset: the default device, and the origin says so. (A port whose
        # default device this machine has no such device.)
        (60, {}, "open /dev/ttyS59: No such file or directory (default for COM60, ZEVUR_COM60 unset)",
         "/dev/ttyS59 (default, ZEVUR_COM60 unset)", None),
        # A near-miss beside the binding it resembles only warns.
        (1, {"ZEVUR_COM1": "/dev/ttyUSB9", "zevur_com1": "stdio"},
         "open /dev/ttyUSB9: No such file or directory (ZEVUR_COM1=/dev/ttyUSB9)",
         "/dev/ttyUSB9 (ZEVUR_COM1)",
         "Warning: environment variable zevur_com1 is not read (the door reads ZEVUR_COM1)"),
    ]
    for port, env, failure, device, warning in failures:
        world = World(args, port=port, seed=6)
        try:
            before = listing(world)
            digest = tree_digest(world.dir)
            door = Door(world, args, ["/N1"], door_env(world, **env))
            got = door.wait()
            check(got == 5, "%s: exit %s, want 5 (nobody can play)" % (env, got), door.stderr())
            rows_ = screen(world).split("\n")
            check(" \u25a0\u25a0\u25a0 FloatInit  : FAILED!" in rows_, "%s: no FAILED!" % env, screen(world))
            nobody = "Nobody can play: COM%d did not open and the local console has no terminal; the call ends" % port
            # The cause may wrap at column 80 of the console.
            joined = "".join(r.ljust(80)[:80] for r in rows_)
            for line in (failure, nobody):
                check(line in joined, "%s: the console does not say %r" % (env, line), screen(world))
            if device:
                check(" \u25a0\u25a0\u25a0 Device     : " + device in rows_, "%s: no Device line" % env, screen(world))
            # Standard error (the same file as standard output here) gets the
            # lines too, except where a ZEVUR_COM name, even a misspelt one,
            # says standard output may be the caller's link.
            maybe_link = any(k.startswith("ZEVUR_COM") and v == "stdio" for k, v in env.items())
            check(door.stderr().splitlines() == ([] if maybe_link else [failure, nobody]),
                  "%s: standard error holds %r" % (env, door.stderr()))
            log = events(world)
            check("call start: COM%d: did not open: %s" % (port, failure) in log, "%s: log %s" % (env, log))
            check(log[-1] == "call end: port did not open, exit 5", "%s: log ends %s" % (env, log[-1:]))
            if warning:
                check(warning in joined, "%s: no warning on the console" % env, screen(world))
                check(warning in log, "%s: no warning in the log" % env, log)
            else:
                check(not [l for l in log if l.startswith("Warning")], "%s: warnings %s" % (env, log))
            # The node's own lock file, which every call of the node keeps, and the log.
            check(listing(world) == sorted(set(before) | {"ZEVUR.LOG", "ZEVUR-N1.LCK"}),
                  "%s: the game directory holds %s" % (env, listing(world)))
            check(tree_digest(world.dir) == digest, "%s: a game file changed" % env)
        finally:
            world.cleanup()
    print("every port that does not open says why, and the door fails")


def tmux_door(world, tmux, args, env_prefix):
    os.makedirs(os.path.join(world.root, "bin"), exist_ok=True)
    rc = os.path.join(world.root, "rc")
    script = os.path.join(world.root, "door.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\ncd %s\n" % shquote(world.dir))
        f.write("unset ZEVUR_CONSOLE ZEVUR_COM1\n")
        f.write("export ZEVUR_SCREEN_DUMP=%s\n" % shquote(world.path("screen.dump")))
        f.write("%s %s /N1\n" % (env_prefix, shquote(args.zevur)))
        f.write("echo $? > %s\n" % shquote(rc))
        # Whole or not at all: the test reads it as soon as it is there.
        f.write("stty -a > %s.part && mv %s.part %s\n"
                % ((shquote(world.path("stty.after")),) * 3))
    os.chmod(script, 0o755)
    tmux.start([script], os.path.join(world.root, "pane.rc"))
    return rc


def case_term(args):
    # TERM unset, empty or unknown here: the console is drawn all the same,
    # and the log says how.
    rows = [
        ("env -u TERM", "console: TERM unset: drawn with the built-in ANSI description"),
        ("TERM=", "console: TERM unset: drawn with the built-in ANSI description"),
        ("TERM=vt999x", "console: TERM=vt999x is unknown here: drawn with the built-in ANSI description"),
    ]
    for prefix, note in rows:
        world = World(args, port=0, seed=8)
        tmux = Tmux(world)
        try:
            rc = tmux_door(world, tmux, args, prefix)
            tmux.wait_for(lambda rows: any("Your Command, Sire?" in r for r in rows), "%s: no menu drawn" % prefix)
            tmux.literal("q")
            eventually(lambda: os.path.exists(rc) and open(rc).read().strip(), "%s: the door did not end" % prefix)
            check(open(rc).read().strip() == "0", "%s: exit %s" % (prefix, open(rc).read()))
            check(note in events(world), "%s: the log holds %s" % (prefix, events(world)))
        finally:
            tmux.kill()
            world.cleanup()

    # TERM=dumb: headless with a one-line reason, keys read (not echoed) and
    # the terminal put back as it was.
    world = World(args, port=0, seed=8)
    tmux = Tmux(world)
    try:
        rc = tmux_door(world, tmux, args, "TERM=dumb")
        reason = "zevur: TERM=dumb cannot address the cursor: the local console runs headless"
        tmux.wait_for(lambda rows: any(reason in r for r in rows), "no one-line reason")
        # While the door runs, the terminal echoes nothing and hands every
        # key over at once.
        during = subprocess.run(["stty", "-a", "-F", tmux.pane_tty()], capture_output=True,
                                text=True).stdout
        check(" -echo " in during and " -icanon " in during, "the terminal echoes keys", during)
        tmux.literal("q")
        eventually(lambda: os.path.exists(rc) and open(rc).read().strip(), "the door did not read the q")
        check(open(rc).read().strip() == "0", "exit %s" % open(rc).read())
        eventually(lambda: os.path.exists(world.path("stty.after")), "no stty")
        modes = open(world.path("stty.after")).read()
        check(" echo " in modes and " icanon " in modes, "the terminal was left raw", modes)
        check("console: TERM=dumb cannot address the cursor: the local console runs headless" in events(world),
              events(world))
        check(events(world)[-1] == "call end: quit, exit 0", events(world))
    finally:
        tmux.kill()
        world.cleanup()
    print("a console that cannot be drawn never traps keys")


def case_node(args):
    world = World(args, port=1, seed=9, money=1200)
    try:
        ours, theirs = socket.socketpair()
        env = door_env(world, ZEVUR_COM1="fd:%d" % theirs.fileno())
        env["_pass_fds"] = (theirs.fileno(),)
        first = Door(world, args, ["/N1", "/DEBUG"], env)
        theirs.close()
        read_until(ours.fileno(), MENU_PROMPT)
        before = tree_digest(world.dir)
        started = time.monotonic()
        # The second caller comes in on a connection of his own: he is told
        # before the door hangs up.
        busy_ours, busy_theirs = socket.socketpair()
        busy_env = door_env(world, ZEVUR_COM1="fd:%d" % busy_theirs.fileno())
        busy_env["_pass_fds"] = (busy_theirs.fileno(),)
        second = Door(world, args, ["/N1"], busy_env)
        busy_theirs.close()
        code = second.wait()
        took = time.monotonic() - started
        heard = read_until_closed(busy_ours)
        check(heard == b"\r\nAll nodes are busy. Please call again later.\r\n",
              "the busy caller heard %r" % heard)
        check(code == 4, "the second door ended with %s, want 4" % code, second.stderr())
        line = "Node 1 is in use by pid %d: another door runs its call; this one ends and touches nothing" % first.proc.pid
        check(line in second.stderr(), "the second door said %r" % second.stderr())
        check(tree_digest(world.dir) == before, "the second door changed a file")
        check(events(world)[-1] == "refused: %s, exit 4" % line, events(world)[-1:])
        ours.sendall(b"q")
        check(first.wait() == 0, "the first door did not end normally")
        ours.close()
        check_call_logged(world, "COM1: fd:", "call end: quit, exit 0")
        log = events(world)
        check("file: open for reading KR-INFO.1: ok" in log, "no file operation in debug mode", log)
        check([l for l in log if l.startswith("link: opened fd:")], "no link event in debug mode", log)
        print("second door refused in %.3f s" % took)
    finally:
        world.cleanup()
    readme_listener(args)


def readme_listener(args):
    """The README's telnet node, run as documented (paths and port moved to
    the test's own): one call at a time on node 1."""
    world = World(args, port=1, seed=10)
    try:
        port = free_port()
        node = "\n".join(readme_block(args.readme, "#!/bin/sh"))
        check("ZEVUR_COM1=fd:3" in node, "the README's node script changed", node)
        bindir = os.path.join(world.root, "bin")
        os.makedirs(bindir, exist_ok=True)
        node = node.replace("/srv/kr", world.dir).replace("exec zevur", "exec " + shquote(args.zevur))
        node_path = os.path.join(bindir, "zevur-node.sh")
        with open(node_path, "w") as f:
            f.write(node.replace("ZEVUR_CONSOLE=none", "ZEVUR_CONSOLE=none ZEVUR_UUCP_LOCK_DIR=/nonexistent") + "\n")
        os.chmod(node_path, 0o755)
        listen = [l for l in readme_block(args.readme, "# one listener for node 1") if l and not l.startswith("#")]
        command = "\n".join(listen).replace("2323", str(port)).replace("/usr/local/bin/zevur-node.sh", node_path)
        loop = subprocess.Popen(["sh", "-c", command], cwd=world.root, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def connect():
                s = socket.socket()
                try:
                    s.connect(("127.0.0.1", port))
                    return s
                except OSError:
                    s.close()
                    return None
            first = eventually(connect, "the listener does not listen")
            read_until(first.fileno(), MENU_PROMPT)
            # While node 1 serves a call, nobody else gets in as that player:
            # the listener does not listen, so the port refuses him (as the
            # README says).
            second = connect()
            check(second is None, "the port took a second connection while node 1 served a call")
            if second is not None:
                second.settimeout(DEADLINE)
                data = b""
                try:
                    while True:
                        chunk = second.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                except OSError:
                    pass
                check(MENU_PROMPT not in data, "a second caller reached the menu of node 1")
                second.close()
            first.sendall(b"q")
            first.settimeout(DEADLINE)
            while first.recv(4096):
                pass
            first.close()
            # The node serves the next caller.
            third = eventually(connect, "the listener did not come back")
            read_until(third.fileno(), MENU_PROMPT)
            third.sendall(b"q")
            third.settimeout(DEADLINE)
            while third.recv(4096):
                pass
            third.close()
            eventually(lambda: len([e for e in events(world) if e.startswith("call end: ")]) == 2,
                       "the second call's end was not logged")
        finally:
            os.killpg(loop.pid, 9)
            loop.wait()
        ends = [e for e in events(world) if e.startswith("call end: ")]
        check(len(ends) == 2 and all(e == "call end: quit, exit 0" for e in ends),
              "the listener's calls are logged as %s" % ends, events(world))
    finally:
        world.cleanup()
    print("the README's listener serves one call per node")


# A pty pair whose slave side the test keeps open too, so that the master
# reads no EIO before the door has opened the slave.
held_slaves = []


def open_pty():
    master, slave = pty.openpty()
    held_slaves.append(slave)
    return master, os.ttyname(slave)


def picocom_pid(device):
    """The pid of the picocom that has `device` on its command line."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"picocom" and device.encode() in argv:
            return int(entry)
    raise harness.Failure("no picocom runs on %s" % device)


def case_serial(args):
    world = World(args, port=1, seed=12, players=4)
    subprocess.run([args.world_tool, world.dir, "--add-node", "2", "--player", "1", "--port", "1"],
                   check=True, capture_output=True)
    try:
        master, device = open_pty()
        first = Door(world, args, ["/N1"], door_env(world, ZEVUR_COM1=device + ",nocarrier"))
        read_until(master, MENU_PROMPT)
        lock = os.path.join(world.root, "LCK.." + os.path.basename(device))
        check(open(lock).read() == "%10d\n" % first.proc.pid, "the lock file holds %r" % open(lock).read())
        second = Door(world, args, ["/N2"], door_env(world, ZEVUR_COM1=device + ",nocarrier"))
        # Its port did not open and no terminal is at its console: nobody
        # can play that call.
        check(second.wait() == 5, "the second door's exit code")
        want = "port in use by pid %d (ZEVUR_COM1=%s,nocarrier)" % (first.proc.pid, device)
        check(want in screen(world).replace("\n", ""), "the second door does not say %r" % want, screen(world))
        os.write(master, b"q")
        check(first.wait() == 0, "the first door's exit code")
        os.close(master)
        check(not os.path.exists(lock), "the lock file stayed")
    finally:
        world.cleanup()

    # picocom holds the line.
    world = World(args, port=1, seed=12)
    tmux = Tmux(world)
    try:
        master, device = open_pty()
        script = os.path.join(world.root, "picocom.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec picocom -b 38400 %s\n" % shquote(device))
        os.chmod(script, 0o755)
        os.makedirs(os.path.join(world.root, "bin"), exist_ok=True)
        tmux.start([script], os.path.join(world.root, "picocom.rc"))
        tmux.wait_for(lambda rows: any("Terminal ready" in r for r in rows), "picocom did not start")
        holder = picocom_pid(device)
        door = Door(world, args, ["/N1"], door_env(world, ZEVUR_COM1=device))
        check(door.wait() == 5, "exit code")
        want = "port in use by pid %d (ZEVUR_COM1=%s)" % (holder, device)
        check(want in screen(world).replace("\n", ""), "the door does not say %r" % want, screen(world))
        check(events(world)[-1] == "call end: port did not open, exit 5", events(world))
        os.close(master)
    finally:
        tmux.kill()
        world.cleanup()
    print("a serial line serves one program")


def case_nocarrier(args):
    """A 3-wire line: the door on one end of a pty pair (socat) with
    ,nocarrier, picocom on the other; when picocom quits the pair closes and
    the door ends through its normal end."""
    world = World(args, port=1, seed=13, money=1000)
    tmux = Tmux(world)
    relay = None
    try:
        door_end = os.path.join(world.root, "door.tty")
        caller_end = os.path.join(world.root, "caller.tty")
        relay = subprocess.Popen(
            # wait-slave: socat keeps no hold of the caller's end, so that
            # picocom's close is the end of the pair.
            ["socat", "-t", "0.1", "PTY,link=%s,raw,echo=0" % door_end,
             "PTY,link=%s,raw,echo=0,wait-slave" % caller_end],
            cwd=world.root, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: os.path.exists(door_end) and os.path.exists(caller_end), "socat made no ptys")
        script = os.path.join(world.root, "picocom.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec picocom -q -b 38400 %s\n" % shquote(caller_end))
        os.chmod(script, 0o755)
        os.makedirs(os.path.join(world.root, "bin"), exist_ok=True)
        tmux.start([script], os.path.join(world.root, "picocom.rc"))
        door = Door(world, args, ["/N1"], door_env(world, ZEVUR_COM1=door_end + ",nocarrier,noflow"))
        tmux.wait_for(lambda rows: any("Your Command, Sire?" in r for r in rows), "no menu in picocom")
        tmux.keys("C-a", "C-x")  # picocom quits
        quit_at = time.monotonic()
        code = door.wait()
        took = time.monotonic() - quit_at
        check(code == 0, "exit %s" % code, door.stderr())
        check(took < 5, "the door took %.1f s to see the hang-up" % took)
        check_call_logged(world, "COM1: %s,nocarrier,noflow (serial line" % door_end,
                          re.compile(r"call end: hang-up \(.*\), exit 0"))
        check(world.info_lines()[16] == "1000", "the game info was not written back")
        print("nocarrier line ended %.2f s after picocom quit: %s" % (took, events(world)[-1]))
    finally:
        tmux.kill()
        if relay is not None and relay.poll() is None:
            relay.kill()
            relay.wait()
        world.cleanup()


def case_log(args):
    rows = [
        # ZEVUR_LOG, the reason the warning gives
        ("/dev/full", "write /dev/full: No space left on device"),
        ("missing/ZEVUR.LOG", "open missing/ZEVUR.LOG: No such file or directory"),
    ]
    for setting, reason in rows:
        world = World(args, port=1, seed=14, money=800)
        try:
            ours, theirs = socket.socketpair()
            env = door_env(world, ZEVUR_COM1="fd:%d" % theirs.fileno(), ZEVUR_LOG=setting)
            env["_pass_fds"] = (theirs.fileno(),)
            door = Door(world, args, ["/N1"], env)
            theirs.close()
            read_until(ours.fileno(), MENU_PROMPT)
            ours.sendall(b"q")
            check(door.wait() == 0, "%s: the call did not end normally" % setting, door.stderr())
            ours.close()
            warning = "Warning: the call log is not written: " + reason
            # On a line of its own, wrapped at column 80 of the console.
            joined = "".join(r.ljust(80)[:80] for r in screen(world).split("\n"))
            padded = warning.ljust((len(warning) + 79) // 80 * 80)
            at = joined.find(padded)
            check(at >= 0 and at % 80 == 0, "%s: the console does not say %r" % (setting, warning),
                  screen(world))
            check(door.stderr().splitlines() == [warning], "%s: standard error holds %r" % (setting, door.stderr()))
            check(world.info_lines()[16] == "800", "%s: the game info was not written back" % setting)
            check(not os.path.exists(world.path("ZEVUR.LOG")), "%s: a log was written in the game directory" % setting)
        finally:
            world.cleanup()
    # The system log: the C library drops every line in silence when no
    # logger listens on /dev/log, so the door looks and says so.
    world = World(args, port=1, seed=14)
    try:
        ours, theirs = socket.socketpair()
        env = door_env(world, ZEVUR_COM1="fd:%d" % theirs.fileno(), ZEVUR_LOG="syslog")
        env["_pass_fds"] = (theirs.fileno(),)
        door = Door(world, args, ["/N1"], env)
        theirs.close()
        read_until(ours.fileno(), MENU_PROMPT)
        ours.sendall(b"q")
        check(door.wait() == 0, "syslog: the call did not end normally", door.stderr())
        ours.close()
        warning = "Warning: the call log is not written: connect to /dev/log: %s (ZEVUR_LOG=syslog)"
        said = [l for l in door.stderr().splitlines() if "call log" in l]
        if os.path.exists("/dev/log"):
            check(said == [] or said[0].startswith("Warning: the call log is not written: connect to /dev/log: "),
                  "syslog: standard error holds %r" % door.stderr())
        else:
            check(said == [warning % "No such file or directory"], "syslog: standard error holds %r" % door.stderr())
        check(not os.path.exists(world.path("ZEVUR.LOG")), "syslog: a log was written in the game directory")
    finally:
        world.cleanup()
    print("a call log that cannot be written never stops a call")


def case_nogame(args):
    """A start where no game is, --help's short form among them (the door
    takes -h and /? for switches it ignores): run-time error 2, a line that
    names the directory, and nothing made there."""
    for switches in (["-h"], ["/?"], ["/N1"], ["/N1", "/DEBUG"]):
        scratch = tempfile.mkdtemp(prefix="zevur-nogame-")
        try:
            result = subprocess.run([args.zevur] + switches, cwd=scratch, capture_output=True,
                                    env=door_env(None), timeout=DEADLINE)
            check(result.returncode == 2, "%s: exit %d" % (switches, result.returncode))
            cause = ("no game in %s: none of the host game's files (ALLIES.DAT, PLANETS.KR, "
                     "USERS.KR, KR-INFO.<node>) is there" % os.path.realpath(scratch))
            check(result.stderr.decode().splitlines() == ["Runtime error 2", cause],
                  "%s: standard error holds %r" % (switches, result.stderr))
            check(os.listdir(scratch) == [], "%s left files: %s" % (switches, os.listdir(scratch)))
        finally:
            shutil.rmtree(scratch)
    print("a start where no game is names the directory and leaves it empty")


CASES = {
    "nogame": case_nogame,
    "errors": case_errors,
    "info": case_info,
    "ports": case_ports,
    "term": case_term,
    "node": case_node,
    "serial": case_serial,
    "nocarrier": case_nocarrier,
    "log": case_log,
}


def main():
    args = parse_args()
    harness.run_case(CASES[args.case], args)


if __name__ == "__main__":
    main()
