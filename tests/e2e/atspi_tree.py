"""What the AT-SPI readers of the end-to-end tests share: the program's
application object on the bus, a walk over an accessible's descendants, the
text an accessible offers and the wait until a reading misses nothing."""

import time

import pyatspi
from gi.repository import GLib


def program_app(name="pellam"):
    """The program's application object on the desktop, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name == name:
            app = child
    return app


def walk(acc, max_depth, depth=0):
    """acc and its descendants down to max_depth levels; children that go
    away during the walk are skipped."""
    if acc is None or depth > max_depth:
        return
    yield acc
    try:
        n = acc.childCount
    except Exception:
        return
    for i in range(n):
        try:
            yield from walk(acc.getChildAtIndex(i), max_depth, depth + 1)
        except Exception:
            continue


def text_of(acc):
    """The whole text acc offers, or "" when it offers none."""
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return ""


def read_stably(look, *args):
    """look(*args), or None when an accessible went away while it read the
    tree (the program replaced a pane's rows): the caller reads again."""
    try:
        return look(*args)
    except GLib.GError:
        return None


def wait_until_seen(look, args, seen, seconds=30, pause=0.2):
    """Reads with look(*args) until it misses nothing (prints seen, answers 0)
    or the deadline passes (prints what it missed, answers 1)."""
    deadline = time.monotonic() + seconds
    while True:
        missing = read_stably(look, *args)
        if missing is None:
            missing = ["a tree that held still while it was read"]
        if not missing:
            print(seen)
            return 0
        if time.monotonic() > deadline:
            print("missing: " + "; ".join(missing))
            return 1
        time.sleep(pause)
