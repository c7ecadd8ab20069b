"""The door started as a BBS that launches native doors starts it: a
DOOR32.SYS in the drop-file directory (/D), written the way those BBSes
write it, and ZEVUR_COM1=door32. Each comm type drives a call:

2  a telnet socket the BBS accepted, open in the door as the file's handle:
   the Debian telnet client plays through it;
1  a serial line the BBS opened (one end of a pty pair), its handle
   likewise: the caller on the other end plays;
0  a local logon: the call is on the local console alone, played from the
   console's terminal.

A drop file that is missing, malformed or names a handle that is not open
makes the port fail with the reason, on the console and in the call log,
and the call ends as one whose port did not open.
"""

import os
import pty
import select
import socket
import subprocess
import time
import tty

import harness
from harness import World, check, eventually, read_until, telnet_caller
from calllog import events

MENU = "Your Command, Sire?"
DEADLINE = harness.WAIT


def door32_text(comm_type, handle, node=1, line_end="\n"):
    """The eleven lines: comm type, handle, speed, BBS name, user record,
    real name, alias, security, minutes left, emulation (1 ANSI), node."""
    lines = [str(comm_type), str(handle), "38400", "Linux BBS 1.12", "3", "Sample Caller", "Sample", "20",
             "60", "1", str(node)]
    return line_end.join(lines) + line_end


def door_env(world, **extra):
    """The world's door environment, its link named by the drop file."""
    return harness.door_env(world, **{"ZEVUR_COM1": "door32", "ZEVUR_MONITOR": "none", **extra})


def drop_dir(world, text, name="door32.sys"):
    """The BBS's node directory with its drop file (in the lower case the
    Linux BBSes write)."""
    path = os.path.join(world.root, "node1")
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        os.unlink(os.path.join(path, old))
    with open(os.path.join(path, name), "w") as f:
        f.write(text)
    return path


def start_door(args, world, drop, env, handle=None, fd=None):
    """The door with /N1 /D<drop>; the BBS's open descriptor `fd`, if any,
    moved to number `handle` by bash, as the BBS leaves it."""
    command = 'exec "$0" /N1 "/D$1"'
    pass_fds = ()
    if fd is not None:
        pass_fds = (fd,)
        if fd != handle:
            command = "exec %d<&%d %d<&-; %s" % (handle, fd, fd, command)
    return subprocess.Popen(["bash", "-c", command, args.zevur, drop], cwd=world.dir, env=env, pass_fds=pass_fds,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def wait_door(door):
    try:
        return door.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        raise harness.Failure("the door did not end")


def screen(world):
    with open(world.path("screen.dump"), "rb") as f:
        return f.read().decode("cp437")


def comm_type_2(args):
    world = World(args, port=1, seed=41, money=610)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = telnet_caller(world, listener.getsockname()[1])
    door = None
    try:
        conn, _ = listener.accept()
        drop = drop_dir(world, door32_text(2, 7, line_end="\r\n"))
        door = start_door(args, world, drop, door_env(world), handle=7, fd=conn.fileno())
        conn.close()
        caller.expect(MENU)
        caller.send(b"q")
        caller.wait_closed()
        check(wait_door(door) == 0, "exit code")
        log = events(world)
        check("drop file: telnet socket, handle 7 (%s/door32.sys)" % drop in log, "no drop file line", log)
        check([l for l in log if l.startswith("call start: COM1: fd:7 (telnet)")], "the call start", log)
        check(log[-1] == "call end: quit, exit 0", log)
        check(" \u25a0\u25a0\u25a0 DOOR32.SYS : telnet socket, handle 7 (%s/door32.sys)" % drop
              in screen(world).replace("\n", ""), "no report line", screen(world))
        check(world.info_lines()[16] == "610", "the game info was not written back")
    finally:
        caller.kill()
        listener.close()
        if door is not None and door.poll() is None:
            door.kill()
        world.cleanup()
    print("comm type 2: a telnet caller played through the socket handle")


def comm_type_1(args):
    world = World(args, port=1, seed=42, money=620)
    master, slave = pty.openpty()
    # The BBS set its line up (raw, 8 bits) before it handed it over.
    tty.setraw(slave)
    door = None
    try:
        drop = drop_dir(world, door32_text(1, 4))
        door = start_door(args, world, drop, door_env(world), handle=4, fd=slave)
        os.close(slave)
        read_until(master, MENU.encode())
        os.write(master, b"q")
        check(wait_door(door) == 0, "exit code")
        log = events(world)
        check("drop file: serial line, handle 4 (%s/door32.sys)" % drop in log, "no drop file line", log)
        check([l for l in log if l.startswith("call start: COM1: fd:4 ")], "the call start", log)
        check(log[-1] == "call end: quit, exit 0", log)
        check(world.info_lines()[16] == "620", "the game info was not written back")
    finally:
        os.close(master)
        if door is not None and door.poll() is None:
            door.kill()
        world.cleanup()
    print("comm type 1: the caller on the serial line's other end played")


def comm_type_0(args):
    world = World(args, port=1, seed=43, money=630)
    master, slave = pty.openpty()
    door = None
    try:
        drop = drop_dir(world, door32_text(0, 0))
        env = door_env(world, ZEVUR_CONSOLE=os.ttyname(slave), TERM="xterm")
        door = start_door(args, world, drop, env)
        eventually(lambda: "call start: local console only" in events(world), "no local call start")
        # The console's terminal draws the menu; its keys are the player's.
        drawn = b""
        deadline = time.monotonic() + DEADLINE
        while b"Command, Sire?" not in drawn:
            check(time.monotonic() < deadline, "no menu on the console's terminal", drawn[-300:])
            r, _, _ = select.select([master], [], [], 0.5)
            if r:
                drawn += os.read(master, 65536)
        os.write(master, b"q")
        check(wait_door(door) == 0, "exit code")
        log = events(world)
        check("drop file: local call (%s/door32.sys)" % drop in log, "no drop file line", log)
        check(log[-1] == "call end: quit, exit 0", log)
        check("Using local console only" in screen(world), screen(world))
        check(world.info_lines()[16] == "630", "the game info was not written back")
    finally:
        os.close(master)
        os.close(slave)
        if door is not None and door.poll() is None:
            door.kill()
        world.cleanup()
    print("comm type 0: the call ran on the local console")


NOBODY = "Nobody can play: COM1 did not open and the local console has no terminal; the call ends"


def game_files(world):
    """Every file of the game directory with its bytes, but the call log, the
    node's lock file and the test's screen dump."""
    found = {}
    for name in sorted(os.listdir(world.dir)):
        if name not in ("ZEVUR.LOG", "ZEVUR-N1.LCK", "screen.dump"):
            with open(os.path.join(world.dir, name), "rb") as f:
                found[name] = f.read()
    return found


def refused(args):
    world = World(args, port=1, seed=44)
    try:
        drop = os.path.join(world.root, "node1")
        rows = [
            # drop file (None: none), the reason the console and the log give
            (None, "no DOOR32.SYS in %s (the /D path)" % drop),
            ("3\r\n7\r\n", '%s/door32.sys: line 1: comm type "3" is not 0 (local), 1 (serial) or 2 (telnet)' % drop),
            ("2\r\n\r\n", "%s/door32.sys: line 2: no comm or socket handle" % drop),
            ("7\r\n5\r\n", '%s/door32.sys: line 1: comm type "7" is not 0 (local), 1 (serial) or 2 (telnet)' % drop),
            ("2\r\ntwo\r\n", '%s/door32.sys: line 2: handle "two" is not a descriptor number' % drop),
            ("", "%s/door32.sys: the file is empty" % drop),
            ("2\r\n87\r\n", "use fd:87: Bad file descriptor"),
        ]
        for text, reason in rows:
            os.makedirs(drop, exist_ok=True)
            for old in os.listdir(drop):
                os.unlink(os.path.join(drop, old))
            if text is not None:
                drop_dir(world, text)
            before = game_files(world)
            door = start_door(args, world, drop, door_env(world))
            # Nobody is at the console: nobody can play, and the BBS is told.
            check(wait_door(door) == 5, "%r: exit code" % text)
            origin = "ZEVUR_COM1=door32" + ("" if text != "2\r\n87\r\n" else ", %s/door32.sys" % drop)
            failure = "%s (%s)" % (reason, origin)
            joined = "".join(r.ljust(80)[:80] for r in screen(world).split("\n"))
            check(" \u25a0\u25a0\u25a0 FloatInit  : FAILED!" in screen(world), "%r: no FAILED!" % text, screen(world))
            for line in (failure, NOBODY):
                check(line in joined, "%r: the console does not say %r" % (text, line), screen(world))
            log = events(world)
            check("call start: COM1: did not open: " + failure in log, "%r: the log" % text, log)
            check(log[-1] == "call end: port did not open, exit 5", log)
            check(game_files(world) == before, "%r: a game file changed" % text)
        # A local call with nobody at the console: the drop file is the cause,
        # not the game info, which names COM1.
        drop_dir(world, "0\r\n")
        door = start_door(args, world, drop, door_env(world))
        check(wait_door(door) == 5, "comm type 0: exit code")
        want = ("Nobody can play: %s/door32.sys names a local call (comm type 0) and the local console "
                "has no terminal and no monitor socket; the call ends" % drop)
        joined = "".join(r.ljust(80)[:80] for r in screen(world).split("\n"))
        check(want in joined, "comm type 0: the console does not say %r" % want, screen(world))
        # Without /D there is no drop file to read.
        door = subprocess.Popen([args.zevur, "/N1"], cwd=world.dir, env=door_env(world), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_door(door) == 5, "no /D: exit code")
        want = "no drop file path: start the door with /D<directory of DOOR32.SYS> (ZEVUR_COM1=door32)"
        check("call start: COM1: did not open: " + want in events(world), "no /D: the log", events(world))
    finally:
        world.cleanup()
    print("a drop file that cannot give the link says why")


if __name__ == "__main__":
    harness.run(lambda args: (comm_type_2(args), comm_type_1(args), comm_type_0(args), refused(args)))
