#!/usr/bin/python3
"""Reads the running program's message view over AT-SPI until it holds the
given words, then looks at the screen where that view lies:

    html_view_check.py SCREEN.xwd WORDS MIN_INK [MIN_FRAMES]

The view is readable when, beside its most common colour (the background),
at least MIN_INK pixels differ from it in brightness by 96 or more (text
that a reader sees). With MIN_FRAMES, at least that many placeholders of
missing pictures show: grey frame lines at least 40 pixels long, the frames
the viewer draws around a picture's icon and ALT text. Exits 0 when all
hold, 1 with what failed."""

import struct
import sys
import time

import pyatspi

from atspi_tree import program_app, text_of, walk


def read_xwd(path):
    """The size, byte order, line length, colour masks and pixels of an XWD image (32-bit pixels)."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    if fields[1] != 7 or fields[11] != 32:
        raise SystemExit("not an XWD image of version 7 with 32-bit pixels")
    return fields[4], fields[5], fields[7], fields[12], fields[14:17], data[fields[0] + fields[19] * 12:]


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def view_extents(words):
    app = program_app()
    if app is None:
        return None
    for a in walk(app, 16):
        if a.getRole() not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_FRAME):
            continue
        if words in text_of(a):
            e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return e.x, e.y, e.width, e.height
    return None


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    screen, words, min_ink = sys.argv[1], sys.argv[2], int(sys.argv[3])
    min_frames = int(sys.argv[4]) if len(sys.argv) == 5 else 0
    box = None
    for _ in range(100):
        box = view_extents(words)
        if box and box[2] > 0 and box[3] > 0:
            break
        time.sleep(0.2)
    if not box:
        print("no view holds %r" % words)
        return 1
    time.sleep(1)  # the view paints what it holds
    width, height, byte_order, bpl, masks, pixels = read_xwd(screen)
    fmt = "<I" if byte_order == 0 else ">I"
    shifts = [shift_of(m) for m in masks]
    x0, y0 = max(0, box[0]), max(0, box[1])
    x1, y1 = min(width, box[0] + box[2]), min(height, box[1] + box[3])

    def rgb(x, y):
        (p,) = struct.unpack_from(fmt, pixels, y * bpl + x * 4)
        return tuple(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))

    counts = {}
    grid = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            c = rgb(x, y)
            grid[(x, y)] = c
            counts[c] = counts.get(c, 0) + 1
    background = max(counts, key=counts.get)
    lum = lambda c: (299 * c[0] + 587 * c[1] + 114 * c[2]) // 1000
    ink = sum(n for c, n in counts.items() if abs(lum(c) - lum(background)) >= 96)
    failed = []
    if ink < min_ink:
        failed.append("only %d pixels of text stand out from the background %r" % (ink, background))
    if min_frames:
        # Horizontal runs of one grey, 40 pixels or longer: the placeholders' frame lines.
        lines = 0
        for y in range(y0, y1):
            run, last = 0, None
            for x in range(x0, x1):
                c = grid[(x, y)]
                grey = c[0] == c[1] == c[2] and 100 <= c[0] <= 200
                run = run + 1 if grey and c == last else (1 if grey else 0)
                last = c
                if run == 40:
                    lines += 1
        if lines < 2 * min_frames:
            failed.append("%d frame lines of placeholders, %d wanted" % (lines, 2 * min_frames))
    for f in failed:
        print(f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
