"""The shipped service units and the inetd line, run as they stand without an
init system, with real callers:

--case socket: zevur-telnet.socket and zevur-telnet@.service through
  systemd-socket-activate --accept (one door per connection, the connection
  as descriptor 3, a private /tmp as PrivateTmp= makes it when run as root,
  the monitor sockets in the unit's directory): zevur-monitor, as root and
  (installed) as the unit's user, lists the first caller's node and shows
  his screen; two telnet callers one after the other play and quit; a
  third who comes while a call is in is refused by the door (node lock); a
  fourth call is stopped as systemctl stops a unit (SIGTERM).
--case inetd: the inetd line through systemd-socket-activate --accept
  --inetd, the connection on descriptors 0, 1 and 2 as inetd leaves it.
--case serial: zevur-serial@.service for one end of a pty pair, picocom as
  the caller on the other end.

The socket and serial cases run the doors under strace (when it is there,
and the door is no sanitizer build):
every system call a door makes and every socket it opens must be one the
unit's SystemCallFilter= and RestrictAddressFamilies= let through.
--case nodes: the socket unit with the README's drop-in that gives the
  service a set of nodes (ZEVUR_NODES), as it stands there: one caller per
  node plays at once, the next one reads the busy line.

The units are read, not copied: the listening port, Accept=, the
environment, the working directory and ExecStart come from the files, with
systemd's specifiers and ${VAR} expansion. Only the program (the door just
built, unless --installed), the working directory (a fresh world, unless
--installed), the monitor socket directory (unless --installed) and the port
(one the test binds itself) are the test's own.
--installed runs the installed units exactly, as the unit's User= in its
WorkingDirectory, which must already hold a world naming COM port 1.
"""

import argparse
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile

from calllog import check_call_logged, log_entries
import harness
from harness import WAIT, Caller, Failure, World, check, eventually, telnet_caller

MENU_PROMPT = "Your Command, Sire? (?-Help): "
ENTRY = "... and you find yourself walking into the local Vuv Oduvo."


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--units", required=True, help="directory of the .socket and .service files")
    parser.add_argument("--inetd", help="the inetd.conf example")
    parser.add_argument("--zevur", help="the door to run in place of ExecStart's program")
    parser.add_argument("--world-tool", help="zevur-world, for the test's own world")
    parser.add_argument("--monitor", help="zevur-monitor (default: the one beside --zevur, or installed)")
    parser.add_argument("--tmpfiles", help="the tmpfiles.d entry that makes the units' monitor directory")
    parser.add_argument("--readme", help="the README, whose drop-in the nodes case applies")
    parser.add_argument("--case", required=True, choices=["socket", "inetd", "serial", "nodes"])
    parser.add_argument("--installed", action="store_true")
    return parser.parse_args()


# --------------------------------------------------------------------------
# Unit files as systemd reads them (the subset these units use).


def read_unit(path):
    """{section: [(key, value), ...]} of a unit file; comments and blank
    lines skipped, a trailing backslash continues the line."""
    sections = {}
    current = None
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    for line in text.split("\n"):
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], [])
            continue
        check(current is not None and "=" in line, "%s: not a unit line: %r" % (path, line))
        key, value = line.split("=", 1)
        current.append((key.strip(), value.strip()))
    return sections


def read_unit_text(text, sections):
    """Adds the lines of a drop-in's text to `sections` (later lines win)."""
    current = None
    for line in text.split("\n"):
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], [])
            continue
        check(current is not None and "=" in line, "drop-in: not a unit line: %r" % line)
        key, val = line.split("=", 1)
        current.append((key.strip(), val.strip()))
    return sections


def values(unit, section, key):
    return [v for k, v in unit.get(section, []) if k == key]


def value(unit, section, key):
    found = values(unit, section, key)
    return found[-1] if found else None


def unescape_instance(instance):
    """%I: the instance with systemd's escaping undone ("-" is "/")."""
    out = re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), instance.replace("-", "/"))
    return out


def specifiers(text, instance):
    table = {"i": instance, "I": unescape_instance(instance), "%": "%"}
    return re.sub(r"%(.)", lambda m: table[m.group(1)] if m.group(1) in table else m.group(0), text)


def split_words(text):
    """Words of a setting, double or single quotes grouping (no escapes here)."""
    words = re.findall(r'"([^"]*)"|\'([^\']*)\'|(\S+)', text)
    return [a or b or c for a, b, c in words]


def environment(unit, instance=""):
    env = {}
    for line in values(unit, "Service", "Environment"):
        for word in split_words(specifiers(line, instance)):
            check("=" in word, "Environment= word without =: %r" % word)
            name, val = word.split("=", 1)
            env[name] = val
    return env


def exec_start(unit, env, instance=""):
    """ExecStart's argv with ${VAR} (part of a word) and $VAR (a word) expanded."""
    line = value(unit, "Service", "ExecStart")
    check(line, "no ExecStart=")
    argv = []
    for word in split_words(specifiers(line, instance)):
        if re.fullmatch(r"\$[A-Za-z_][A-Za-z0-9_]*", word):
            argv += env.get(word[1:], "").split()
            continue
        argv.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: env.get(m.group(1), ""), word))
    return argv


# --------------------------------------------------------------------------
# Where the door runs: a fresh world, or the installed unit's own directory.


class Place:
    """The game directory and its call log. `dir` is where the door runs."""

    def __init__(self, args, directory=None):
        self.node = 1
        self.world = None
        if directory is None:
            self.world = World(args, node=1, port=1, seed=24)
            self.root = self.world.root
            self.dir = self.world.dir
        else:
            self.root = tempfile.mkdtemp(prefix="zevur-units-")
            self.dir = directory
        with open(self.path("KR-INFO.1"), "rb") as f:
            self.user_name = f.read().split(b"\r\n")[3].decode("cp437")

    def path(self, name):
        return os.path.join(self.dir, name)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def door_command(args, argv):
    """ExecStart's argv, its program the door under test unless installed."""
    check(os.path.basename(argv[0]) == "zevur", "ExecStart runs %r, not the door" % argv[0])
    if args.installed:
        check(os.access(argv[0], os.X_OK), "ExecStart's %s is not installed" % argv[0])
        return argv
    return [os.path.abspath(args.zevur)] + argv[1:]


def as_user(unit):
    """A prefix that drops to the unit's User= and Group= (run as root)."""
    user = value(unit, "Service", "User")
    if not user:
        return []
    group = value(unit, "Service", "Group") or user
    pwd.getpwnam(user)
    return ["setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups", "--"]


# The door's own /tmp; the test's directories under /tmp (the world, the
# test's monitor directory, and the build the door runs from when the tree
# was cloned there) are bound back at their paths, as the game directory,
# ReadWritePaths= and the installed program are outside /tmp on a real node.
PRIVATE_TMP = """set -e
keeps=$1; shift
host=$(mktemp -d /run/zevur-units-tmp-XXXXXX)
mount --bind /tmp "$host"
mount -t tmpfs -o mode=1777 tmpfs /tmp
IFS=:
for keep in $keeps; do
    case "$keep" in /tmp/?*)
        mkdir -p "$keep"
        mount --bind "$host/${keep#/tmp/}" "$keep" ;;
    esac
done
unset IFS
umount "$host"
rmdir "$host"
exec "$@"
"""


def private_tmp(unit, keep, program):
    """PrivateTmp=yes as systemd does it: a mount namespace of the door's own
    with an empty /tmp (needs root; without it the host's /tmp is used). The
    test's directory `keep` and the directory of the door's `program` stay."""
    if value(unit, "Service", "PrivateTmp") != "yes" or os.geteuid() != 0:
        return []
    keeps = ":".join([keep, os.path.dirname(os.path.realpath(program))])
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", PRIVATE_TMP, "sh", keeps]


def tmpfiles_entry(path, directory):
    """The mode, user and group of the tmpfiles.d line that makes `directory`."""
    with open(path) as f:
        for line in f:
            fields = line.split()
            if fields and fields[0] == "d" and len(fields) >= 5 and fields[1] == directory:
                return int(fields[2], 8), fields[3], fields[4]
    raise Failure("%s makes no directory %s" % (path, directory))


def monitor_dir(args, unit, env, place):
    """The unit's ZEVUR_MONITOR_DIR as the package's tmpfiles.d entry makes it:
    the real one when installed, else one of the test's own with the entry's
    mode (the test's user its owner), which `env` then names."""
    path = env.get("ZEVUR_MONITOR_DIR")
    check(path and path.startswith("/run/"), "the unit puts the monitor sockets in %r, not under /run" % path)
    user = value(unit, "Service", "User")
    mode, owner, group = tmpfiles_entry(args.tmpfiles or "/usr/lib/tmpfiles.d/zevur.conf", path)
    check((owner, group) == (user, value(unit, "Service", "Group") or user),
          "the tmpfiles.d entry gives %s to %s:%s, the unit runs as %s" % (path, owner, group, user))
    if place.world is not None:
        path = os.path.join(place.root, "run-zevur")
        os.mkdir(path)
        os.chmod(path, mode)
        env["ZEVUR_MONITOR_DIR"] = path
    return path


def monitor_program(args):
    if args.monitor:
        return os.path.abspath(args.monitor)
    if args.installed:
        return "/usr/bin/zevur-monitor"
    return os.path.join(os.path.dirname(os.path.abspath(args.zevur)), "zevur-monitor")


def check_monitor_sees(args, place, service, sockets, caller):
    """zevur-monitor standing in the game directory finds the unit's node and
    shows the caller's screen: as root and as the unit's user, without
    ZEVUR_MONITOR_DIR when installed (it looks into the units' directory
    itself)."""
    env = {k: v for k, v in os.environ.items() if k not in ("ZEVUR_MONITOR_DIR", "XDG_RUNTIME_DIR")}
    if not args.installed:
        env["ZEVUR_MONITOR_DIR"] = sockets
    program = monitor_program(args)
    users = [[]] + ([as_user(service)] if args.installed else [])
    for user in users:
        # The door offers its socket at its first wait, just after the
        # caller's prompt is out: the listing may take a moment to show it.
        last = []

        def listed():
            shown = subprocess.run(user + [program], cwd=place.dir, env=env, capture_output=True, text=True,
                                   timeout=WAIT)
            last[:] = [shown.stdout + shown.stderr]
            return shown.returncode == 0 and any(
                l.split()[:1] == ["1"] and place.user_name in l for l in shown.stdout.split("\n"))

        try:
            eventually(listed, "")
        except Failure:
            raise Failure("zevur-monitor%s lists no node 1 of %s: %s"
                      % (" as " + user[1] if user else " as root", place.user_name, last[0]))
    viewer = type("Viewer", (), {})()
    viewer.root = tempfile.mkdtemp(prefix="zevur-units-monitor-", dir=place.root)
    os.makedirs(os.path.join(viewer.root, "bin"))
    tmux = harness.Tmux(viewer)
    try:
        prefix = ["env", "-u", "ZEVUR_MONITOR_DIR", "-u", "XDG_RUNTIME_DIR"] + (
            [] if args.installed else ["ZEVUR_MONITOR_DIR=" + sockets])
        tmux.start(prefix + [program, "--dir", place.dir, "--view", "1"], os.path.join(viewer.root, "rc"))
        tmux.wait_for(lambda rows: any(r.startswith(MENU_PROMPT.rstrip()) for r in rows),
                      "the monitor does not show the caller's menu prompt")
    finally:
        tmux.kill()


def sanitized(program):
    """Whether the door is a sanitizer build (LeakSanitizer fails under ptrace)."""
    linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return "libasan" in linked


def tracer(place, program):
    """strace over the doors when it is there and the door is no sanitizer
    build (the unit's system call filter and address families are checked
    against what they did), else nothing."""
    if not shutil.which("strace") or sanitized(program):
        return [], None
    path = os.path.join(place.root, "doors.strace")
    return ["strace", "-f", "-qq", "-o", path], path


def filter_names(group, seen):
    """The system calls of a SystemCallFilter= group, its groups expanded."""
    out = subprocess.run(["systemd-analyze", "syscall-filter", group], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.split("\n")[1:]:
        word = line.strip()
        if word.startswith("@") and word not in seen:
            seen.add(word)
            names |= filter_names(word, seen)
        elif re.fullmatch(r"[a-z_0-9]+", word):
            names.add(word)
    return names


def check_confinement(unit, trace, program):
    """Every system call the doors made (from their exec of the door on) is
    one the unit's SystemCallFilter= lets through, and every socket they made
    is of a family RestrictAddressFamilies= allows."""
    allowed = set()
    for line in values(unit, "Service", "SystemCallFilter"):
        for word in line.split():
            check(not word.startswith("~"), "a deny list in SystemCallFilter=: this test reads allow lists")
            allowed |= filter_names(word, {word}) if word.startswith("@") else {word}
    families = set(" ".join(values(unit, "Service", "RestrictAddressFamilies")).split())
    check(allowed and families, "the unit sets no SystemCallFilter= or RestrictAddressFamilies=")
    door_pids, used, made = set(), set(), set()
    with open(trace) as f:
        for line in f:
            match = re.match(r"(\d+) +([a-z_0-9]+)\((.*)", line)
            if not match:
                continue
            pid, name, rest = match.groups()
            if name == "execve" and rest.startswith('"%s"' % program) and " = 0" in rest:
                door_pids.add(pid)
            elif pid in door_pids:
                used.add(name)
                if name == "socket":
                    made.add(rest.split(",")[0])
    check(door_pids, "strace saw no door start")
    check(used <= allowed, "the doors made system calls SystemCallFilter= refuses: %s" % sorted(used - allowed))
    check(made <= families, "the doors made sockets RestrictAddressFamilies= refuses: %s" % sorted(made - families))
    return len(used)


def launcher(directory, umask, argv, stderr_on_link=False):
    """A shell that enters the working directory, sets the unit's UMask= and
    execs the command (inetd's descriptor 2 is the connection too)."""
    script = 'cd "$1" || exit 200; shift; umask %s; %sexec "$@"' % (umask or "0022", "exec 2>&1; " if stderr_on_link else "")
    return ["sh", "-c", script, "sh", directory] + argv


class Activator:
    """systemd-socket-activate --accept on a listening socket of the test's
    own (bound to port 0, handed over as systemd does, descriptor 3)."""

    def __init__(self, env, command, inetd=False, log_dir=None):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        self.port = listener.getsockname()[1]
        argv = ["systemd-socket-activate", "--accept"] + (["--inetd"] if inetd else [])
        env = dict(env)
        env.setdefault("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin")
        for name, val in env.items():
            argv += ["-E", "%s=%s" % (name, val)]
        argv += ["--"] + command
        fd = listener.fileno()
        self.log = open(os.path.join(log_dir, "activator.log"), "wb")
        self.proc = subprocess.Popen(
            ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$@"', "sh"] + argv,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            pass_fds=(3,), preexec_fn=lambda: os.dup2(fd, 3), start_new_session=True)
        listener.close()

    def output(self):
        with open(self.log.name, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def doors_running(program, directory):
    """Doors (the program) that run in the directory: this test's own."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if (os.readlink("/proc/%s/exe" % entry) == program and
                        os.readlink("/proc/%s/cwd" % entry) == directory):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def play_and_quit(caller):
    caller.expect(ENTRY)
    caller.expect(MENU_PROMPT)
    caller.type("q")
    caller.wait_closed()


def calls_logged(place, start_prefix):
    return [e for e in log_entries(place) if e[2].startswith("call start: " + start_prefix)]


# --------------------------------------------------------------------------


def case_socket(args):
    socket_unit = read_unit(os.path.join(args.units, "zevur-telnet.socket"))
    service = read_unit(os.path.join(args.units, "zevur-telnet@.service"))
    check(value(socket_unit, "Socket", "Accept") == "yes", "the socket unit does not accept per connection")
    listen = value(socket_unit, "Socket", "ListenStream")
    check(listen and listen.isdigit(), "ListenStream=%r is not a port" % listen)
    env = environment(service)
    check(env.get("ZEVUR_COM1") == "fd:3", "the service binds COM1 to %r, not the connection fd:3" % env.get("ZEVUR_COM1"))
    argv = exec_start(service, env)
    check(argv[1:] == ["/N" + env.get("DOOR_NODE", "")], "ExecStart's switches: %r" % argv[1:])
    directory = value(service, "Service", "WorkingDirectory")
    place = Place(args, directory if args.installed else None)
    program = door_command(args, argv)
    user = as_user(service) if args.installed else []
    sockets = monitor_dir(args, service, env, place)
    trace_prefix, trace = tracer(place, program[0])
    command = private_tmp(service, place.root, program[0]) + launcher(
        place.dir, value(service, "Service", "UMask"), trace_prefix + user + program)
    activator = Activator(env, command, log_dir=place.root)
    callers = []
    try:
        before = len(calls_logged(place, "COM1: fd:3 (telnet)"))
        first = telnet_caller(place, activator.port)
        callers.append(first)
        first.expect(ENTRY)
        first.expect(MENU_PROMPT)
        check_monitor_sees(args, place, service, sockets, first)
        # A caller while the node is busy: his door finds the node taken.
        busy = telnet_caller(place, activator.port)
        callers.append(busy)
        busy.expect("All nodes are busy. Please call again later.")
        busy.expect("Connection closed by foreign host.")
        busy.wait_closed()
        refused = [e for e in log_entries(place) if e[2].startswith("refused: Node 1 is in use by pid ")]
        check(refused, "the busy caller's door left no refusal in the call log", log_entries(place)[-4:])
        first.type("q")
        first.wait_closed()
        second = telnet_caller(place, activator.port)
        callers.append(second)
        play_and_quit(second)
        starts = calls_logged(place, "COM1: fd:3 (telnet)")
        check(len(starts) - before == 2, "%d telnet calls logged, want 2" % (len(starts) - before), log_entries(place)[-8:])
        check_call_logged(place, "COM1: fd:3 (telnet)", "call end: quit, exit 0")
        check(starts[-1][1] == place.user_name, "the call log names %r" % starts[-1][1])
        # The unit's own settings leave the door nothing to warn about.
        warned = [e for e in log_entries(place) if e[2].lower().startswith("warning")]
        check(not warned, "the unit's calls logged warnings", warned)
        eventually(lambda: not doors_running(program[0], place.dir), "a door runs on after its call ended")
        # "systemctl stop" of a call's instance sends its door SIGTERM: the
        # call takes its normal end and the caller's line closes.
        third = telnet_caller(place, activator.port)
        callers.append(third)
        third.expect(ENTRY)
        third.expect(MENU_PROMPT)
        door = eventually(lambda: doors_running(program[0], place.dir), "no door runs for the third caller")
        check(len(door) == 1, "%d doors run for one caller" % len(door))
        os.kill(door[0], signal.SIGTERM)
        third.wait_closed()
        check_call_logged(place, "COM1: fd:3 (telnet)", "call end: ended by the BBS (SIGTERM), exit 0")
        eventually(lambda: not doors_running(program[0], place.dir), "the stopped door runs on")
        if trace:
            calls = check_confinement(service, trace, program[0])
            print("the doors' %d system calls and their sockets are within the unit's filters" % calls)
        print("two telnet calls through the socket unit on port %d, a busy caller refused, a call stopped" % activator.port)
    except Failure as failure:
        raise Failure(str(failure) + "\nsystemd-socket-activate said:\n" + activator.output())
    finally:
        for caller in callers:
            caller.kill()
        activator.stop()
        place.cleanup()


def node_set(text):
    nodes = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        nodes += list(range(int(low), int(high or low) + 1))
    return nodes


def case_nodes(args):
    service = read_unit(os.path.join(args.units, "zevur-telnet@.service"))
    drop_in = "\n".join(harness.readme_block(args.readme, "# systemctl edit zevur-telnet@.service"))
    read_unit_text(drop_in, service)
    env = environment(service)
    check("ZEVUR_NODES" in env, "the README's drop-in sets no ZEVUR_NODES", drop_in)
    nodes = node_set(env["ZEVUR_NODES"])
    place = Place(args)
    for n in nodes:
        if n != 1:
            place.world.add_node(n, n - 1)
    program = door_command(args, exec_start(service, env))
    monitor_dir(args, service, env, place)
    command = private_tmp(service, place.root, program[0]) + launcher(place.dir, value(service, "Service", "UMask"), program)
    activator = Activator(env, command, log_dir=place.root)
    callers = []
    try:
        for _ in nodes:
            caller = telnet_caller(place, activator.port)
            callers.append(caller)
            caller.expect(ENTRY)
            caller.expect(MENU_PROMPT)
        late = telnet_caller(place, activator.port)
        callers.append(late)
        late.expect("All nodes are busy. Please call again later.")
        late.wait_closed()
        for caller in callers[:-1]:
            caller.type("q")
            caller.wait_closed()
        entries = log_entries(place)
        taken = sorted(e[0] for e in entries if e[2].startswith("call start: "))
        check(taken == nodes, "the calls took nodes %r, want %r" % (taken, nodes), entries)
        refused = [e for e in entries if e[2].startswith("refused: All nodes of ZEVUR_NODES=%s are in use" % env["ZEVUR_NODES"])]
        check(refused, "the late caller's refusal is not in the call log", entries[-4:])
        print("%d callers on nodes %s through the socket unit with the README's drop-in, the next one told they are busy"
              % (len(nodes), env["ZEVUR_NODES"]))
    except Failure as failure:
        raise Failure(str(failure) + "\nsystemd-socket-activate said:\n" + activator.output())
    finally:
        for caller in callers:
            caller.kill()
        activator.stop()
        place.cleanup()


def case_inetd(args):
    check(args.inetd, "--inetd names the inetd.conf example")
    with open(args.inetd) as f:
        lines = [l for l in f.read().split("\n") if l.strip() and not l.startswith("#")]
    check(len(lines) == 1, "the example holds %d inetd lines, want 1" % len(lines))
    fields = lines[0].split()
    port, socktype, proto, wait, user, program = fields[:6]
    server_args = fields[6:]
    check((socktype, proto, wait) == ("stream", "tcp", "nowait"), "an inetd line of %r" % fields[1:4])
    check(port.isdigit(), "the inetd line's port %r" % port)
    check(program == "/usr/bin/env" and server_args[0] == "env", "the line runs %r" % program)
    chdir = [a for a in server_args if a.startswith("--chdir=")]
    check(chdir, "the line sets no directory")
    check("ZEVUR_COM1=fd:0" in server_args, "the line binds COM1 to something else than fd:0")
    check(os.path.basename(server_args[-2]) == "zevur" and server_args[-1] == "/N1", "the door's command: %r" % server_args[-2:])
    place = Place(args)
    command = [program] + server_args[1:]
    command = [("--chdir=" + place.dir) if a in chdir else a for a in command]
    command[-2] = os.path.abspath(args.zevur)
    # inetd passes no environment: only what the line sets (and PATH).
    activator = Activator({}, launcher(place.dir, "0022", command, stderr_on_link=True), inetd=True,
                          log_dir=place.root)
    caller = None
    try:
        caller = telnet_caller(place, activator.port)
        caller.expect(ENTRY)
        caller.expect(MENU_PROMPT)
        caller.type("q")
        caller.wait_closed()
        check("zevur:" not in caller.plain, "a diagnostic reached the caller", caller.describe())
        check_call_logged(place, "COM1: fd:0 (telnet)", "call end: quit, exit 0")
        print("a telnet call through the inetd line on port %d" % activator.port)
    except Failure as failure:
        raise Failure(str(failure) + "\nsystemd-socket-activate said:\n" + activator.output())
    finally:
        if caller:
            caller.kill()
        activator.stop()
        place.cleanup()


def case_serial(args):
    service = read_unit(os.path.join(args.units, "zevur-serial@.service"))
    place = Place(args)
    door_end = os.path.join(place.root, "door.tty")
    caller_end = os.path.join(place.root, "caller.tty")
    relay = subprocess.Popen(
        ["socat", "-t", "0.1", "PTY,link=%s,raw,echo=0" % door_end, "PTY,link=%s,raw,echo=0,wait-slave" % caller_end],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    caller = None
    door = None
    try:
        eventually(lambda: os.path.exists(door_end) and os.path.exists(caller_end), "socat made no pty pair")
        device = os.path.realpath(door_end)
        check(device.startswith("/dev/"), "the pty is %r" % device)
        escaped = subprocess.run(["systemd-escape", "--path", device[len("/dev/"):]], capture_output=True, text=True, check=True)
        instance = escaped.stdout.strip()  # zevur-serial@pts-7.service for /dev/pts/7
        check(specifiers(value(service, "Unit", "BindsTo") or "", instance) == "dev-%s.device" % instance,
              "the unit is not bound to its device")
        env = environment(service, instance)
        check(env.get("ZEVUR_COM1") == device, "COM1 of instance %s is %r, not %s" % (instance, env.get("ZEVUR_COM1"), device))
        check(value(service, "Service", "Restart") == "on-success", "the next caller is not served after a normal end")
        env["ZEVUR_UUCP_LOCK_DIR"] = place.root  # the test's own, not /run/lock
        env.setdefault("PATH", os.environ["PATH"])
        argv = door_command(args, exec_start(service, env, instance))
        monitor_dir(args, service, env, place)
        trace_prefix, trace = tracer(place, argv[0])
        command = private_tmp(service, place.root, argv[0]) + launcher(
            place.dir, value(service, "Service", "UMask"), trace_prefix + argv)
        door = subprocess.Popen(command, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(place.root, "door.err"), "wb"))
        caller = Caller(["picocom", "-b", "38400", "-q", caller_end], cwd=place.root)
        caller.expect(ENTRY)
        caller.expect(MENU_PROMPT)
        caller.type("q")
        check(door.wait(timeout=WAIT) == 0, "the door ended with %s: the unit would not start it again" % door.returncode)
        check_call_logged(place, "COM1: %s" % device, "call end: quit, exit 0")
        warned = [e for e in log_entries(place) if e[2].lower().startswith("warning")]
        check(not warned, "the unit's call logged warnings", warned)
        if trace:
            calls = check_confinement(service, trace, argv[0])
            print("the door's %d system calls and its sockets are within the unit's filters" % calls)
        print("a call on %s through zevur-serial@%s.service" % (device, instance))
    finally:
        if door and door.poll() is None:
            door.kill()
            door.wait()
        if caller:
            caller.kill()
        relay.terminate()
        relay.wait()
        place.cleanup()


def main():
    args = parse_args()
    cases = {"socket": case_socket, "inetd": case_inetd, "serial": case_serial, "nodes": case_nodes}
    harness.run_case(cases[args.case], args)


if __name__ == "__main__":
    main()
