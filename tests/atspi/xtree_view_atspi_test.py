#!/usr/bin/python3
"""Reads the tree/list control of xtree_view_atspi_app through AT-SPI, as a
screen reader does: the list, its rows' names and states, and the focus
events when the focus moves a row down. Run inside tests/peers/atspi_session.sh;
exits 77 when pyatspi is missing."""

import subprocess
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("pyatspi missing")
    sys.exit(77)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def find_app(name):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name == name:
                return child
        time.sleep(0.1)
    return None


def main():
    events = []

    def on_focus(event):
        print("event", event.type, event.detail1, event.source.name)
        if (event.type == "object:state-changed:focused" and event.detail1 == 1
                and event.source.getRole() == pyatspi.ROLE_LIST_ITEM):
            events.append(event.source.name)

    # Registered before the program starts: the toolkit reads the listeners
    # when it joins the bus, and sends state changes to listeners of the whole class.
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed")

    app = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if app.stdout.readline().strip() != "ready":
            print("the program did not start")
            return 1
        acc = find_app("xtree_view_atspi")
        if acc is None:
            print("the program is not on the AT-SPI bus")
            return 1
        lst = pyatspi.findDescendant(acc, lambda a: a.getRole() == pyatspi.ROLE_LIST)
        check(lst is not None, "the control is a list")
        if lst is None:
            return 1
        names = [lst.getChildAtIndex(i).name for i in range(lst.childCount)]
        check(names == ["Inbox, has children, collapsed", "", "Sent", "Trash"], "row names: %r" % names)
        rows = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
        check(all(r.getRole() == pyatspi.ROLE_LIST_ITEM for r in rows), "the rows are list items")
        sent = rows[2].getState()
        check(sent.contains(pyatspi.STATE_FOCUSED) and sent.contains(pyatspi.STATE_SELECTED),
              "the focused selected row is focused and selected")
        inbox = rows[0].getState()
        check(not inbox.contains(pyatspi.STATE_SELECTED) and inbox.contains(pyatspi.STATE_SELECTABLE),
              "another row is selectable, not selected")
        check(rows[-1].getIndexInParent() == lst.childCount - 1, "the last row is the list's last child")

        def move():
            app.stdin.write("down\n")
            app.stdin.flush()
            return False

        def run_loop(ms):
            GLib.timeout_add(ms, lambda: pyatspi.Registry.stop() or False)
            pyatspi.Registry.start()

        # The events of the start (the control's focus, the first row's notice) first.
        run_loop(1000)
        events.clear()
        GLib.timeout_add(300, move)
        run_loop(2000)
        check(events == ["Trash"], "moving the focus raises one focus event: %r" % events)
        trash = rows[3].getState()
        check(trash.contains(pyatspi.STATE_FOCUSED) and not rows[2].getState().contains(pyatspi.STATE_FOCUSED),
              "the focus moved to the next row")
    finally:
        try:
            app.stdin.write("quit\n")
            app.stdin.flush()
        except BrokenPipeError:
            pass
        try:
            check(app.wait(timeout=5) == 0, "the program ends cleanly")
        except subprocess.TimeoutExpired:
            app.kill()
            failures.append("the program did not end")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
