#!/usr/bin/python3
"""Reads the message view and its find bar in the running program over
AT-SPI until what is asked for shows or a deadline passes.

    find_bar_atspi.py viewer TEXT
        the middle of the message view that shows TEXT, as "X Y"
    find_bar_atspi.py box
        the find bar's search box, shown: "X Y WIDTH HEIGHT" on the screen
    find_bar_atspi.py gone
        no find bar shows

Exits 0 with the answer, 1 with what was missing."""

import sys
import time

import pyatspi

from atspi_tree import program_app, read_stably, text_of, walk

# The option the bar shows beside its box; a bar without it is not the find bar.
BAR_OPTION = "Case Sensitive"


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def bar_boxes(app):
    """The search boxes of every shown find bar."""
    boxes = []
    for a in walk(app, 18):
        if a.getRole() != pyatspi.ROLE_CHECK_BOX or a.name.replace("&", "") != BAR_OPTION or not showing(a):
            continue
        bar = a.parent
        for i in range(bar.childCount):
            c = bar.getChildAtIndex(i)
            if c is not None and c.getRole() == pyatspi.ROLE_COMBO_BOX and showing(c):
                boxes.append(c)
    return boxes


def look(cmd, args, answer):
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"]
    if cmd == "viewer":
        for a in walk(app, 18):
            if a.getRole() == pyatspi.ROLE_DOCUMENT_FRAME and showing(a) and args[0] in text_of(a):
                x, y, w, h = extents(a)
                answer.append("%d %d" % (x + w // 2, y + h // 2))
                return []
        return ["a message view that shows %r" % args[0]]
    boxes = bar_boxes(app)
    if cmd == "box":
        if boxes:
            answer.append("%d %d %d %d" % extents(boxes[0]))
            return []
        return ["a shown find bar"]
    return ["no find bar shown"] if boxes else []


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    deadline = time.monotonic() + 30
    while True:
        answer = []
        missing = read_stably(look, cmd, args, answer)
        if missing == []:
            if answer:
                print(answer[0])
            return 0
        if time.monotonic() > deadline:
            print("missing: " + "; ".join(missing or ["a tree that held still while it was read"]))
            return 1
        time.sleep(0.2)


sys.exit(main())
