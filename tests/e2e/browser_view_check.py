#!/usr/bin/python3
"""Finds the browser engine's document in the running program's window over
AT-SPI and looks at the screen where it lies:

    browser_view_check.py SCREEN.xwd MIN_INK

The document is drawn when, beside its most common colour (the background),
at least MIN_INK pixels differ from it in brightness by 96 or more (text
that a reader sees). Exits 0 when it is, 1 with what failed."""

import struct
import sys
import time

import pyatspi

from atspi_tree import program_app, walk
from html_view_check import read_xwd, shift_of


def document_extents():
    app = program_app()
    if app is None:
        return None
    for a in walk(app, 40):
        if a.getRole() != pyatspi.ROLE_DOCUMENT_WEB:
            continue
        # The engine's document may have no place of its own: the view that holds it has.
        while a is not None:
            try:
                e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return e.x, e.y, e.width, e.height
            except NotImplementedError:
                a = a.parent
    return None


def ink_in(screen, box):
    width, height, byte_order, bpl, masks, pixels = read_xwd(screen)
    fmt = "<I" if byte_order == 0 else ">I"
    shifts = [shift_of(m) for m in masks]
    x0, y0 = max(0, box[0]), max(0, box[1])
    x1, y1 = min(width, box[0] + box[2]), min(height, box[1] + box[3])
    counts = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            (p,) = struct.unpack_from(fmt, pixels, y * bpl + x * 4)
            c = tuple(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
            counts[c] = counts.get(c, 0) + 1
    if not counts:
        return 0
    background = max(counts, key=counts.get)
    lum = lambda c: (299 * c[0] + 587 * c[1] + 114 * c[2]) // 1000
    return sum(n for c, n in counts.items() if abs(lum(c) - lum(background)) >= 96)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    screen, min_ink = sys.argv[1], int(sys.argv[2])
    box = None
    ink = 0
    # The engine draws in its own time: the screen is looked at until it shows the text.
    for _ in range(150):
        box = box if box and box[2] > 0 and box[3] > 0 else document_extents()
        if box and box[2] > 0 and box[3] > 0:
            ink = ink_in(screen, box)
            if ink >= min_ink:
                print("the browser document at %r shows %d pixels of text" % (box, ink))
                return 0
        time.sleep(0.2)
    if not box:
        print("no browser document in the program's window")
    else:
        print("only %d pixels of text stand out in the browser document at %r" % (ink, box))
    return 1


if __name__ == "__main__":
    sys.exit(main())
