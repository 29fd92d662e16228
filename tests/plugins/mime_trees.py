#!/usr/bin/env python3
"""Compares the part trees a test plug-in wrote with what Python's email
module reads from the Maildir files of the same messages.

    mime_trees.py MAILDIR TREES

Each message is a block: "subject: " and the subject, then one line per MIME
part, indented two blanks a level, with its content type and, when it has
one, " name=" and its file name; a message part's own message follows it one
level deeper. The blocks are compared as sorted lists, since the Maildir's
file names do not keep the order of delivery. Exits 0 when they are equal,
else prints both sides' differences and exits 1."""
import email
import email.policy
import os
import sys


def walk(part, depth, out):
    line = "  " * depth + part.get_content_type()
    name = part.get_filename()
    if name:
        line += " name=" + name
    out.append(line)
    # Python reads the groups of a delivery-status or disposition report as
    # messages of their own; they are one body, not parts.
    nests = part.get_content_maintype() == "multipart" or part.get_content_type() in ("message/rfc822", "message/global")
    if part.is_multipart() and nests:
        for sub in part.get_payload():
            walk(sub, depth + 1, out)


def maildir_blocks(maildir):
    blocks = []
    for sub in ("new", "cur"):
        folder = os.path.join(maildir, sub)
        for entry in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, entry), "rb") as f:
                msg = email.message_from_binary_file(f, policy=email.policy.default)
            lines = ["subject: " + str(msg.get("subject", ""))]
            walk(msg, 0, lines)
            blocks.append("\n".join(lines))
    return sorted(blocks)


def plugin_blocks(path):
    blocks, current = [], []
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("subject: ") and current:
                blocks.append("\n".join(current))
                current = []
            if line:
                current.append(line)
    if current:
        blocks.append("\n".join(current))
    return sorted(blocks)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    python, plugin = maildir_blocks(sys.argv[1]), plugin_blocks(sys.argv[2])
    if python == plugin:
        print("%d messages alike" % len(python))
        return 0
    for block in python:
        if block not in plugin:
            print("only Python read:\n" + block + "\n")
    for block in plugin:
        if block not in python:
            print("only the plug-in read:\n" + block + "\n")
    if len(python) != len(plugin):
        print("Python read %d messages, the plug-in %d" % (len(python), len(plugin)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
