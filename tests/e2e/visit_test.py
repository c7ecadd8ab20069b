"""A whole visit to the spy guild by a caller on the Debian telnet client,
through a BBS-like launcher: hire with a typed codename, report, move,
report, sweep, quit; then, after the host game has moved the clock on, a
second visit: report from the planet the spy reached, fire, quit. The
caller's screen is checked at each step, the files after each visit.

--mode socket: the door gets the TCP socket (fd:) and speaks telnet itself.
--mode pty: the door's standard I/O is a pty (stdio) that socat relays.
--client negotiating: the client opens with its full set of telnet options.
"""

import re

from calllog import check_call_logged
from harness import (
    Node,
    World,
    check,
    planet_code,
    check_no_leftovers,
    run,
    telnet_caller,
    telnet_caller_character_mode,
)

MENU_PROMPT = "Your Command, Sire? (?-Help): "
HELP_LINE = "\u258cM\u2590ove  \u258cH\u2590ire  \u258cF\u2590ire  \u258cR\u2590eport  \u258cS\u2590ecurity Sweep  \u258cQ\u2590uit"


def connect(world, args):
    node = Node(world, mode=args.mode)
    port = node.start()
    if args.mode == "socket":
        caller = telnet_caller(world, port, args.client)
    else:
        caller = telnet_caller_character_mode(world, port)
    return node, caller


def enter_guild(caller):
    caller.expect("... and you find yourself walking into the local Vuv Oduvo.")
    caller.expect(MENU_PROMPT)


def check_character_mode(caller):
    """Each key goes out at once and the client does not echo it: a key the
    menu ignores must not show, and ? alone (no Enter) must bring the help.
    What came before the keys is left out: the door's first prompt may have
    come before the client's own prompt, so it need not be the last line
    above the help."""
    mark = caller.mark()
    caller.send("x")
    caller.send("?")
    caller.expect(HELP_LINE)
    caller.expect(MENU_PROMPT)
    check(caller.find_row(HELP_LINE) >= 1, "the help line is not on the screen", caller.describe())
    shown = caller.output_since(mark)
    before = shown[: shown.find(HELP_LINE)]
    check(
        "x" not in before,
        "the key x was echoed (the client is in line mode or echoes locally): %r" % before,
        caller.describe(),
    )


def choose_destination(world, start):
    """A planet of the move window around `start` that has a cell of its own,
    preferably another player's, not the start planet."""
    cells = world.map_cells(start)
    single = [(cell, ns[0]) for cell, ns in cells.items() if len(ns) == 1 and ns[0] != start]
    check(single, "the world has no planet near the start planet")

    def rank(item):
        n = item[1]
        owner = world.planets[n]["owner"]
        foreign = owner != world.player and owner != 255
        return (not foreign, world.distance(start, n), n)

    return sorted(single, key=rank)[0][1]


def check_map(world, caller, start):
    """The map window as the caller sees it, cell by cell, and its colours."""
    lines = caller.lines()
    top = next((i for i, l in enumerate(lines) if l.startswith("\u250c" + "\u2500" * 40 + "\u2510")), -1)
    check(top >= 0, "no top border of the map", caller.describe())
    check(top + 21 < len(lines), "the map is cut off", caller.describe())
    bottom = lines[top + 21]
    check(
        bottom.startswith("\u2514" + "\u2500" * 40 + "\u2518  Send him Where?"),
        "bad bottom border / prompt: %r" % bottom,
        caller.describe(),
    )
    cells = world.map_cells(start)
    for j in range(20):
        row = lines[top + 1 + j]
        check(row[0] == "\u2502" and row[41] == "\u2502", "bad map row %d: %r" % (j, row))
        if j == 10:
            check(row[42:].strip() == "(Green planets are yours.)", "row 10 legend: %r" % row)
        elif j == 11:
            check(row[42:].strip() == "(Yellow planets are Allies.)", "row 11 legend: %r" % row)
        for i in range(20):
            shown = row[1 + 2 * i : 3 + 2 * i]
            planets = cells.get((i, j), [])
            if not planets:
                check(shown == "  ", "cell %d,%d should be empty, shows %r" % (i, j, shown))
                continue
            if len(planets) > 1:
                continue  # several planets share the cell: how it shows is open
            n = planets[0]
            check(shown == planet_code(n), "cell %d,%d should show %s, shows %r" % (i, j, planet_code(n), shown), caller.describe())
            owner = world.planets[n]["owner"]
            cell = caller.cell(top + 1 + j, 1 + 2 * i)
            if world.allied(owner, world.player):
                want = ("brown", True)  # yellow
            elif owner == world.player:
                want = ("green", False)
            else:
                want = ("white", False)  # light grey
            check(
                (cell.fg, cell.bold) == want,
                "planet %s shown in %s, want %s" % (planet_code(n), (cell.fg, cell.bold), want),
            )
    centre = lines[top + 11][21:23]
    check(centre == planet_code(start), "the spy's planet %s is not in the centre cell (%r)" % (planet_code(start), centre))


def report_lines(world, caller, spy_name, skill):
    caller.expect('Name: "%s"        Skill: %d' % (spy_name, skill))
    caller.expect("-" * 31 + "Planetary Report" + "-" * 30)


def check_planet_report(world, caller, n):
    p = world.planets[n]
    caller.expect("Location: " + world.location_name(n))
    if p["owner"] == 255:
        owner_name, home = world.neutral, 100
    else:
        owner_name, home = world.players[p["owner"]]["name"], world.players[p["owner"]]["homeworld"]
    caller.expect("Owner: " + owner_name)
    if home == n:
        caller.expect("It's his HOMEWORLD!")
    caller.expect("Ships: %d" % p["ships"])
    caller.expect("Production: %d" % p["production"])
    if p["forward"] == 255:
        caller.expect("Forward To: Nowhere!")
    else:
        caller.expect(
            "Forward To: %s    Leaving: %d Ships" % (world.location_name(p["forward"]), p["leaving"])
        )
    caller.expect("Planet Happiness: %d" % p["happiness"])
    caller.expect(MENU_PROMPT)


def first_visit(world, args):
    if args.mode == "socket":
        # A name with the byte 255 in it: on a telnet link it must travel as
        # IAC IAC and reach the caller's screen as one character.
        world.set_player_name(world.player, "Rick\xa0Deckard")
    info_before = world.info_lines()
    spies_before = world.spies()
    messages_before = world.messages()
    node, caller = connect(world, args)
    try:
        enter_guild(caller)
        check_character_mode(caller)

        # The entry pass has run: these are the spies a sweep will examine.
        spies_now = world.spies()
        examined = [
            s for s in spies_now
            if s["arrival"] == 0 and s["owner"] != world.player
            and world.planets[s["location"]]["owner"] == world.player
        ]

        # Hire.
        own = world.own_planets()
        check(own, "the caller owns no planet")
        start = own[0]
        caller.type("h")
        listing = caller.expect(re.compile(r"Hire Spy\r\n(.*?)\r\nWhere would you like him to start out: ", re.S))
        want = "".join(world.location_name(n).ljust(20)[:20] for n in own)
        check(listing.group(1) == want, "planet list %r, want %r" % (listing.group(1), want))
        caller.type(planet_code(start).lower())
        caller.expect(world.location_name(start) + "\r\n")
        caller.expect("Now for the important part... What is his Codename (Press ")
        caller.expect("ENTER")
        caller.expect("for a\r\nrandom Codename): ")
        caller.type("dark fox\r")
        caller.expect("Dark Fox\r\n")
        caller.expect("Dark Fox reporting for duty...")
        row = caller.find_row("Dark Fox reporting for duty...")
        name_cell, rest_cell = caller.cell(row, 0), caller.cell(row, 9)
        check((name_cell.fg, name_cell.bold) == ("green", False), "codename colour %s" % ((name_cell.fg, name_cell.bold),))
        check((rest_cell.fg, rest_cell.bold) == ("green", True), "greeting colour %s" % ((rest_cell.fg, rest_cell.bold),))
        caller.expect(MENU_PROMPT)

        # Report from the start planet.
        caller.type("r")
        caller.expect("Report")
        report_lines(world, caller, "Dark Fox", 1)
        check_planet_report(world, caller, start)

        # Move.
        dest = choose_destination(world, start)
        caller.type("m")
        caller.expect("Move Spy")
        caller.expect("Send him Where? ")
        check_map(world, caller, start)
        transcript = caller.text()
        caller.type(planet_code(dest))
        ticks = (world.distance(start, dest) + 1) // 2
        caller.expect(world.location_name(dest) + "\r\n")
        caller.expect(re.compile(r'"Dark Fox" will arrive at %s in (\d+d )?(\d+h )?\d+m\.\.\.' % re.escape(world.location_name(dest))))
        caller.expect(MENU_PROMPT)

        # Report while he travels.
        caller.type("r")
        report_lines(world, caller, "Dark Fox", 2)
        caller.expect(re.compile(r"Location: Between %s and %s   ETA: (\d+d )?(\d+h )?\d+m" % (
            re.escape(world.location_name(start)), re.escape(world.location_name(dest)))))
        caller.expect(" Since he is not on a planet, planetary report is unavailable...")
        caller.expect(MENU_PROMPT)

        # Security sweep: every examined spy is caught (and reported) or left.
        caller.type("s")
        caller.expect("Security Sweep")
        caller.expect("Checking security records for spy activity...")
        caller.expect("Checking immigration records for spy activity...")
        caller.expect("Checking border records for spy activity...")
        mark = caller.mark()
        caller.expect(MENU_PROMPT, timeout=30)
        sweep = caller.output_since(mark)
        caught_lines = re.findall(r"You have caught a SPY on (.+?)\r\n", sweep)
        check("He is willing to turn traitor" not in sweep, "a traitor was offered to a caller who has a spy")
        if not examined:
            check(" No suspicious activity found." in sweep, "no 'No suspicious activity found.'", sweep)
        spies_after_sweep = world.spies()
        removed = [s for s in examined if s["raw"] not in [t["raw"] for t in spies_after_sweep]]
        check(len(caught_lines) == len(removed), "caught %d spies on screen, %d left the file" % (len(caught_lines), len(removed)), sweep)
        check(sorted(caught_lines) == sorted(world.location_name(s["location"]) for s in removed),
              "caught lines %s do not name the removed spies' planets" % caught_lines)
        tortures = re.findall(r"Torture reveals: (.*?)\r\n", sweep)
        check(len(tortures) == len(removed), "%d torture lines for %d caught spies" % (len(tortures), len(removed)), sweep)
        for spy, said in zip(removed, tortures):
            master = world.players[spy["owner"]]["name"]
            check(said in ("Nothing!", master + " sent him!"), "torture of %s's spy reveals %r" % (master, said))
        caught_messages = [m for m in world.messages()[len(messages_before):] if m[2] == 100]
        check(sorted(caught_messages) == sorted((s["owner"], world.player, 100, s["location"]) for s in removed),
              "messages of caught spies %s" % caught_messages)

        # Quit, with a spy.
        caller.type("q")
        caller.expect("Quit")
        caller.expect(" " * 18 + "Don't forget to give your spy orders!")
        code = node.wait_end()
        caller.wait_closed()
        check(code == 0, "the door ended with %s" % code, node.stderr())
    finally:
        caller.kill()
        node.stop()
    check_no_leftovers(world)
    # The call log: its start with the link, its end.
    link = "fd:3 (telnet)" if args.mode == "socket" else "stdio (terminal)"
    check_call_logged(world, "COM1: %s, 38400 bps, character set cp437" % link, "call end: quit, exit 0")

    # Files after the first visit.
    info_after = world.info_lines()
    check(info_after[16] == str(world.money - 500), "money line %r, want %d" % (info_after[16], world.money - 500))
    for i, (a, b) in enumerate(zip(info_before, info_after)):
        if i != 16:
            check(a == b, "game info line %d changed: %r -> %r" % (i + 1, a, b))
    ours = [s for s in world.spies() if s["owner"] == world.player]
    check(len(ours) == 1, "the caller has %d spy records" % len(ours))
    spy = ours[0]
    want = {"codename": "Dark Fox", "skill": 2, "location": start, "destination": dest,
            "arrival": world.tick + ticks}
    check(all(spy[k] == v for k, v in want.items()), "spy record %s, want %s" % (spy, want))
    others = [s["raw"] for s in world.spies() if s["owner"] != world.player]
    check(others == [s["raw"] for s in spies_after_sweep if s["owner"] != world.player],
          "other players' spies changed after the sweep")
    return transcript, start, dest, ticks


def second_visit(world, args, start, dest, ticks):
    # The host game moves the clock on to the spy's arrival and writes the
    # game info file again before it starts the module.
    world.set_info_line(50, world.tick + ticks)
    world.money = int(world.info_lines()[16])
    node, caller = connect(world, args)
    try:
        enter_guild(caller)
        caller.type("r")
        report_lines(world, caller, "Dark Fox", 2)
        check_planet_report(world, caller, dest)

        caller.type("f")
        caller.expect("Fire Spy")
        caller.expect("Are you ABSOLUTELY SURE you want to FIRE him???")
        caller.type("n")
        caller.expect("N\r\n")
        caller.expect(MENU_PROMPT)
        check([s for s in world.spies() if s["owner"] == world.player], "answering N fired the spy")
        caller.type("f")
        caller.expect("Are you ABSOLUTELY SURE you want to FIRE him???")
        caller.type("y")
        caller.expect("Y\r\n")
        caller.expect("Ok... He's toast...")
        caller.expect(MENU_PROMPT)

        caller.type("m")
        caller.expect("You don't have a spy!  Try hiring one first!")
        caller.expect(MENU_PROMPT)
        caller.type("Q")
        caller.expect("Quit")
        caller.expect(" " * 8 + "A spy can be a real help with planning your conquests...")
        code = node.wait_end()
        caller.wait_closed()
        check(code == 0, "the door ended with %s" % code, node.stderr())
    finally:
        caller.kill()
        node.stop()
    check_no_leftovers(world)
    check(world.info_lines()[16] == str(world.money), "money changed on the second visit")
    mine = [s for s in world.spies() if s["owner"] == world.player]
    check(not mine, "the fired spy still works for the caller: %s" % mine)
    fired = [s for s in world.spies() if s["owner"] == 255]
    check(len(fired) == 1 and fired[0]["codename"] == "" and fired[0]["location"] == dest
          and fired[0]["arrival"] == 0 and fired[0]["skill"] == 2,
          "the fired record: %s" % fired)


def test(args):
    world = World(args, port=1, money=1200, spies=3, seed=7, name="Rick Deckard", security=40)
    try:
        transcript, start, dest, ticks = first_visit(world, args)
        second_visit(world, args, start, dest, ticks)
        print("The caller's screen with the map drawn:\n" + transcript)
    finally:
        world.cleanup()


if __name__ == "__main__":
    run(test)
