"""Callers over SSH: OpenSSH's own server in front of the door, with the
Match block of docs/ssh.md as written (the account and the paths put in).
The test starts a real sshd on a loopback port with a host key and a
client key of its own, and runs the OpenSSH client in private tmux panes of
80 x 25: a call to the menu and back, two callers on two nodes at once, a
third refused with the busy line, and a client killed during a call, whose
door ends on its own with the game info written back and its node free.
The time from the client's start to the menu is printed beside a telnet
call's through a socket node. sshd serves logins only as root: run as
another user the test says so and is skipped (exit 77).
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import harness
from harness import Failure, Node, World, check, eventually, free_port, readme_block
from calllog import log_entries
from charset_test import Pane, new_node

MENU = "Your Command, Sire?"
BUSY = "All nodes are busy. Please call again later."
SKIPPED = 77


class Server:
    """sshd on 127.0.0.1:`port`, in the foreground, with the documented
    Match block for `user` and the door of `world`."""

    def __init__(self, args, world, user, doc):
        self.dir = tempfile.mkdtemp(prefix="zevur-sshd-", dir=world.root)
        os.chmod(self.dir, 0o700)
        self.port = free_port()
        self.host_key = os.path.join(self.dir, "host_ed25519")
        self.client_key = os.path.join(self.dir, "client_ed25519")
        for key in (self.host_key, self.client_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        keys = os.path.join(self.dir, "authorized_keys")
        shutil.copy(self.client_key + ".pub", keys)
        block = readme_block(doc, "Match User bbs")
        block = [line.replace("Match User bbs", "Match User " + user)
                 .replace("/var/lib/zevur", world.dir)
                 .replace("ZEVUR_NODES=1-4", "ZEVUR_NODES=1-2")
                 .replace("/usr/bin/zevur", os.path.abspath(args.zevur)) for line in block]
        self.config = os.path.join(self.dir, "sshd_config")
        with open(self.config, "w") as f:
            f.write("\n".join([
                "Port %d" % self.port,
                "ListenAddress 127.0.0.1",
                "HostKey " + self.host_key,
                "PidFile " + os.path.join(self.dir, "sshd.pid"),
                "AuthorizedKeysFile " + keys,
                "StrictModes no",
                "UsePAM no",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "PermitRootLogin prohibit-password",
                "LogLevel VERBOSE",
            ] + block) + "\n")
        # sshd's privilege separation needs its directory; made here only if
        # the host has none, and taken away again at the end.
        self.made_privsep = not os.path.isdir("/run/sshd")
        if self.made_privsep:
            os.makedirs("/run/sshd", mode=0o755)
        self.server = harness.LoggedServer(["/usr/sbin/sshd", "-D", "-e", "-f", self.config],
                                           os.path.join(self.dir, "sshd.log"))
        eventually(lambda: self.answers() or not self.server.running(), "sshd did not start")
        check(self.server.running(), "sshd ended at once", self.sshd_log())

    def answers(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def client(self, user):
        # exec: the pane's process is the client itself, which the test kills.
        return ["exec", "ssh", "-tt", "-p", str(self.port), "-i", self.client_key,
                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", user + "@127.0.0.1"]

    def sshd_log(self):
        return self.server.output()

    def stop(self):
        self.server.stop()
        if self.made_privsep:
            shutil.rmtree("/run/sshd", ignore_errors=True)


def door_pids(world):
    """The doors that run in the game directory now."""
    return [pid for pid, cmdline in harness.processes_in(world.dir) if "zevur" in cmdline]


def call_to_menu(server, world, user):
    started = time.monotonic()
    pane = Pane(world, server.client(user), utf8=True)
    try:
        pane.wait(MENU)
    except Failure:
        pane.kill()
        raise Failure("no menu over SSH\n" + server.sshd_log())
    return pane, time.monotonic() - started


def telnet_to_menu(args):
    """A telnet call through a socket node of its own world, its character
    set asked of the terminal too, for the comparison."""
    world = World(args, port=1)
    node = new_node(world, "auto")
    pane = None
    try:
        started = time.monotonic()
        pane = Pane(world, ["telnet", "-c", "--", "127.0.0.1", str(node.port)], utf8=True)
        pane.wait(MENU)
        took = time.monotonic() - started
        pane.keys("q")
        node.wait_end()
        return took
    finally:
        os.environ.pop("ZEVUR_CHARSET1", None)
        if pane is not None:
            pane.kill()
        node.stop()
        harness.check_no_leftovers(world)
        world.cleanup()


def ssh_calls(args):
    if os.geteuid() != 0:
        print("skipped: sshd serves logins only when it runs as root")
        sys.exit(SKIPPED)
    if not (os.access("/usr/sbin/sshd", os.X_OK) and shutil.which("ssh")):
        print("skipped: OpenSSH's server and client are not installed (openssh-server, openssh-client)")
        sys.exit(SKIPPED)
    world = World(args, port=1, seed=41)
    world.add_node(2, 2)
    server = Server(args, world, "root", args.doc)
    panes = []
    try:
        # One caller to the menu and back: the box characters of the map
        # arrive as UTF-8 (auto asked his terminal), Q ends the session.
        first, took = call_to_menu(server, world, "root")
        panes.append(first)
        first.keys("?")
        # The hot keys' half blocks are code page 437 bytes the door sent as
        # UTF-8: auto asked the terminal, which answered.
        first.wait("\u258cM\u2590ove")
        first.keys("q")
        eventually(lambda: not door_pids(world), "the first door did not end:\n" + first.text())

        # Two callers at once on nodes 1 and 2; a third reads the busy line.
        a, _ = call_to_menu(server, world, "root")
        b, _ = call_to_menu(server, world, "root")
        panes += [a, b]
        c = Pane(world, server.client("root"), utf8=True)
        panes.append(c)
        c.wait(BUSY)
        check(len(door_pids(world)) == 2, "not two doors beside the refused one", door_pids(world))

        # b's client is killed: its door ends on its own, the game info
        # written back and the node free for the next caller.
        info = world.path("KR-INFO.2")
        before = os.stat(info).st_mtime_ns
        b_client = int(b.run(["display-message", "-p", "-t", "main", "#{pane_pid}"]).strip())
        cut = time.monotonic()
        os.kill(b_client, signal.SIGKILL)
        eventually(lambda: len(door_pids(world)) == 1, "the dropped caller's door went on")
        ended = time.monotonic() - cut
        check(os.stat(info).st_mtime_ns > before, "the dropped call's game info was not written back")
        again, _ = call_to_menu(server, world, "root")
        panes.append(again)
        for pane in (a, again):
            pane.keys("q")
        eventually(lambda: not door_pids(world), "the doors did not end after Q")
        events = [(node, event) for node, _, event in log_entries(world)]
        ends = [event for node, event in events if node == 2 and event.startswith("call end:")]
        check(len(ends) == 2 and ends[0].startswith("call end: hang-up"),
              "node 2's calls did not end with a hang-up and then a quit", events)
        check(any("refused: All nodes of ZEVUR_NODES=1-2 are in use" in event for _, event in events),
              "the refused caller is not in the call log", events)
        starts = [event for _, event in events if event.startswith("call start: COM1:")]
        check(starts and all(", from 127.0.0.1:" in e for e in starts),
              "the call log does not name the SSH caller's address", starts)
    finally:
        for pane in panes:
            pane.kill()
        server.stop()
        harness.check_no_leftovers(world)
        world.cleanup()
    telnet = telnet_to_menu(args)
    print("ssh: client start to menu %.2f s (telnet through a socket node: %.2f s); "
          "a killed client's door ended %.0f ms after the kill" % (took, telnet, ended * 1000))


def main():
    parser = harness.argument_parser()
    parser.add_argument("--doc", required=True)
    args = parser.parse_args()
    harness.run_case(ssh_calls, args)


if __name__ == "__main__":
    main()
