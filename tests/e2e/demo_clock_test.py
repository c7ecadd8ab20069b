"""The demo's game clock runs: ./demo.sh played in a private tmux server,
its clock set by libfaketime. The first run makes the world and says when
the next tick comes; the player hires a spy and sends him off. Three hours
later on the clock, ./demo.sh --reuse says in one line, before the session
and readable until Enter is pressed, how many ticks have passed, moves the
world's tick on by them, and the door's entry pass lets the spy arrive.
"""

import ctypes
import os
import tempfile

from harness import FAKETIME_LIB, Tmux, World, check, planet_code, run, shutil

DEMO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo.sh"))
MENU_PROMPT = "Your Command, Sire?"


class FakeClockMemory:
    """The semaphore and the shared memory that libfaketime's processes
    share, made by the test: every process under the library attaches to
    them (FAKETIME_SHARED) instead of making its own under its pid, which
    fails when a file of that name was left in /dev/shm by an earlier
    process (other tests run on this machine at the same time)."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.sem_open.restype = ctypes.c_void_p
        self.libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        base = "zevur-demo-test-%d" % os.getpid()
        self.sem = "/" + base + "-sem"
        self.shm = "/dev/shm/" + base + "-shm"
        handle = self.libc.sem_open(self.sem.encode(), os.O_CREAT | os.O_EXCL, 0o600, 1)
        check(handle not in (None, 0, ctypes.c_void_p(-1).value),
              "sem_open failed: %s" % os.strerror(ctypes.get_errno()))
        self.libc.sem_close(ctypes.c_void_p(handle))
        fd = os.open(self.shm, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
        os.write(fd, b"\0" * 8)
        os.close(fd)

    def shared(self):
        return "%s /%s" % (self.sem, os.path.basename(self.shm))

    def remove(self):
        self.libc.sem_unlink(self.sem.encode())
        try:
            os.unlink(self.shm)
        except OSError:
            pass


class Place:
    """What Tmux needs of a world: the root that holds its scripts."""

    def __init__(self, root):
        self.root = root
        os.makedirs(os.path.join(root, "bin"), exist_ok=True)


def demo_world(args, root, directory):
    """The world demo.sh made, read as the harness reads its own."""
    world = World.__new__(World)
    world.args = args
    world.root = root
    world.dir = directory
    world.node = 1
    world.load()
    return world


def spy_of(world, player):
    for spy in world.spies():
        if spy["owner"] == player:
            return spy
    return None


def start_demo(tmux, place, clock, world_dir, bin_dir, when, reuse):
    rc_file = os.path.join(place.root, "demo.rc")
    asan = os.environ.get("ASAN_OPTIONS", "")
    command = [
        "env",
        "TZ=UTC",
        "LD_PRELOAD=" + FAKETIME_LIB,
        "FAKETIME=@" + when,
        "FAKETIME_SHARED=" + clock.shared(),
        "FAKETIME_DONT_FAKE_MONOTONIC=1",
        # The sanitizer runtime otherwise insists on coming first.
        "ASAN_OPTIONS=" + (asan + ":" if asan else "") + "verify_asan_link_order=0",
        "ZEVUR_DEMO_WORLD=" + world_dir,
        "ZEVUR_DEMO_BIN=" + bin_dir,
        "bash",
        DEMO,
    ] + (["--reuse"] if reuse else [])
    tmux.start(command, rc_file)
    return rc_file


def screen_has(text):
    return lambda rows: any(text in row for row in rows)


def type_text(tmux, text):
    for ch in text:
        tmux.literal(ch)


def clock_line_before_the_session(tmux):
    """The clock line stands on the screen while demo.sh waits for Enter."""
    tmux.wait_for(screen_has("Press Enter to start the session"), "demo.sh did not pause")
    lines = [row.strip() for row in tmux.rows() if row.startswith("Game clock:")]
    check(len(lines) == 1, "want one clock line before the session", tmux.describe())
    return lines[0]


def end_of_demo(tmux, rc_file):
    tmux.wait_for(lambda rows: os.path.exists(rc_file) and open(rc_file).read().strip() != "",
                  "demo.sh did not end")
    return int(open(rc_file).read().strip())


def choose_destination(world, start):
    cells = world.map_cells(start)
    single = sorted(ns[0] for ns in cells.values() if len(ns) == 1 and ns[0] != start)
    check(single, "no planet of its own cell near the start planet")
    return max(single, key=lambda n: (world.distance(start, n), -n))


def test(args):
    root = tempfile.mkdtemp(prefix="zevur-demo-")
    place = Place(root)
    world_dir = os.path.join(root, "demo-world")
    bin_dir = os.path.dirname(args.zevur)
    check(os.path.exists(os.path.join(bin_dir, "zevur-world")), "zevur-world is not beside zevur")
    tmux = Tmux(place)
    clock = FakeClockMemory()
    try:
        # First run: a new world at tick 100, ten minutes a tick.
        rc_file = start_demo(tmux, place, clock, world_dir, bin_dir, "2026-03-10 10:00:00", reuse=False)
        line = clock_line_before_the_session(tmux)
        check(line == "Game clock: tick 100, a new tick every 10 minutes (the next in 10 minutes).",
              "first clock line: %r" % line)
        world = demo_world(args, root, world_dir)
        start = world.own_planets()[0]
        destination = choose_destination(world, start)
        trip = (world.distance(start, destination) + 1) // 2
        check(1 <= trip <= 18, "a trip of %d ticks" % trip)

        tmux.keys("Enter")
        tmux.wait_for(screen_has(MENU_PROMPT), "no menu on the console")
        type_text(tmux, "h")
        tmux.wait_for(screen_has("Where would you like him to start out:"), "no start prompt")
        type_text(tmux, planet_code(start))
        tmux.wait_for(screen_has("random Codename):"), "no codename prompt")
        type_text(tmux, "Mole")
        tmux.keys("Enter")
        tmux.wait_for(screen_has("reporting for duty..."), "the spy was not hired")
        type_text(tmux, "m")
        tmux.wait_for(screen_has("Send him Where?"), "no map")
        type_text(tmux, planet_code(destination))
        tmux.wait_for(screen_has('"Mole" will arrive at'), "the spy was not sent")
        type_text(tmux, "q")
        check(end_of_demo(tmux, rc_file) == 0, "the first run ended badly", tmux.describe())
        tmux.wait_for(screen_has("zevur ended with exit code 0"), "no closing line")
        spy = spy_of(world, world.player)
        check(spy is not None, "no spy of the player in ZEVUR.DAT")
        check(
            (spy["location"], spy["destination"], spy["arrival"]) == (start, destination, 100 + trip),
            "after the move: %r" % (spy,),
        )

        # Three hours later: 18 ticks have begun.
        rc_file = start_demo(tmux, place, clock, world_dir, bin_dir, "2026-03-10 13:00:00", reuse=True)
        line = clock_line_before_the_session(tmux)
        check(
            line == "Game clock: 18 ticks since your last visit (10 minutes a tick): tick 100 -> 118.",
            "second clock line: %r" % line,
        )
        check(demo_world(args, root, world_dir).tick == 118, "the game info still holds the old tick")
        tmux.keys("Enter")
        tmux.wait_for(screen_has(MENU_PROMPT), "no menu on the second visit")
        spy = spy_of(world, world.player)
        check(
            (spy["location"], spy["destination"], spy["arrival"]) == (destination, destination, 0),
            "the spy has not arrived: %r" % (spy,),
        )
        type_text(tmux, "q")
        check(end_of_demo(tmux, rc_file) == 0, "the second run ended badly", tmux.describe())
        rows = tmux.rows()
        check(any(row.startswith("Game clock: 18 ticks") for row in rows),
              "the clock line is not shown again after the session", tmux.describe())
    finally:
        tmux.kill()
        clock.remove()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run(test)
