"""The caller hangs up in the middle of the codename prompt (his telnet
client dies and the connection closes). The node must end at once (well
within a second on a quiet machine) through its normal end: the game info
file is written back with the money spent earlier in the call, nothing of
the unfinished hire is stored, and no process is left behind.
"""

import re
import time

from calllog import check_call_logged

from harness import Node, World, check, planet_code, check_no_leftovers, run, telnet_caller, telnet_caller_character_mode

MENU_PROMPT = "Your Command, Sire? (?-Help): "
HANGUP_BOUND = 5.0  # seconds from the caller's hang-up to the node's end


def hire(caller, world, planet, codename):
    caller.type("h")
    caller.expect("Where would you like him to start out: ")
    caller.type(planet_code(planet))
    caller.expect("random Codename): ")
    if codename is not None:
        caller.type(codename + "\r")
        caller.expect("reporting for duty...")
        caller.expect(MENU_PROMPT)


def test(args):
    world = World(args, port=1, money=1200, seed=11, name="Roy Batty")
    try:
        node = Node(world, mode=args.mode)
        port = node.start()
        if args.mode == "socket":
            caller = telnet_caller(world, port)
        else:
            caller = telnet_caller_character_mode(world, port)
        try:
            caller.expect(MENU_PROMPT)
            planet = world.own_planets()[0]
            # Spend money, so that the write-back shows.
            hire(caller, world, planet, "Nexus")
            caller.type("f")
            caller.expect("want to FIRE him???")
            caller.type("y")
            caller.expect("Ok... He's toast...")
            caller.expect(MENU_PROMPT)
            hire(caller, world, planet, None)
            caller.type("Zho")  # half a codename, then the line drops
            caller.expect("Zho")
            spies_before = world.spies()
            dropped = time.monotonic()
            caller.kill()
            code = node.wait_end(timeout=10)
            took = time.monotonic() - dropped
        finally:
            caller.kill()
            node.stop()
        check(code == 0, "the node ended with %s after the hang-up" % code, node.stderr())
        # The door sees the hang-up at once (about 0.1 s on a pty line, most
        # of it the relay's linger); one that missed it would wait for the
        # inactivity limit, minutes later, which wait_end's deadline already
        # fails. The bound leaves room for a machine loaded by other tests.
        check(took < HANGUP_BOUND, "the node took %.2f s to end after the hang-up" % took)
        check_call_logged(world, "COM1: ", re.compile(r"call end: hang-up \(.*\), exit 0"))
        check_no_leftovers(world)
        info = world.info_lines()
        check(info[16] == "700", "money after the hang-up is %r, want 700 (written back)" % info[16])
        spies = world.spies()
        check(spies == spies_before, "the unfinished hire changed ZEVUR.DAT: %s" % spies)
        check(all(s["owner"] != world.player for s in spies), "the unfinished hire stored a spy: %s" % spies)
        print("node ended %.3f s after the hang-up" % took)
    finally:
        world.cleanup()


if __name__ == "__main__":
    run(test)
