#!/usr/bin/python3
"""Reads the running program's windows over AT-SPI until one of their
accessibles (the status bar's log line, a label, an edit's text) is named with
or holds every text given and none the text after --not, or a deadline passes.
Usage: shown_texts_atspi.py [--not TEXT] TEXT...  Exits 0 when seen, 1 (with
the names it read) otherwise."""

import sys

from atspi_tree import program_app, text_of, wait_until_seen, walk


def look(texts, unwanted):
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"]
    names = []
    for a in walk(app, 14):
        for n in (a.name, text_of(a)):
            if n:
                names.append(n)
    missing = []
    if not any(all(t in n for t in texts) for n in names):
        missing.append("a line with %r" % (texts,))
    if unwanted and any(unwanted in n for n in names):
        missing.append("no line with %r" % unwanted)
    if missing:
        missing.append("names %r" % ([n[:160] for n in names if len(n) > 3],))
    return missing


def main():
    args = sys.argv[1:]
    unwanted = ""
    if len(args) >= 2 and args[0] == "--not":
        unwanted, args = args[1], args[2:]
    return wait_until_seen(look, (args, unwanted), "texts shown")


sys.exit(main())
