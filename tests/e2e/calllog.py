"""Reading the call log (ZEVUR.LOG) that a door leaves in the game directory:
its lines without the time stamp, and checks of the start and end lines."""

import os
import re

from harness import check

STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) \[(.*?)\] (.*)$")


def log_entries(world, name="ZEVUR.LOG"):
    """(node, caller, event) of every line of the world's call log."""
    path = world.path(name)
    if not os.path.exists(path):
        return []
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            m = STAMP.match(line)
            check(m is not None, "a call log line without date, time, node and caller: %r" % line)
            entries.append((int(m.group(1)), m.group(2), m.group(3)))
    return entries


def events(world):
    return [e[2] for e in log_entries(world)]


def check_call_logged(world, start_prefix, end_event):
    """The log holds a call start beginning with `start_prefix` and, after it,
    the end line `end_event` (a text, or a pattern the whole line matches),
    with the world's node and caller."""
    entries = log_entries(world)
    starts = [i for i, e in enumerate(entries) if e[2].startswith("call start: " + start_prefix)]
    check(starts, "no call start %r in the call log" % start_prefix, entries)
    ends = [e for e in entries[starts[-1]:] if e[2].startswith("call end: ")]
    check(ends, "no call end after the start in the call log", entries)
    node, caller, event = ends[0]
    matches = end_event.fullmatch(event) if hasattr(end_event, "fullmatch") else event == end_event
    check(matches, "the call end is logged as %r, want %r" % (event, end_event), entries)
    check(node == world.node and caller == world.user_name,
          "the call end names node %d [%s], want %d [%s]" % (node, caller, world.node, world.user_name))
    return entries
