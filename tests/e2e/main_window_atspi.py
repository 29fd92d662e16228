#!/usr/bin/python3
"""Reads the running program's main window over AT-SPI, as a screen reader
does, until its panes are filled or a deadline passes: the folder tree with
the accounts named on the command line, the Inbox row of the last one
selected, the message list with as many rows as the counters' first number,
the status bar's counters equal to the text given, and a text pane that
holds the given words (the focused message). Usage:
main_window_atspi.py COUNTERS WORDS ACCOUNT...  Exits 0 when all are seen,
1 (with what was missing) otherwise."""

import re
import sys

import pyatspi

from atspi_tree import program_app, text_of, wait_until_seen, walk


def look(counters, words, accounts):
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"]
    missing = []
    nodes = list(walk(app, 14))
    # The folder tree: the list, tree or table whose rows name the accounts.
    # A row's name starts with its text ("Work\taccount\t7 unread, has children").
    row_roles = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)
    def first(row):
        return re.split(r"[\t,]", row.name)[0]

    tree_rows = []
    message_rows = 0
    for a in nodes:
        if a.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE):
            continue
        rows = [a.getChildAtIndex(i) for i in range(a.childCount)]
        rows = [r for r in rows if r is not None and r.getRole() in row_roles]
        if all(any(first(r) == name for r in rows) for name in accounts):
            tree_rows = rows
        message_rows = max(message_rows, sum(1 for r in rows if "\tMessage from\t" in r.name))
    names = [first(r) for r in tree_rows]
    if not tree_rows:
        missing.append("a folder tree with the accounts %r" % (accounts,))
    selected = [first(r) for r in tree_rows if r.getState().contains(pyatspi.STATE_SELECTED)]
    last = accounts[-1]
    inbox_after_last = last in names and "Inbox" in names[names.index(last):]
    if selected != ["Inbox"] or not inbox_after_last:
        missing.append("the Inbox of %s selected (rows %r, selected %r)" % (last, names, selected))
    listed = int(counters.split("/")[0])
    if message_rows != listed:
        missing.append("%d messages listed (%d)" % (listed, message_rows))
    labels = [a.name for a in nodes if a.getRole() == pyatspi.ROLE_LABEL]
    if counters not in labels:
        missing.append("the counters %r (labels %r)" % (counters, labels))
    texts = [text_of(a) for a in nodes
             if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_FRAME)]
    if not any(words in t for t in texts):
        missing.append("a message's text with %r (texts %r)" % (words, [t[:60] for t in texts]))
    return missing


def main():
    counters, words, accounts = sys.argv[1], sys.argv[2], sys.argv[3:]
    return wait_until_seen(look, (counters, words, accounts), "panes filled")


sys.exit(main())
