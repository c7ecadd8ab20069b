"""The sysop's console of headless nodes, through the built programs: doors
with ZEVUR_CONSOLE=none and the caller on a socket (socat as the BBS, the
telnet client as the caller), zevur-monitor in a private tmux server.

--scenario list:   two running nodes of one game and one of another are
                   listed; a killed door's stale socket is not listed and the
                   next door on that node replaces it.
--scenario drive:  attach: the greeting and the status bar; F2 does on the
                   monitor what it does on the local console; an Alt-C chat
                   typed in the monitor reaches the caller byte for byte as
                   the local console's chat does; detach leaves the call
                   running; a second monitor and a viewer at once; F6 in the
                   monitor ends the call with the money written back.
--scenario local:  a session without a port: the monitor's keys are the
                   player's own.
--scenario robust: bad monitors (garbage, half a message, a huge message,
                   connect-and-vanish), one that stops reading, and another
                   user (nobody) leave the caller's bytes and timing as they
                   are without them.
"""

import copy
import fcntl
import os
import re
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time

from harness import (
    WAIT,
    Failure,
    Node,
    Tmux,
    World,
    check,
    check_no_leftovers,
    eventually,
    run,
    telnet_caller,
)

MENU_PROMPT = "Your Command, Sire? (?-Help): "
GREETING = "... and you find yourself walking into the local Vuv Oduvo."
BANNER = "  Brackmoor Software   KORVATHI REALMS MODULE:  ZEVUR V1.00"
HELP_LINE = "ecurity Sweep  "


def status_bar_ok(name):
    def ok(rows):
        row25 = rows[24].ljust(80)
        return rows[23].rstrip() == BANNER and row25[39:74] == "Alt-C - Chat w/ " + name.ljust(19)[:19]

    return ok


def private_monitor_dir(world):
    """Doors and monitors of this test use a socket directory of their own
    (inherited by socat, the doors and the tmux server)."""
    path = os.path.join(world.root, "monitors")
    os.environ["ZEVUR_MONITOR_DIR"] = path
    return path


def second_node(world, node, player):
    """Node `node` of the same game directory, for player `player`, with
    files of its own for the launcher."""
    world.add_node(node, player)
    other = copy.copy(world)
    other.node = node
    other.root = tempfile.mkdtemp(prefix="zevur-e2e-node-")
    other.load()
    return other


def monitor(args, *options):
    return subprocess.run([args.monitor] + list(options), capture_output=True, text=True, timeout=WAIT)


def listing(args, game_dir):
    result = monitor(args, "--dir", game_dir)
    check(result.returncode == 0 and result.stdout, "zevur-monitor's listing failed (exit %d)" % result.returncode,
          repr(result.stdout), repr(result.stderr))
    return result.stdout


def listed_nodes(text):
    return [int(line.split()[0]) for line in text.splitlines()[1:] if line.strip()]


def start_call(world, **node_options):
    """A call at its menu prompt, its node listening for monitors: the door
    offers its socket at its first wait, just after the prompt is out."""
    node = Node(world, mode="socket", **node_options)
    port = node.start()
    caller = telnet_caller(world, port)
    caller.expect(MENU_PROMPT)
    eventually(lambda: world.node in listed_nodes(monitor(world.args, "--dir", world.dir).stdout),
               "node %d does not offer its monitor socket" % world.node)
    return node, caller


# --------------------------------------------------------------------------


def scenario_list(args):
    a = World(args, port=1, seed=3, name="Rachael Tyrell")
    a2 = second_node(a, 2, 1)
    b = World(args, port=1, seed=5, name="Pris Stratton")
    sockets = private_monitor_dir(a)
    nodes, callers = [], []
    try:
        for world in (a, a2, b):
            node, caller = start_call(world)
            nodes.append(node)
            callers.append(caller)

        text = listing(args, a.dir)
        check(listed_nodes(text) == [1, 2], "game A does not list nodes 1 and 2", text)
        check(text.splitlines()[0].split() == ["Node", "Caller", "Link", "Since", "Idle"], "listing header", text)
        row1, row2 = text.splitlines()[1:3]
        check(re.match(r"^   1  Rachael Tyrell +fd:3 +\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \d+:\d\d:\d\d$", row1),
              "node 1's row", text)
        check(row2.startswith("   2  %s " % a2.user_name), "node 2's row", text)
        text_b = subprocess.run([args.monitor], cwd=b.dir, capture_output=True, text=True, timeout=WAIT).stdout
        check(listed_nodes(text_b) == [1] and "Pris Stratton" in text_b, "game B (run in its directory)", text_b)
        print(text + text_b)

        # A killed door leaves its socket; it is not listed, and the next
        # door on that node replaces it.
        names = sorted(os.listdir(sockets))
        check(len(names) == 3, "three sockets", names)
        path2 = [os.path.join(sockets, n) for n in names if n.endswith("-2.sock")][0]
        os.kill(nodes[1].proc.pid, signal.SIGKILL)
        nodes[1].proc.wait()
        callers[1].wait_closed()
        # Closed only at the end: its reader thread may still read its
        # descriptor, which must not be reused meanwhile.
        callers.append(callers[1])
        check(os.path.exists(path2), "the killed door's socket is not there to be stale")
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(path2)
            raise Failure("something still listens on the killed door's socket")
        except ConnectionRefusedError:
            pass
        finally:
            probe.close()
        text = listing(args, a.dir)
        check(listed_nodes(text) == [1], "the listing after the kill is not node 1 alone", text)
        node, caller = start_call(a2)
        nodes[1], callers[1] = node, caller
        text = listing(args, a.dir)
        check(listed_nodes(text) == [1, 2], "node 2 after the restart", text)
        check(len(os.listdir(sockets)) == 3, "sockets after the restart", os.listdir(sockets))

        # A door that ends removes its own socket.
        callers[0].type("q")
        check(nodes[0].wait_end() == 0, "node 1 did not quit normally", nodes[0].stderr())
        eventually(lambda: len(os.listdir(sockets)) == 2, "node 1's socket stayed after its end")
    finally:
        for c in callers:
            c.kill()
        for n in nodes:
            n.stop()
    for world in (a, a2, b):
        check_no_leftovers(world)
        world.cleanup()


# --------------------------------------------------------------------------


def chat(caller, tmux, name):
    """The sysop's keys of one chat, typed on `tmux`: F2 (an empty page), Alt-C,
    "hi", Esc. Returns the caller's bytes from the first key on."""
    caller.type("?")
    caller.expect(HELP_LINE)
    caller.expect(MENU_PROMPT)
    mark = len(caller.raw)
    tmux.keys("F2")
    tmux.wait_for(status_bar_ok(name), "the status bar after F2")
    tmux.keys("M-c")
    caller.expect("Surprise! You're in Chat with the Sysop!")
    tmux.literal("hi")
    caller.expect("hi")
    tmux.keys("Escape")
    caller.expect("We now return you to your regularly scheduled Door.")
    caller.expect(MENU_PROMPT)
    tmux.wait_for(lambda rows: any("We now return you to your regularly scheduled Door." in r for r in rows),
                  "the chat on the sysop's screen")
    return bytes(caller.raw[mark:])


def hire(caller, world):
    own = world.own_planets()
    caller.type("h")
    caller.expect("Where would you like him to start out: ")
    caller.type("ABCDEFGHIJ"[own[0] // 10] + str(own[0] % 10))
    caller.expect("random Codename): ")
    caller.type("dark fox\r")
    caller.expect("Dark Fox reporting for duty...")
    caller.expect(MENU_PROMPT)


def scenario_drive(args):
    name = "Rachael Tyrell"
    # The reference: the same call with the sysop at the local console.
    # Then a monitor watches beside the local console, which still ends the
    # call with F6.
    ref = World(args, port=1, money=1200, seed=3, name=name)
    private_monitor_dir(ref)
    tmux_ref = Tmux(ref)
    beside_home = copy.copy(ref)
    beside_home.root = tempfile.mkdtemp(prefix="zevur-e2e-beside-")
    os.makedirs(os.path.join(beside_home.root, "bin"))
    beside = Tmux(beside_home)
    beside.socket += "-beside"
    try:
        node = Node(ref, mode="socket", console=None, tty_path="/dev/tty", in_tmux=tmux_ref)
        port = node.start()
        caller = telnet_caller(ref, port)
        try:
            caller.expect(MENU_PROMPT)
            tmux_ref.wait_for(status_bar_ok(name), "the local console's status bar")
            local_chat = chat(caller, tmux_ref, name)
            beside.start([args.monitor, "--dir", ref.dir, "1"], os.path.join(beside_home.root, "rc"))
            beside.wait_for(status_bar_ok(name), "the monitor beside the local console")
            tmux_ref.keys("F6")
            check(node.wait_end() == 0, "the reference call did not end with F6", node.stderr())
            beside.wait_for(lambda rows: any("The call on node 1 has ended." in r for r in rows),
                            "the monitor beside the local console did not see the end")
        finally:
            caller.kill()
            tmux_ref.kill()
            beside.kill()
            node.stop()
        check_no_leftovers(ref)
    finally:
        ref.cleanup()
        beside_home.cleanup()

    world = World(args, port=1, money=1200, seed=3, name=name)
    sockets = private_monitor_dir(world)
    tmux = Tmux(world)
    # The viewer's terminal: a tmux server and pane script of its own.
    viewer_home = copy.copy(world)
    viewer_home.root = tempfile.mkdtemp(prefix="zevur-e2e-viewer-")
    os.makedirs(os.path.join(viewer_home.root, "bin"))
    viewer = Tmux(viewer_home)
    viewer.socket += "-viewer"
    rc = os.path.join(world.root, "monitor.rc")
    rc_view = os.path.join(world.root, "viewer.rc")
    node = caller = None
    try:
        node, caller = start_call(world)  # headless: ZEVUR_CONSOLE=none
        tmux.start([args.monitor, "--dir", world.dir, "1"], rc)
        tmux.wait_for(lambda rows: any(GREETING in r for r in rows), "the monitor does not show the greeting")
        tmux.wait_for(lambda rows: any(r.startswith(MENU_PROMPT.rstrip()) for r in rows), "no menu prompt on the monitor")
        tmux.wait_for(status_bar_ok(name), "the monitor does not show the status bar")
        for row in (23, 24):
            styled = tmux.styled_row(row)
            check("44m" in styled or "48;5;4m" in styled, "status row %d is not on blue: %r" % (row + 1, styled))

        monitor_chat = chat(caller, tmux, name)
        check(monitor_chat == local_chat,
              "the caller's bytes of the monitor's chat differ from the local console's",
              "local:   %r" % local_chat, "monitor: %r" % monitor_chat)
        tmux.wait_for(lambda rows: any(r.rstrip() == "hi" for r in rows), "the chat text on the monitor")
        print("the chat's %d bytes to the caller are the same from the monitor as from the local console"
              % len(monitor_chat))

        # Detach: the monitor ends, the call goes on.
        tmux.keys("C-]")
        tmux.wait_for(lambda rows: any("Detached from node 1; the call goes on." in r for r in rows),
                      "the monitor did not detach")
        eventually(lambda: os.path.exists(rc) and open(rc).read().strip() == "0", "the monitor's exit code")
        hire(caller, world)
        caller.type("?")
        caller.expect(HELP_LINE)
        caller.expect(MENU_PROMPT)

        # Two at once: one that drives, one that only watches.
        tmux.start([args.monitor, "--dir", world.dir, "1"], rc)
        viewer.start([args.monitor, "--view", "--dir", world.dir, "1"], rc_view)
        for t in (tmux, viewer):
            t.wait_for(lambda rows: any("Dark Fox reporting for duty..." in r for r in rows), "the hire on a monitor")
            t.wait_for(status_bar_ok(name), "the status bar on a monitor")
        mark = caller.mark()
        viewer.keys("F6")
        viewer.keys("M-c")
        caller.type("?")
        caller.expect(HELP_LINE)
        caller.expect(MENU_PROMPT)
        check("Surprise" not in caller.output_since(mark), "the viewer's Alt-C reached the door")
        viewer.wait_for(lambda rows: sum(1 for r in rows if r.startswith(MENU_PROMPT.rstrip())) >= 1,
                        "the viewer does not follow the call")

        tmux.keys("F6")
        code = node.wait_end()
        caller.wait_closed()
        check(code == 0, "the door ended with %s after F6" % code, node.stderr())
        check(world.info_lines()[16] == "700", "money %r after F6, want 700" % world.info_lines()[16])
        for t in (tmux, viewer):
            t.wait_for(lambda rows: any("The call on node 1 has ended." in r for r in rows),
                       "a monitor was not told that the call ended")
        check(os.listdir(sockets) == [], "the door left its socket", os.listdir(sockets))
    except Failure as failure:
        raise Failure(str(failure) + "\n" + tmux.describe() + "\n" + (node.stderr() if node else ""))
    finally:
        if caller:
            caller.kill()
        tmux.kill()
        viewer.kill()
        if node:
            node.stop()
    check_no_leftovers(world)
    world.cleanup()
    viewer_home.cleanup()


# --------------------------------------------------------------------------


def raw_monitor(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s


def attach_message(keys=True):
    return bytes([0x41, 7, 0]) + b"ZVMN" + struct.pack("<H", 1) + bytes([1 if keys else 0])


def read_message(s):
    """One message of the monitor protocol: (type, payload)."""
    def exactly(n):
        data = b""
        while len(data) < n:
            more = s.recv(n - len(data))
            check(more, "the door closed a good monitor")
            data += more
        return data

    kind, length = struct.unpack("<BH", exactly(3))
    return kind, exactly(length)


def rounds(caller, count):
    """`count` commands, help screens and reports by turns, so that every one
    changes the screen; their bytes and the time each took."""
    mark = len(caller.raw)
    times = []
    for i in range(count):
        start = time.monotonic()
        if i % 2 == 0:
            caller.type("?")
            caller.expect(HELP_LINE)
        else:
            caller.type("r")
            caller.expect("You don't have a spy!  Try hiring one first!")
        caller.expect(MENU_PROMPT)
        times.append(time.monotonic() - start)
    return bytes(caller.raw[mark:]), times


def scenario_robust(args):
    world = World(args, port=1, seed=3, name="Rachael Tyrell")
    sockets = private_monitor_dir(world)
    node = caller = None
    held = []
    try:
        node, caller = start_call(world)
        path = os.path.join(sockets, os.listdir(sockets)[0])
        baseline, times = rounds(caller, 200)

        # Another user: the game directory is open to him, the sockets' is not.
        os.chmod(world.root, 0o755)
        os.chmod(world.dir, 0o755)
        mark = len(caller.raw)
        for options in (["--dir", world.dir, "1"], ["--dir", world.dir], ["--view", "--dir", world.dir, "1"]):
            result = subprocess.run(["runuser", "-u", "nobody", "--", "env", "ZEVUR_MONITOR_DIR=" + sockets,
                                     args.monitor] + options, capture_output=True, text=True, timeout=WAIT)
            check(result.returncode != 0 and "Permission denied" in result.stderr,
                  "nobody was not refused (%s)" % " ".join(options), result.stdout, result.stderr)
            check("Rachael" not in result.stdout + result.stderr, "nobody saw the call", result.stdout)
        try:
            os.stat(sockets)
        except OSError:
            raise Failure("the socket directory went away")
        check(oct(os.stat(sockets).st_mode & 0o777) == "0o700", "the socket directory's mode")
        check(oct(os.stat(path).st_mode & 0o777) == "0o600", "the socket's mode")

        # Bad monitors, and one that attaches and never reads.
        garbage = raw_monitor(path)
        garbage.sendall(b"GET / HTTP/1.0\r\n\r\n" * 100)
        half = raw_monitor(path)
        half.sendall(attach_message()[:5])
        huge = raw_monitor(path)
        try:
            huge.sendall(bytes([0x42, 0xFF, 0xFF]) + b"k" * 65535)
        except OSError:
            pass  # the door hung up on it part way: as it should
        vanish = raw_monitor(path)
        vanish.close()
        stuck = raw_monitor(path)
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        stuck.sendall(attach_message(keys=False))
        held += [garbage, half, huge, stuck]
        check(caller.raw[mark:] == b"", "the caller received something from the monitors' attempts",
              repr(bytes(caller.raw[mark:])))

        with_monitors, times_with = rounds(caller, 200)
        check(with_monitors == baseline, "the caller's bytes differ with the bad monitors attached")
        queued = struct.unpack("i", fcntl.ioctl(stuck.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]
        print("help screen round trip: without monitors median %.1f ms, max %.1f ms; with bad and stuck "
              "monitors median %.1f ms, max %.1f ms; the stuck monitor holds %d unread bytes"
              % (1000 * sorted(times)[100], 1000 * max(times), 1000 * sorted(times_with)[100],
                 1000 * max(times_with), queued))
        check(max(times_with) < 5.0, "a round took %.1f s with a stuck monitor" % max(times_with))

        # The door still serves a good monitor beside them.
        good = raw_monitor(path)
        good.settimeout(WAIT)
        hello, info = read_message(good), read_message(good)
        check(hello[0] == 1 and hello[1][:4] == b"ZVMN" and info[0] == 2, "a good monitor was not greeted")
        good.sendall(attach_message(keys=False))
        kind, frame = read_message(good)
        good.close()
        check(kind == 3 and len(frame) == 4002, "a good monitor got no whole frame")
        text = bytes(frame[2::2]).decode("cp437")
        check(MENU_PROMPT.rstrip() in text, "the good monitor's frame does not show the menu")

        caller.type("q")
        check(node.wait_end() == 0, "the call did not end normally", node.stderr())
        check(os.listdir(sockets) == [], "the door left its socket", os.listdir(sockets))
    finally:
        for s in held:
            s.close()
        if caller:
            caller.kill()
        if node:
            node.stop()
    check_no_leftovers(world)
    world.cleanup()


def scenario_local(args):
    """A session without a port and without a terminal: the monitor's keys
    are the player's own."""
    world = World(args, port=0, seed=3, name="Rachael Tyrell")
    private_monitor_dir(world)
    tmux = Tmux(world)
    rc = os.path.join(world.root, "monitor.rc")
    os.makedirs(os.path.join(world.root, "bin"), exist_ok=True)
    env = dict(os.environ, ZEVUR_CONSOLE="none")
    door = subprocess.Popen([args.zevur, "/N1"], cwd=world.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        eventually(lambda: "local" in listing(args, world.dir), "the local session is not listed")
        text = listing(args, world.dir)
        check(re.search(r"^   1  Rachael Tyrell +local ", text, re.M), "the local session's row", text)
        tmux.start([args.monitor, "--dir", world.dir, "1"], rc)
        tmux.wait_for(lambda rows: any("Using local console only" in r for r in rows), "the monitor shows no local session")
        tmux.wait_for(lambda rows: any(r.startswith(MENU_PROMPT.rstrip()) for r in rows), "no menu prompt on the monitor")
        tmux.keys("?")
        tmux.wait_for(lambda rows: any(HELP_LINE in r for r in rows), "the player's key from the monitor did nothing")
        tmux.keys("q")
        eventually(lambda: door.poll() is not None, "the player's quit from the monitor did not end the session")
        check(door.returncode == 0, "the local session ended with %s" % door.returncode, door.stderr.read())
        tmux.wait_for(lambda rows: any("The call on node 1 has ended." in r for r in rows),
                      "the monitor was not told that the session ended")
    finally:
        tmux.kill()
        if door.poll() is None:
            door.kill()
            door.wait()
    check_no_leftovers(world)
    world.cleanup()


def test(args):
    check(args.monitor, "--monitor is needed")
    scenarios = {"list": scenario_list, "drive": scenario_drive, "robust": scenario_robust, "local": scenario_local}
    scenarios[args.scenario](args)


if __name__ == "__main__":
    run(test)
