#!/usr/bin/python3
"""Reads the folder tree and the counters of one running program (by its
process id) over AT-SPI, for tests that run two programs on one bus.

    folder_rows_atspi.py rows PID
        one line per row of the folder tree: the middle of the row on the
        screen ("X Y"), "selected" or "-", and the row's name, tabs between
    folder_rows_atspi.py shown PID
        the status bar's counters ("total / unread"), the number of message
        rows in the list and the place of the selected tree row (from 1; 0
        for none), tabs between
    folder_rows_atspi.py walk PID WINDOW
        raises the X window WINDOW (the program's main window) and takes every row of the tree in turn, top down, with xdotool: an
        account's row is clicked and expanded, so that its folders (which
        come next) are taken too; a folder's row is clicked, and then it is
        the selected row, the list holds as many messages as the counters
        say and the counters are the row's ("20 total", "5 unread"). One
        line per folder: the account, the folder and the counters. Escape
        leaves a rename that a click on a selected row may start. Fails when
        the program ends or a row does not come within 90 seconds.

Exits 0 with the answer, 1 with what was missing."""

import os
import re
import subprocess
import sys
import time

import pyatspi

from atspi_tree import read_stably, walk

ROW_ROLES = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)
LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)
COUNTERS = re.compile(r"^\d+ / \d+$")


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        try:
            if child is not None and child.get_process_id() == pid:
                return child
        except Exception:
            continue
    return None


def lists(app):
    for a in walk(app, 16):
        if a.getRole() not in LIST_ROLES:
            continue
        rows = [a.getChildAtIndex(i) for i in range(a.childCount)]
        yield [r for r in rows if r is not None and r.getRole() in ROW_ROLES]


def tree_rows(app):
    """The rows of the list whose rows name accounts ("...\taccount\t...")."""
    for rows in lists(app):
        if any("\taccount" in r.name for r in rows):
            return rows
    return []


def selected(row):
    return row.getState().contains(pyatspi.STATE_SELECTED)


def rows(app):
    out = []
    for r in tree_rows(app):
        e = r.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out.append("%d %d\t%s\t%s" % (e.x + e.width // 2, e.y + e.height // 2,
                                      "selected" if selected(r) else "-", r.name))
    return out


def shown(app):
    counters = [a.name for a in walk(app, 16) if a.getRole() == pyatspi.ROLE_LABEL and COUNTERS.match(a.name)]
    messages = max([sum(1 for r in rows if "\tMessage from\t" in r.name) for rows in lists(app)] + [0])
    chosen = [i + 1 for i, r in enumerate(tree_rows(app)) if selected(r)]
    return ["%s\t%d\t%d" % (counters[0] if counters else "-", messages, chosen[0] if chosen else 0)]


def count_of(name, what):
    m = re.search(r"(\d+) " + what, name)
    return int(m.group(1)) if m else 0


def alive(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    # A process that ended and is not yet reaped is a zombie.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def click(row, *keys):
    """Clicks the middle of row; a click on a selected row may start its
    rename a moment later, which Escape then leaves."""
    was_selected = selected(row)
    e = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1"],
                   check=True)
    if was_selected:
        time.sleep(1.5)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
    if keys:
        subprocess.run(["xdotool", "key"] + list(keys), check=True)


def wait_for(pid, what, test, seconds=90):
    deadline = time.monotonic() + seconds
    while True:
        if not alive(pid):
            raise SystemExit("the program %d ended (%s)" % (pid, what))
        try:
            got = read_stably(test)
        except (IndexError, ValueError):
            got = None  # the tree was refilled while it was read
        if got:
            return got
        if time.monotonic() > deadline:
            raise SystemExit("missing: " + (what() if callable(what) else what))
        time.sleep(0.2)


def walk_tree(app, pid, window):
    # Windows of two programs may lie at one place of the screen.
    subprocess.run(["xdotool", "windowraise", window], check=True)
    time.sleep(0.3)
    out = []
    n = 0
    account = ""
    while True:
        rows = wait_for(pid, "the folder tree", lambda: tree_rows(app) or None)
        if n >= len(rows):
            break
        row = rows[n]
        name = row.name
        first = re.split(r"[\t,]", name)[0]
        if "\taccount" in name:
            account = first
            click(row)

            def expanded():
                r = tree_rows(app)[n]
                if "expanded" in r.name:
                    return True
                click(r, "Right")
                return False

            wait_for(pid, "the account row %r expanded" % name, expanded)
            n += 1
            continue
        # A selected folder's row is not clicked: it is shown already.
        if not selected(row):
            click(row)
        place = n + 1
        clicked = [time.monotonic()]

        def right():
            shown_now = shown(app)[0].split("\t")
            counters, listed, at = shown_now[0], int(shown_now[1]), int(shown_now[2])
            if at != place and time.monotonic() - clicked[0] > 3:
                # A click that a rename or a refill of the tree took is repeated.
                r = tree_rows(app)[n]
                if not selected(r):
                    click(r)
                clicked[0] = time.monotonic()
            if at != place or counters == "-":
                return None
            total, unread = (int(x) for x in counters.split(" / "))
            r = tree_rows(app)[n].name
            if total == listed and total == count_of(r, "total") and unread == count_of(r, "unread"):
                return counters
            return None

        counters = wait_for(pid, lambda: "the folder %r shown with its messages and counters (%s; %r)" %
                            (name, read_stably(shown, app), read_stably(lambda: tree_rows(app)[n].name)), right)
        out.append("%s\t%s\t%s" % (account, first, counters))
        n += 1
    return out


def main():
    what, pid = sys.argv[1], int(sys.argv[2])
    app = app_of(pid)
    if app is None:
        desktop = pyatspi.Registry.getDesktop(0)
        names = []
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                names.append("%s (%d)" % (child.name, child.get_process_id()))
            except Exception as e:
                names.append("? (%s)" % e)
        print("missing: the program %d on the AT-SPI bus (%s)" % (pid, ", ".join(names)))
        return 1
    if what == "walk":
        print("\n".join(walk_tree(app, pid, sys.argv[3])))
        return 0
    look = {"rows": rows, "shown": shown}[what]
    lines = read_stably(look, app)
    if not lines:
        print("missing: the folder tree of the program %d" % pid)
        return 1
    print("\n".join(lines))
    return 0


sys.exit(main())
