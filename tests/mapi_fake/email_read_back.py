#!/usr/bin/env python3
"""Reads a message with Python's email package and prints what the Exchange
conversion tests compare: the part tree (type/subtype, children in
parentheses, embedded messages in brackets), the decoded subject and the
names of the top-level header fields."""
import email
import email.header
import email.policy
import sys


def tree(part):
    t = part.get_content_type()
    if part.is_multipart() and t.startswith("multipart/"):
        return t + "(" + ",".join(tree(p) for p in part.get_payload()) + ")"
    if t == "message/rfc822":
        inner = part.get_payload()
        if isinstance(inner, list) and inner:
            return t + "[" + tree(inner[0]) + "]"
    return t


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.compat32)
    subject = msg.get("Subject")
    text = ""
    if subject is not None:
        text = "".join(
            b.decode(c or "ascii") if isinstance(b, bytes) else b
            for b, c in email.header.decode_header(subject))
    sys.stdout.write("tree: " + tree(msg) + "\n")
    sys.stdout.write("subject: " + text + "\n")
    sys.stdout.write("headers: " + ",".join(msg.keys()) + "\n")
    sys.stdout.write("defects: " + str(len(msg.defects)) + "\n")


if __name__ == "__main__":
    main()
