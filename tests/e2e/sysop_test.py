"""The sysop at the local console (the door's own terminal, a tmux pane of
80 x 25) while a caller plays over a socket with the telnet client in its
full negotiating mode: the status bar, F2 and F1, an Alt-C chat that both
sides type into and the sysop ends with Esc, then F6, which ends the call.
During the chat the caller's client sends what telnet clients send (Enter
as CR NUL, a window-size change, are-you-there, no-operation, break and
interrupt): none of it may show as typed text.
"""

import fcntl
import struct
import termios

from calllog import check_call_logged
from harness import Failure, Node, Tmux, World, check, check_no_leftovers, run, telnet_caller

MENU_PROMPT = "Your Command, Sire? (?-Help): "
NAME = "Rachael Tyrell"
BANNER = "  Brackmoor Software   KORVATHI REALMS MODULE:  ZEVUR V1.00"


def status_bar_ok(rows):
    row24, row25 = rows[23], rows[24].ljust(80)
    return (
        row24.rstrip() == BANNER
        and row25[0] == " "
        and row25[21:39] == " " * 18
        and row25[39:74] == "Alt-C - Chat w/ " + NAME.ljust(19)[:19]
    )


def test(args):
    world = World(args, port=1, money=1200, seed=3, name=NAME)
    tmux = Tmux(world)
    try:
        node = Node(world, mode="socket", console=None, tty_path="/dev/tty", in_tmux=tmux)
        port = node.start()
        caller = telnet_caller(world, port, client="negotiating")
        try:
            caller.expect(MENU_PROMPT)
            tmux.wait_for(lambda rows: any("walking into the local Vuv Oduvo" in r for r in rows),
                          "the console does not show what the caller sees")
            tmux.wait_for(lambda rows: any(r.startswith(" \u25a0\u25a0\u25a0 Successfully loaded KR-INFO.1") for r in rows),
                          "no start-up report on the console")
            tmux.wait_for(status_bar_ok, "status page 1 is not on rows 24-25")
            for row in (23, 24):
                styled = tmux.styled_row(row)
                check("44m" in styled or "48;5;4m" in styled, "status row %d is not on blue: %r" % (row + 1, styled))

            caller.type("?")
            caller.expect("ecurity Sweep  ")
            caller.expect(MENU_PROMPT)
            check("Brackmoor" not in caller.text(), "the status bar reached the caller", caller.describe())

            # F2 finds an empty page and leaves the bar; F1 shows page 1;
            # Alt-C opens a chat. The keys are handled in order, so once the
            # chat is open the F-keys are done. (The caller types nothing
            # meanwhile: a caller's byte that arrives together with a sysop
            # key is dropped by the key wait.)
            tmux.keys("F2")
            tmux.keys("F1")
            tmux.keys("M-c")
            caller.expect("Surprise! You're in Chat with the Sysop!")
            tmux.wait_for(lambda rows: any("Surprise! You're in Chat with the Sysop!" in r for r in rows),
                          "the chat did not open on the console")
            tmux.wait_for(status_bar_ok, "the status bar is gone after F2 and F1")
            tmux.literal("hi")
            caller.expect("hi")
            caller.type("yo")
            caller.expect("yo")
            row = caller.find_row("hiyo")
            check(row >= 0, "the chat line is not 'hiyo'", caller.describe())
            sysop, guest = caller.cell(row, 0), caller.cell(row, 2)
            check((sysop.fg, sysop.bold) == ("brown", True), "the sysop's text is not yellow: %s" % ((sysop.fg, sysop.bold),))
            check((guest.fg, guest.bold) == ("cyan", False), "the caller's text is not cyan: %s" % ((guest.fg, guest.bold),))

            # What the client sends besides keys: Enter (CR NUL), a window
            # size report, an are-you-there.
            caller.type("\r")
            fcntl.ioctl(caller.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
            for command in ("send ayt", "send nop", "send brk", "send ip"):
                caller.client_command(command)
            caller.type("ok")
            caller.expect("ok")
            tmux.wait_for(lambda rows: any(r.rstrip() == "hiyo" for r in rows)
                          and any(r.rstrip() == "ok" for r in rows),
                          "the console does not show the chat as typed")
            lines = caller.lines()
            check("hiyo" in lines and "ok" in lines, "the caller's screen does not show the chat as typed", caller.describe())

            tmux.keys("Escape")
            caller.expect("We now return you to your regularly scheduled Door.")
            caller.expect(MENU_PROMPT)
            # The prompt line is replayed in its colours.
            row = caller.find_row("We now return you to your regularly scheduled Door.") + 1
            check(caller.lines()[row] == MENU_PROMPT.rstrip(), "replayed line %r" % caller.lines()[row], caller.describe())
            want = {0: ("brown", False), 21: ("green", False), 28: ("brown", False)}
            for column, colour in want.items():
                cell = caller.cell(row, column)
                check((cell.fg, cell.bold) == colour, "replayed prompt column %d in %s, want %s" % (column, (cell.fg, cell.bold), colour))
            tmux.wait_for(lambda rows: any("We now return you to your regularly scheduled Door." in r for r in rows),
                          "the chat did not close on the console")
            tmux.wait_for(status_bar_ok, "the status bar is gone after the chat")

            # The menu still works, then F6 ends the call.
            caller.type("r")
            caller.expect("You don't have a spy!  Try hiring one first!")
            caller.expect(MENU_PROMPT)
            tmux.keys("F6")
            code = node.wait_end()
            caller.wait_closed()
        except Failure as failure:
            raise Failure(str(failure) + "\n" + tmux.describe() + "\n" + node.stderr())
        finally:
            caller.kill()
            tmux.kill()
            node.stop()
        check(code == 0, "the door ended with %s after F6" % code, node.stderr())
        check_call_logged(world, "COM1: fd:3 (telnet)", "call end: sysop (F6), exit 0")
        check(world.info_lines()[16] == "1200", "money %r after F6" % world.info_lines()[16])
        dump = node.screen_dump()
        check(b"\x00" not in dump and b"\xff" not in dump and b"\xf6" not in dump,
              "telnet bytes reached the console as text", repr(dump))
        rows = dump.split(b"\n")
        check(b"hiyo" in rows and b"ok" in rows, "the chat in the console's last screen", repr(dump))
        check_no_leftovers(world)
    finally:
        tmux.kill()
        world.cleanup()


if __name__ == "__main__":
    run(test)
