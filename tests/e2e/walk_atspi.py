#!/usr/bin/python3
"""What the mail walk reads and presses over AT-SPI in the running program.

    walk_atspi.py rows
        one line per row of the message list: its states ("expandable",
        "expanded", "selected", "focused", or "-") and its name, a tab between
    walk_atspi.py press WINDOW ITEM...
        presses the menu item reached through the captions ITEM... (the
        menu bar's entry first, "&" left out) of the window whose title
        starts with WINDOW, as a screen reader's user does
    walk_atspi.py texts WINDOW
        the texts of the text panes and documents of the window whose
        title starts with WINDOW, one a line ("\\n" for a line break)
    walk_atspi.py point WINDOW NAME
        the middle of the first accessible of that window whose name
        starts with NAME, as "X Y" on the screen
    walk_atspi.py checks WINDOW
        one line per check box of that window: "on"/"off", "enabled"/
        "disabled" and its caption

Exits 0 with the answer, 1 with what was missing."""

import sys
import time

import pyatspi

from atspi_tree import program_app, read_stably, text_of, walk

ROW_ROLES = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)
LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)


def window(app, title):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name.startswith(title):
            return w
    return None


def message_rows(app):
    """The rows of the list whose rows are messages (or groups of them)."""
    best = []
    for a in walk(app, 16):
        if a.getRole() not in LIST_ROLES:
            continue
        rows = [a.getChildAtIndex(i) for i in range(a.childCount)]
        rows = [r for r in rows if r is not None and r.getRole() in ROW_ROLES]
        if any("\tMessage from\t" in r.name for r in rows) and len(rows) > len(best):
            best = rows
    return best


def states(acc):
    s = acc.getState()
    names = [n for n, st in (("expandable", pyatspi.STATE_EXPANDABLE), ("expanded", pyatspi.STATE_EXPANDED),
                             ("selected", pyatspi.STATE_SELECTED), ("focused", pyatspi.STATE_FOCUSED))
             if s.contains(st)]
    return ",".join(names) or "-"


def caption(acc):
    return acc.name.replace("&", "")


def press(app, title, items):
    w = window(app, title)
    if w is None:
        return "no window %r" % title
    level = [a for a in walk(w, 3) if a.getRole() == pyatspi.ROLE_MENU_BAR]
    if not level:
        return "no menu bar in %r" % title
    node = level[0]
    for name in items:
        found = None
        for i in range(node.childCount):
            c = node.getChildAtIndex(i)
            if c is not None and caption(c) == name:
                found = c
                break
        if found is None:
            names = [caption(node.getChildAtIndex(i)) for i in range(node.childCount)]
            return "no item %r among %r" % (name, names)
        node = found
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "toggle"):
            action.doAction(i)
            return None
    return "the item %r offers no press" % items[-1]


def point(app, title, name):
    w = window(app, title)
    if w is None:
        return None
    for a in walk(w, 16):
        if a.name.startswith(name):
            x, y, width, height = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if width > 0 and height > 0:
                return ["%d %d" % (x + width // 2, y + height // 2)]
    return None


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    deadline = time.monotonic() + 20
    while True:
        app = program_app()
        result = None
        if app is not None:
            if cmd == "rows":
                result = read_stably(lambda: ["%s\t%s" % (states(r), r.name) for r in message_rows(app)])
            elif cmd == "press":
                error = read_stably(press, app, args[0], args[1:])
                if error is None:
                    return 0
                if time.monotonic() > deadline:
                    print(error)
                    return 1
            elif cmd == "point":
                result = read_stably(point, app, args[0], args[1])
            elif cmd in ("texts", "checks"):
                def read():
                    w = window(app, args[0])
                    if w is None:
                        return None
                    nodes = list(walk(w, 16))
                    if cmd == "texts":
                        return [text_of(a).replace("\n", "\\n") for a in nodes
                                if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH,
                                                   pyatspi.ROLE_DOCUMENT_FRAME)]
                    return ["%s\t%s\t%s" % ("on" if a.getState().contains(pyatspi.STATE_CHECKED) else "off",
                                            "enabled" if a.getState().contains(pyatspi.STATE_ENABLED) else "disabled",
                                            caption(a)) for a in nodes if a.getRole() == pyatspi.ROLE_CHECK_BOX]
                result = read_stably(read)
        if result is not None:
            print("\n".join(result))
            return 0
        if time.monotonic() > deadline:
            print("missing: the program or its window on the AT-SPI bus")
            return 1
        time.sleep(0.2)


sys.exit(main())
