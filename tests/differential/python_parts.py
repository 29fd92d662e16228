"""Prints the leaf parts of messages as Python's email package decodes them,
in the form of gmime_parts.c: one line per file name read from standard
input, "type/subtype|file name|hex of the decoded body" for each leaf part in
depth-first order, separated by ";"; an attached message is one leaf
without a body."""
import email
import email.policy
import sys

for name in sys.stdin.read().splitlines():
    with open(name, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    leaves = []

    def walk(part, depth):
        if depth > 100:
            return
        if part.get_content_type() == "message/rfc822":
            leaves.append("message/rfc822||")
        elif part.is_multipart():
            for sub in part.get_payload():
                walk(sub, depth + 1)
        else:
            body = part.get_payload(decode=True) or b""
            leaves.append("%s|%s|%s" % (part.get_content_type(), part.get_filename() or "", body.hex()))

    walk(msg, 0)
    print(";".join(leaves))
