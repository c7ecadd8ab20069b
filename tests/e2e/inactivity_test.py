"""A caller who stops typing, with the door's clock running sixty times as
fast (libfaketime): one clock minute before the limit his terminal rings three
times, at the limit he reads "You fell asleep!", and the node ends through
its normal end (exit code 0, game info written back).
"""

import time

from calllog import check_call_logged

from harness import Node, World, check, planet_code, check_no_leftovers, faketime_wrap, run, telnet_caller

MENU_PROMPT = "Your Command, Sire? (?-Help): "
SPEED = 60  # fake seconds per real second


def test(args):
    world = World(args, port=1, money=900, seed=5, name="Pris Stratton")
    try:
        node = Node(world, mode="socket", wrap=faketime_wrap("@2026-03-10 10:57:30 x%d" % SPEED))
        port = node.start()
        caller = telnet_caller(world, port)
        try:
            caller.expect(MENU_PROMPT)
            caller.type("h")
            caller.expect("Where would you like him to start out: ")
            caller.type(planet_code(world.own_planets()[0]))
            caller.expect("random Codename): ")
            caller.type("\r")  # the Guild picks a codename
            caller.expect("reporting for duty...")
            caller.expect(MENU_PROMPT)
            idle_from = time.monotonic()
            bells_before = caller.raw.count(b"\x07")
            check(bells_before == 0, "bells before the caller fell idle")
            caller.expect("You fell asleep!", timeout=60)
            asleep_after = time.monotonic() - idle_from
            code = node.wait_end()
            caller.wait_closed()
        finally:
            caller.kill()
            node.stop()
        raw = bytes(caller.raw)
        asleep_at = raw.find(b"You fell asleep!")
        bells = [i for i, b in enumerate(raw) if b == 7]
        check(len(bells) == 3, "the caller heard %d bells, want 3" % len(bells), repr(raw[-300:]))
        check(caller.screen.bells == 3, "the terminal rang %d times" % caller.screen.bells)
        check(all(i < asleep_at for i in bells), "the bells came after the sleep line")
        # The bells ring one clock minute before the limit.
        gap = asleep_after - (caller.bell_times[-1] - idle_from)
        check(gap >= 0.5 * 60 / SPEED, "the bells came only %.0f fake seconds before the end" % (gap * SPEED))
        # The limit is counted in whole minutes of the clock: between four
        # and five fake minutes after the prompt, at least four real seconds.
        check(asleep_after >= 4 * 60 / SPEED - 0.5,
              "fell asleep %.1f fake minutes after the prompt" % (asleep_after * SPEED / 60))
        check(code == 0, "the node ended with %s" % code, node.stderr())
        check_call_logged(world, "COM1: fd:3 (telnet)", "call end: inactivity, exit 0")
        check(world.info_lines()[16] == "400", "money %r, want 400 (written back)" % world.info_lines()[16])
        check_no_leftovers(world)
        print("asleep %.1f fake minutes after the prompt" % (asleep_after * SPEED / 60))
    finally:
        world.cleanup()


if __name__ == "__main__":
    run(test)
