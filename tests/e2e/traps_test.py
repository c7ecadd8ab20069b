"""What a new sysop ran into, run as he ran it, one case per run (--case):

portless  a ZEVUR_COM<n> set for a port the game info does not name is a
          warning on the console and in the call log; a call with no port
          and no terminal for its console (nobody to play) ends at once
          with exit code 5 and a line saying why; the README's sample world
          for a telnet node names COM 1
fulldisk  a run-time error at the call's end (a full disk while the game
          info is written back) stands on a clean line of the sysop's
          terminal, nothing of "De-initting Comm" left beside it
monitor   zevur-monitor for a node without a door says so, for a node that
          never ran and for one whose door was killed
pty       the README's pty pair, as it stands (no ",nocarrier"): the caller
          plays, and his side closing ends the call through its normal end
keys      a telnet caller's Delete, arrows and Home (VT and SS3 forms) while
          he names his spy: none of them becomes text of the codename, and
          Delete erases as Backspace does
"""

import os
import re
import select
import signal
import socket
import subprocess
import tempfile
import time

import harness
from harness import Tmux, World, check, eventually, read_until, read_until_closed, readme_block, shquote
from calllog import events

MENU_PROMPT = b"Your Command, Sire? ("
DEADLINE = 20.0


def parse_args():
    parser = harness.argument_parser()
    parser.add_argument("--monitor", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--case", required=True)
    return parser.parse_args()


def door_env(world, **extra):
    """The world's door environment, with the monitors' sockets in it too."""
    return harness.door_env(world, **{"ZEVUR_MONITOR_DIR": os.path.join(world.root, "monitors"), **extra})


def screen_rows(world):
    with open(world.path("screen.dump"), "rb") as f:
        return f.read().decode("cp437").split("\n")


def joined_screen(world):
    """The console's rows as one text, a line wrapped at column 80 whole."""
    return "".join(r.ljust(80)[:80] for r in screen_rows(world))


def run_door(world, args, env, pass_fds=(), stdio=None):
    err_path = os.path.join(world.root, "stderr.%d" % time.monotonic_ns())
    with open(err_path, "wb") as err:
        proc = subprocess.Popen([args.zevur, "/N1"], cwd=world.dir, env=env,
                                stdin=stdio if stdio is not None else subprocess.DEVNULL,
                                stdout=stdio if stdio is not None else err,
                                stderr=stdio if stdio is not None else err,
                                pass_fds=pass_fds, start_new_session=True)
    return proc, err_path


def wait_door(proc, timeout=DEADLINE):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise harness.Failure("the door did not end within %.0f s" % timeout)


def case_portless(args):
    warning = ("Warning: ZEVUR_COM1 is set, but KR-INFO.1 names no port (COM 0, the local console only): "
               "ZEVUR_COM1 is not used")
    nobody = "Nobody can play: KR-INFO.1 names no port (COM 0) and the local console has no terminal; the call ends"
    rows = [
        # name, how the caller is connected, extra settings, the warning, the line why
        ("telnet socket as fd:3", "fd", {}, warning, nobody),
        ("standard input and output", "stdio", {}, warning, nobody),
        ("no binding, no monitor", None, {"ZEVUR_MONITOR": "none"}, None,
         nobody.replace("no terminal;", "no terminal and no monitor socket;")),
    ]
    for name, link, extra, want_warning, want_line in rows:
        # The world of the trap: the sample world's default port, 0.
        world = World(args, port=0, seed=21, money=900)
        try:
            before = world.info_lines()
            ours = None
            env = door_env(world, **extra)
            pass_fds = ()
            stdio = None
            if link == "fd":
                listener = socket.socket()
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                ours = socket.create_connection(listener.getsockname())
                theirs, _ = listener.accept()
                listener.close()
                env["ZEVUR_COM1"] = "fd:%d" % theirs.fileno()
                pass_fds = (theirs.fileno(),)
            elif link == "stdio":
                ours, theirs = socket.socketpair()
                env["ZEVUR_COM1"] = "stdio"
                stdio = theirs
            started = time.monotonic()
            proc, err_path = run_door(world, args, env, pass_fds, stdio)
            if ours is not None:
                theirs.close()
            code = wait_door(proc)
            took = time.monotonic() - started
            check(code == 5, "%s: exit %s, want 5" % (name, code), open(err_path).read())
            check(took < 5, "%s: the door took %.1f s to end" % (name, took))
            if ours is not None:
                received = read_until_closed(ours)
                check(received == b"", "%s: the caller received %r" % (name, received))
            screen = joined_screen(world)
            log = events(world)
            if want_warning:
                at = screen.find(want_warning.ljust((len(want_warning) + 79) // 80 * 80))
                check(at >= 0 and at % 80 == 0, "%s: no warning on a line of its own" % name, screen)
                check(want_warning in log, "%s: no warning in the call log" % name, log)
            else:
                check(not [l for l in log if l.startswith("Warning")], "%s: warnings %s" % (name, log))
            check(want_line in screen, "%s: the console does not say %r" % (name, want_line), screen)
            if link != "stdio":
                err = open(err_path).read().splitlines()
                check(want_line in err, "%s: standard error holds %r" % (name, err))
            check(log[-1] == "call end: nobody to play, exit 5", "%s: the log ends %s" % (name, log[-1:]))
            check(world.info_lines() == before, "%s: the game info was rewritten" % name)
        finally:
            world.cleanup()

    # A binding for another port than the game info's: a warning, and the
    # call goes on through the port that the game info names.
    world = World(args, port=2, seed=21)
    try:
        ours, theirs = socket.socketpair()
        env = door_env(world, ZEVUR_COM1="fd:%d" % theirs.fileno(), ZEVUR_COM2="fd:%d" % theirs.fileno())
        proc, err_path = run_door(world, args, env, (theirs.fileno(),))
        theirs.close()
        read_until(ours, MENU_PROMPT)
        ours.sendall(b"q")
        check(wait_door(proc) == 0, "port 2: the call did not end normally", open(err_path).read())
        ours.close()
        other = "Warning: ZEVUR_COM1 is set, but KR-INFO.1 names COM2: ZEVUR_COM1 is not used"
        check(other in joined_screen(world), "port 2: no warning on the console", joined_screen(world))
        check(other in events(world), "port 2: no warning in the call log", events(world))
        check(events(world)[-1] == "call end: quit, exit 0", events(world))
    finally:
        world.cleanup()

    # The README's telnet node makes its world with a port, and the caller
    # it hands over plays.
    block = readme_block(args.readme, "# a sample world for the telnet node: its caller on COM 1")
    commands = [l for l in block if l and not l.startswith("#")]
    check(len(commands) == 1 and commands[0].startswith("zevur-world /srv/kr "), "the README's block", block)
    scratch = tempfile.mkdtemp(prefix="zevur-e2e-")
    try:
        game = os.path.join(scratch, "game")
        command = commands[0].replace("zevur-world", shquote(args.world_tool)).replace("/srv/kr", game)
        subprocess.run(["sh", "-c", command], check=True, capture_output=True)
        with open(os.path.join(game, "KR-INFO.1"), "rb") as f:
            line5 = f.read().split(b"\r\n")[4]
        check(line5 == b"1", "the README's world names port %r" % line5)
    finally:
        subprocess.run(["rm", "-rf", scratch])
    print("a port the game info does not name is told; nobody to play ends at once")


def case_fulldisk(args):
    if os.geteuid() != 0:
        print("not root: no tmpfs to fill; the case is skipped")
        return
    world = World(args, port=1, seed=22)
    tmux = Tmux(world)
    try:
        root = world.root
        os.makedirs(os.path.join(root, "bin"), exist_ok=True)
        os.makedirs(os.path.join(root, "small"))
        sock = os.path.join(root, "caller.sock")
        fill, filled = os.path.join(root, "fill"), os.path.join(root, "filled")
        rc = os.path.join(root, "door.rc")
        # In a mount namespace of its own: the game directory on a small
        # tmpfs, which the script fills when the test says so.
        script = os.path.join(root, "bin", "door.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            f.write("mount -t tmpfs -o size=512k zevur-full %s || exit 90\n" % shquote(os.path.join(root, "small")))
            f.write("cp -a %s %s/game || exit 91\n" % (shquote(world.dir), shquote(os.path.join(root, "small"))))
            f.write("cd %s/game || exit 92\n" % shquote(os.path.join(root, "small")))
            f.write("( while [ ! -e %s ]; do sleep 0.05; done; cat /dev/zero > %s/filler 2>/dev/null; : > %s ) &\n"
                    % (shquote(fill), shquote(os.path.join(root, "small")), shquote(filled)))
            f.write("export ZEVUR_CONSOLE=$(tty) ZEVUR_COM1=stdio ZEVUR_UUCP_LOCK_DIR=%s ZEVUR_MONITOR=none\n"
                    % shquote(root))
            f.write("socat UNIX-LISTEN:%s EXEC:%s,nofork\n" % (shquote(sock), shquote(args.zevur + " /N1")))
            f.write("echo $? > %s.part && mv %s.part %s\n" % ((shquote(rc),) * 3))
            f.write("sleep 600\n")
        os.chmod(script, 0o755)
        tmux.start(["unshare", "-m", script], os.path.join(root, "pane.rc"))
        caller = eventually(lambda: connect_unix(sock), "the door's line does not listen\n" + tmux.describe())
        read_until(caller, MENU_PROMPT)
        open(fill, "w").close()
        eventually(lambda: os.path.exists(filled), "the disk was not filled")
        caller.sendall(b"q")
        eventually(lambda: os.path.exists(rc), "the door did not end\n" + tmux.describe())
        caller.close()
        check(open(rc).read().strip() == "28", "exit %s, want 28" % open(rc).read().strip(), tmux.describe())
        tmux.wait_for(lambda rows: any("Runtime error" in r for r in rows), "no run-time error on the console")
        rows = [r.rstrip() for r in tmux.rows()]
        at = [i for i, r in enumerate(rows) if r.startswith("Runtime error")][0]
        check(rows[at] == "Runtime error 28", "the error line is %r" % rows[at], tmux.describe())
        check("No space left on device" in rows[at + 1], "the cause line is %r" % rows[at + 1], tmux.describe())
    finally:
        tmux.kill()
        world.cleanup()
    print("a run-time error at the end stands on a clean line")


def connect_unix(path):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(path)
        return s
    except OSError:
        s.close()
        return None


def monitor(args, world, *extra):
    env = dict(os.environ, ZEVUR_MONITOR_DIR=os.path.join(world.root, "monitors"))
    return subprocess.run([args.monitor, "--dir", world.dir] + list(extra), capture_output=True, text=True,
                          env=env, timeout=DEADLINE)


def case_monitor(args):
    world = World(args, port=0, seed=23)
    try:
        os.makedirs(os.path.join(world.root, "monitors"), mode=0o700)
        want = "zevur-monitor: no door runs on node 5 in %s\n" % world.dir
        result = monitor(args, world, "5")
        check(result.returncode == 1 and result.stderr == want,
              "a node that never ran: exit %d, %r" % (result.returncode, result.stderr))
        # A door killed mid-call leaves its socket behind.
        proc, err_path = run_door(world, args, door_env(world))
        eventually(lambda: "local" in monitor(args, world).stdout, "the door is not listed")
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        check([n for n in os.listdir(os.path.join(world.root, "monitors"))], "the killed door left no socket")
        result = monitor(args, world, "1")
        check(result.returncode == 1 and result.stderr == want.replace("node 5", "node 1"),
              "a killed door: exit %d, %r" % (result.returncode, result.stderr))
    finally:
        world.cleanup()
    print("a node without a door is named as such")


def case_pty(args):
    block = readme_block(args.readme, "# a pty pair: the door on /tmp/door, the caller on /tmp/caller")
    commands = [l.strip() for l in block if l.strip() and not l.strip().startswith("#")]
    check(len(commands) == 2 and commands[0].startswith("socat ") and commands[0].endswith(" &"),
          "the README's pty block changed", block)
    check("nocarrier" not in commands[1], "the README's pty block asks for ,nocarrier", block)
    world = World(args, port=1, seed=24, money=700)
    relay = None
    door = None
    try:
        door_end, caller_end = os.path.join(world.root, "door"), os.path.join(world.root, "caller")
        socat = commands[0][:-1].strip().replace("/tmp/door", door_end).replace("/tmp/caller", caller_end)
        relay = subprocess.Popen(["sh", "-c", "exec " + socat], start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: os.path.exists(door_end) and os.path.exists(caller_end), "socat made no ptys")
        line = commands[1].replace("/srv/kr", shquote(world.dir)).replace("/tmp/door", door_end)
        line = line.replace("zevur /N1", shquote(args.zevur) + " /N1")
        door = subprocess.Popen(["sh", "-c", line], env=door_env(world), start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        caller = os.open(caller_end, os.O_RDWR | os.O_NOCTTY)
        got = b""
        deadline = time.monotonic() + DEADLINE
        while MENU_PROMPT not in got:
            check(time.monotonic() < deadline, "no menu on the caller's pty", got[-300:])
            r, _, _ = select.select([caller], [], [], 0.5)
            if r:
                got += os.read(caller, 4096)
        os.close(caller)
        closed = time.monotonic()
        code = wait_door(door)
        took = time.monotonic() - closed
        check(code == 0, "exit %s" % code)
        check(took < 5, "the door took %.1f s to see the hang-up" % took)
        log = events(world)
        check([l for l in log if l.startswith("call start: COM1: %s (serial line, no modem lines)" % door_end)],
              "the call start", log)
        check(log[-1].startswith("call end: hang-up"), "the call end", log)
        check(world.info_lines()[16] == "700", "the game info was not written back")
        print("the pty pair's call ended %.2f s after the caller closed" % took)
    finally:
        for proc in (door, relay):
            if proc is not None and proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        world.cleanup()


def case_keys(args):
    world = World(args, port=1, seed=25, money=1200)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    theirs, _ = listener.accept()
    listener.close()
    try:
        proc, err_path = run_door(world, args, door_env(world, ZEVUR_COM1="fd:%d" % theirs.fileno()),
                                  (theirs.fileno(),))
        theirs.close()
        read_until(caller, MENU_PROMPT)
        caller.sendall(b"h")
        read_until(caller, b"start out: ")
        home = world.own_planets()[0]
        caller.sendall(harness.planet_code(home).encode())
        read_until(caller, b"random Codename): ")
        # Each key as its own send, as a terminal sends them when typed.
        for key in (b"a", b"b", b"\x1b[D", b"\x1b[3~", b"c", b"\x1b[1~", b"\x1bOH", b"\x1bOD", b"d", b"\r"):
            caller.sendall(key)
        got = read_until(caller, b"reporting for duty")
        caller.sendall(b"q")
        check(wait_door(proc) == 0, "the call did not end normally", open(err_path).read())
        caller.close()
        spies = [s for s in world.spies() if s["owner"] == world.player] if world.spies() else []
        check(len(spies) == 1, "no spy of the caller in ZEVUR.DAT", world.spies())
        check(spies[0]["codename"] == "Acd", "the codename is %r, want 'Acd'" % spies[0]["codename"])
        # The echo, colour codes taken out: the letters, Delete's erase, Enter.
        echo = re.sub(rb"\x1b\[[0-9;]*m", b"", got)
        check(echo.startswith(b"Ab\b \bcd\r\n"), "the echo is %r" % echo[:60])
    finally:
        world.cleanup()
    print("editing keys are no text of the codename")


CASES = {"portless": case_portless, "fulldisk": case_fulldisk, "monitor": case_monitor, "pty": case_pty, "keys": case_keys}


def main():
    args = parse_args()
    harness.run_case(CASES[args.case], args)


if __name__ == "__main__":
    main()
