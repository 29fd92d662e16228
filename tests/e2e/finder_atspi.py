#!/usr/bin/python3
"""Reads the message finder window of the running program over AT-SPI until
what it shows holds still or a deadline passes. "results STATUS SUBJECT..."
waits for the finder's result list to list exactly the subjects given (in
any order) and its status line to read STATUS; "shown WORDS" waits for a text
pane of the program outside the finder to hold WORDS (the message shown in
the main window); "viewed WORDS" waits for the finder's own view to hold WORDS;
"first" prints the screen point of the result list's first row and its
subject ("X Y SUBJECT"); "press NAME..." runs the press or toggle action of
the shown control of each caption in turn (a button, a check box, a page's
tab, a node of the folder tree); "value NAME N" sets the value of the control
of that name (a spin box). Exits 0 when seen or done, 1 with what was seen
otherwise."""

import sys

import pyatspi

from atspi_tree import program_app, read_stably, text_of, wait_until_seen, walk


def finder(app):
    for a in walk(app, 3):
        if a.name == "Message Finder" and a.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME,
                                                          pyatspi.ROLE_WINDOW):
            return a
    return None


def result_list(nodes):
    """The finder's result list (the table of four columns) and its subjects."""
    for a in nodes:
        if a.getRole() not in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
            continue
        try:
            table = a.queryTable()
            if table.nColumns != 4:
                continue
            cells = [table.getAccessibleAt(r, 0) for r in range(table.nRows)]
        except Exception:
            continue
        return a, [c for c in cells if c is not None]
    return None, []


def look_results(status, subjects):
    app = program_app()
    w = finder(app) if app else None
    if w is None:
        return ["the Message Finder window"]
    nodes = list(walk(w, 12))
    _, cells = result_list(nodes)
    listed = [c.name for c in cells]
    labels = [a.name for a in nodes if a.getRole() == pyatspi.ROLE_LABEL]
    missing = []
    if sorted(listed) != sorted(subjects):
        missing.append("the subjects %r (listed %r)" % (sorted(subjects), sorted(listed)))
    if status not in labels:
        missing.append("the status %r (labels %r)" % (status, labels))
    return missing


def look_shown(words):
    """A text pane of the program's windows other than the finder (whose own
    view shows the message chosen in its list) holds words."""
    app = program_app()
    if app is None:
        return ["the program on the AT-SPI bus"]
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    texts = [text_of(a) for top in windows if top is not None and top.name != "Message Finder" for a in walk(top, 15)
             if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_FRAME)]
    if any(words in t for t in texts):
        return []
    return ["a text with %r (texts %r)" % (words, [t[:60] for t in texts])]


def look_viewed(words):
    """A text pane of the finder's own view holds words."""
    app = program_app()
    w = finder(app) if app else None
    if w is None:
        return ["the Message Finder window"]
    texts = [text_of(a) for a in walk(w, 15)
             if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_FRAME)]
    if any(words in t for t in texts):
        return []
    return ["a text of the finder's view with %r (texts %r)" % (words, [t[:60] for t in texts])]


def first_result():
    app = program_app()
    w = finder(app) if app else None
    _, cells = result_list(list(walk(w, 12))) if w else (None, [])
    if not cells:
        return ["a result list with a row"]
    box = cells[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("%d %d %s" % (box.x + 10, box.y + box.height // 2, cells[0].name))
    return []


def caption(acc):
    return (acc.name or "").replace("&", "")


def shown_named(name, want):
    """The first shown control of the finder whose caption is name and that
    answers want (a function of the accessible that answers a truth)."""
    app = program_app()
    w = finder(app) if app else None
    if w is None:
        return None
    for a in walk(w, 16):
        if caption(a) != name or not a.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if want(a):
            return a
    return None


def press_action(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return None
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "toggle"):
            return lambda: action.doAction(i)
    return None


def press(names):
    for name in names:
        found = [None]

        def look():
            acc = shown_named(name, press_action)
            if acc is None:
                return ["a control %r with a press action" % name]
            found[0] = acc
            return []

        if wait_until_seen(look, (), "found %r" % name, seconds=10) != 0:
            return 1
        press_action(found[0])()
    return 0


def set_value(name, value):
    def has_value(acc):
        try:
            acc.queryValue()
            return True
        except NotImplementedError:
            return False

    acc = shown_named(name, has_value)
    if acc is None:
        print("missing: a control %r with a value" % name)
        return 1
    acc.queryValue().currentValue = float(value)
    print("set %r" % name)
    return 0


def main():
    mode = sys.argv[1]
    if mode == "press":
        return press(sys.argv[2:])
    if mode == "value":
        return set_value(sys.argv[2], sys.argv[3])
    if mode == "first":
        missing = read_stably(first_result)
        if missing:
            print("missing: " + "; ".join(missing))
        return 0 if missing == [] else 1
    if mode == "results":
        return wait_until_seen(look_results, (sys.argv[2], sys.argv[3:]), "seen", pause=0.3)
    if mode == "viewed":
        return wait_until_seen(look_viewed, (sys.argv[2],), "seen", pause=0.3)
    return wait_until_seen(look_shown, (sys.argv[2],), "seen", pause=0.3)


sys.exit(main())
