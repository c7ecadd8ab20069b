"""One port for several nodes: a listener on one TCP port starts a door for
every connection, the socket as descriptor 3, with ZEVUR_NODES=1-3. Four
Debian telnet callers come in one after the other: the first three play on
nodes 1, 2 and 3, the fourth reads the busy line and his connection closes;
the call log says which node each call took and why the fourth was refused.
A ZEVUR_NODES that names no set of nodes ends the door with exit code 6 and
a line saying so.
"""

import os
import socket
import subprocess
import threading

import harness
from harness import World, check, eventually, telnet_caller
from calllog import log_entries

MENU = "Your Command, Sire?"
BUSY = "All nodes are busy. Please call again later."


class Listener:
    """A loopback listener on port 0 that starts the door for each
    connection with the socket as descriptor 3 (as systemd's Accept=yes or
    inetd hand it over) and closes its own copy."""

    def __init__(self, args, world, env):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.doors = []
        self.args, self.world, self.env = args, world, env
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            fd = conn.fileno()
            # bash (any descriptor number) moves the socket to descriptor 3 and execs the door.
            door = subprocess.Popen(["bash", "-c", 'exec 3<&%d %d<&- "$0"' % (fd, fd), self.args.zevur],
                                    cwd=self.world.dir, env=self.env, pass_fds=(fd,),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            conn.close()
            self.doors.append(door)

    def stop(self):
        self.stopped = True
        self.sock.close()
        for door in self.doors:
            if door.poll() is None:
                door.kill()
                door.wait()


def door_env(world, **extra):
    """The world's door environment for a caller on descriptor 3; the nodes
    share the directory, so none dumps its screen there."""
    return harness.door_env(world, **{"ZEVUR_COM1": "fd:3", "ZEVUR_MONITOR": "none", "ZEVUR_SCREEN_DUMP": None, **extra})


def four_callers(args):
    world = World(args, port=1, seed=31, players=5, money=1001)
    for node, player in ((2, 1), (3, 2)):
        world.add_node(node, player, money=1000 + node)
    names = {}
    for node in (1, 2, 3):
        with open(world.path("KR-INFO.%d" % node), "rb") as f:
            names[node] = f.read().split(b"\r\n")[3].decode("cp437")
    listener = Listener(args, world, door_env(world, ZEVUR_NODES="1-3"))
    callers = []
    try:
        for node in (1, 2, 3):
            caller = telnet_caller(world, listener.port)
            callers.append(caller)
            caller.expect(MENU)
            # The caller is the player of the node he took.
            eventually(lambda: any(e[0] == node and e[2].startswith("call start: ") for e in log_entries(world)),
                       "no call start on node %d" % node)
        fourth = telnet_caller(world, listener.port)
        fourth.expect(BUSY)
        fourth.wait_closed()
        check(MENU not in fourth.text(), "the fourth caller reached a menu", fourth.describe())
        for caller in callers:
            caller.send(b"q")
            caller.wait_closed()
        eventually(lambda: len([e for e in log_entries(world) if e[2].startswith("call end: ")]) == 3,
                   "not every call's end was logged")
        entries = log_entries(world)
        for node in (1, 2, 3):
            mine = [e for e in entries if e[0] == node]
            taken = [e[2] for e in mine if e[2].startswith("node %d of ZEVUR_NODES=1-3" % node)]
            check(len(taken) == 1, "node %d: the log does not say the call took it" % node, entries)
            if node > 1:
                check("(in use: 1 by pid " in taken[0], "node %d: the busy nodes are not named" % node, taken)
            check([e for e in mine if e[1] == names[node] and e[2] == "call end: quit, exit 0"],
                  "node %d: no call end of %s" % (node, names[node]), entries)
            info = world.path("KR-INFO.%d" % node)
            with open(info, "rb") as f:
                money = f.read().split(b"\r\n")[16]
            check(money == str(1000 + node).encode(), "node %d: the game info holds %r" % (node, money))
        refused = [e[2] for e in entries if e[2].startswith("refused: ")]
        check(len(refused) == 1 and refused[0].startswith("refused: All nodes of ZEVUR_NODES=1-3 are in use (1 by pid ")
              and refused[0].endswith(": the caller was told, and this door ends and touches nothing, exit 4"),
              "the fourth call's refusal in the log", entries)
        codes = [d.wait(harness.WAIT) for d in listener.doors]
        check(sorted(codes) == [0, 0, 0, 4], "the doors' exit codes: %s" % codes)
        print("three callers played on nodes 1-3; the fourth read %r" % BUSY)
    finally:
        for caller in callers:
            caller.kill()
        listener.stop()
        world.cleanup()


def bad_set(args):
    world = World(args, port=1, seed=31)
    try:
        before = sorted(os.listdir(world.dir))
        ours, theirs = socket.socketpair()
        env = door_env(world, ZEVUR_NODES="1-", ZEVUR_COM1="fd:%d" % theirs.fileno())
        result = subprocess.run([args.zevur], cwd=world.dir, env=env, pass_fds=(theirs.fileno(),),
                                capture_output=True, text=True, timeout=harness.WAIT)
        theirs.close()
        ours.close()
        line = "ZEVUR_NODES=1- is not a set of nodes (for example 1-4 or 1,3,5-8): the door ends"
        check(result.returncode == 6, "exit %d, want 6" % result.returncode, result.stderr)
        check(result.stderr.splitlines() == [line], "standard error holds %r" % result.stderr)
        check([e[2] for e in log_entries(world)] == ["refused: %s, exit 6" % line], log_entries(world))
        check(sorted(os.listdir(world.dir)) == before + ["ZEVUR.LOG"], "the door made files",
              sorted(os.listdir(world.dir)))
    finally:
        world.cleanup()
    print("a ZEVUR_NODES that names no nodes ends the door with its reason")


if __name__ == "__main__":
    harness.run(lambda args: (four_callers(args), bad_set(args)))
