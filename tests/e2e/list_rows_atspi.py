#!/usr/bin/python3
"""Reads the running program's message list over AT-SPI until it lists the
given number of messages and a row of each subject given, or a deadline
passes. Usage: list_rows_atspi.py ROWS [SUBJECT...]. A message row's name
carries "Message from" and, after "subject", the message's subject. Exits 0
when seen, 1 (with what was seen) otherwise.

list_rows_atspi.py --print PID reads the message rows of the process PID
once and prints one line a row, top down: "Y X NAME", the row's centre on
the screen and its name with its tabs as "|" (nothing when the program is
not on the bus)."""

import sys

import pyatspi

from atspi_tree import program_app, wait_until_seen, walk

ROW_ROLES = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)
LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)


def message_rows(app):
    """The names of the message rows of the list that has the most."""
    best = []
    for a in walk(app, 14):
        if a.getRole() not in LIST_ROLES:
            continue
        rows = [a.getChildAtIndex(i) for i in range(a.childCount)]
        names = [r.name for r in rows if r is not None and r.getRole() in ROW_ROLES and "\tMessage from\t" in r.name]
        if len(names) > len(best):
            best = names
    return best


def subject_of(name):
    parts = name.split("\t")
    return parts[parts.index("subject") + 1] if "subject" in parts[:-1] else ""


def look(rows, subjects):
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"]
    names = message_rows(app)
    listed = [subject_of(n) for n in names]
    missing = []
    if len(names) != rows:
        missing.append("%d messages listed (%d)" % (rows, len(names)))
    absent = [s for s in subjects if s not in listed]
    if absent:
        missing.append("rows of the subjects %r" % (absent,))
    return missing


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def print_rows(pid):
    """Every message row of the process, top down, as "Y X NAME"."""
    app = app_of(pid)
    if app is None:
        return 0
    rows = []
    for a in walk(app, 16):
        if a.getRole() in ROW_ROLES and "\tMessage from\t" in a.name:
            e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            rows.append((e.y + e.height // 2, e.x + e.width // 2, a.name.replace("\t", "|")))
    for r in sorted(rows):
        print("%d %d %s" % r)
    return 0


def main():
    if sys.argv[1] == "--print":
        return print_rows(int(sys.argv[2]))
    rows, subjects = int(sys.argv[1]), sys.argv[2:]
    return wait_until_seen(look, (rows, subjects), "%d messages listed" % rows)


sys.exit(main())
