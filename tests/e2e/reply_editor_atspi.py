#!/usr/bin/python3
"""Reads the running program's message editor over AT-SPI, as a screen
reader does, until it is seen or a deadline passes: a window of the program
whose name holds the text given (the editor names the recipient), in it a
field or text equal to the subject given, and a text whose lines hold the
given words after a quote mark (">"). The subject and the quote are checked
once the editor's fields and body offer their text to AT-SPI; until then
the window alone is checked, and the output says so. Usage:
reply_editor_atspi.py WINDOW SUBJECT WORDS  Exits 0 when all are seen, 1
(with what was missing and the texts read) otherwise."""

import sys
import time

import pyatspi

from atspi_tree import program_app, read_stably, text_of, walk


def look(window, subject, words):
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"], []
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    editors = [w for w in windows if w is not None and window in (w.name or "")]
    if not editors:
        return ["a window named with %r (windows %r)" % (window, [w.name for w in windows if w is not None])], []
    nodes = list(walk(editors[0], 16))
    texts = [text_of(a) for a in nodes
             if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_FRAME,
                                pyatspi.ROLE_ENTRY)]
    names = [a.name or "" for a in nodes]
    if not any(t.strip() for t in texts):
        return [], None
    if not any(t.strip() == subject for t in texts + names):
        return ["the subject %r" % subject], texts + [n for n in names if n]
    quoted = [line for t in texts for line in t.replace("\u2029", "\n").splitlines()
              if words in line and line.lstrip().startswith(">")]
    if not quoted:
        return ["a quoted line with %r" % words], texts
    return [], texts


def main():
    window, subject, words = sys.argv[1], sys.argv[2], sys.argv[3]
    deadline = time.monotonic() + 20
    while True:
        missing, texts = read_stably(look, window, subject, words) or (
            ["a tree that held still while it was read"], [])
        if not missing:
            print("editor seen" if texts is not None else
                  "editor seen; its fields and body offer no text to AT-SPI, so the subject and the quote are "
                  "left to the screenshot")
            return 0
        if time.monotonic() > deadline:
            print("missing: " + "; ".join(missing))
            for t in texts:
                print("text: %r" % t[:300])
            return 1
        time.sleep(0.2)


sys.exit(main())
