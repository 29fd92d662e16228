#!/usr/bin/env python3
"""Writes the older native address book files the tests import: a tree of
entries in the component streaming encoding (a type byte before each value:
texts as 6, 12, 18 or 20, Booleans as 8 and 9, integers as 2, 3 and 4,
little-endian), after the signature text and the password text."""

import struct
import sys
from pathlib import Path

SIGNATURE = "Pellam Address Book\r\n\x1a"


def text(value, kind=6):
    if kind == 6:
        raw = value.encode("cp1252")
        return bytes([6, len(raw)]) + raw
    if kind == 12:
        raw = value.encode("cp1252")
        return bytes([12]) + struct.pack("<i", len(raw)) + raw
    if kind == 18:
        raw = value.encode("utf-16-le")
        return bytes([18]) + struct.pack("<i", len(raw) // 2) + raw
    raw = value.encode("utf-8")
    return bytes([20]) + struct.pack("<i", len(raw)) + raw


def boolean(value):
    return bytes([9 if value else 8])


def integer(value):
    if -128 <= value < 128:
        return bytes([2]) + struct.pack("<b", value)
    if -32768 <= value < 32768:
        return bytes([3]) + struct.pack("<h", value)
    return bytes([4]) + struct.pack("<i", value)


def entry(name="", nick="", addr="", memo="", home="", phone="", folder=False, menu=False, children=(), kinds=None):
    kinds = kinds or [6] * 6
    out = b"".join(text(v, k) for v, k in zip((name, nick, addr, memo, home, phone), kinds))
    out += boolean(folder) + boolean(menu) + integer(len(children))
    return out + b"".join(children)


def book(root):
    return text(SIGNATURE, 12) + text("secret") + root


def contacts():
    jane = entry("Jane Doe", "jane", "jane@example.test", "met at the fair", "1 Main St",
                 "Office: 1\r\noffice: 2\r\nHome Fax: 3\r\nCell: 4", kinds=[18, 6, 20, 12, 6, 6])
    bob = entry("Bob Ray", "", "bob@example.test", "", "", "Pager : 5", menu=True)
    friends = entry("Friends", "", "", "old friends", "", "", folder=True,
                    children=[entry("Ann Lee", "", "ann@example.test", menu=True),
                              entry("Ned Fox", "", "ned@example.test", phone="9")])
    inner = entry("Inner", "inner", "inner@example.test", folder=True, children=[entry("Lost", "", "lost@example.test")])
    club = entry("Club", "club", "", "", "", "", folder=True, children=[inner])
    return book(entry(children=[jane, bob, friends, club]))


def deep(levels):
    node = entry("Leaf", "", "leaf@example.test")
    for _ in range(levels):
        node = entry("Level", folder=True, children=[node])
    return book(entry(children=[node]))


def main(folder):
    out = Path(folder)
    good = contacts()
    (out / "contacts.adb").write_bytes(good)
    (out / "truncated.adb").write_bytes(good[: len(good) - 20])
    # The root's one child starts with an integer where its name belongs.
    root_head = b"".join(text("") for _ in range(6)) + boolean(False) + boolean(False) + integer(1)
    (out / "wrong_type.adb").write_bytes(book(root_head + integer(7) + b"".join(text("") for _ in range(5)) +
                                              boolean(False) + boolean(False) + integer(0)))
    (out / "too_deep.adb").write_bytes(deep(70))
    (out / "deep_enough.adb").write_bytes(deep(62))
    (out / "no_signature.adb").write_bytes(text("Some other file\r\n") + text("x"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
