"""Prints the decoded text parts of messages as Python's email package reads
them: one line per file name read from standard input, the text parts
(media type text/*) in depth-first order separated by ";", each as the hex
of its UTF-8 text, or "?" when its charset is unknown to Python. Attached
messages and other message/* parts are not entered. A part without a charset is read as windows-1252,
the default of the program's converters."""
import codecs
import email
import email.policy
import sys

for name in sys.stdin.read().splitlines():
    with open(name, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.compat32)
    texts = []

    def walk(part, depth):
        if depth > 100:
            return
        if part.get_content_maintype() == "message":
            return
        if part.is_multipart():
            for sub in part.get_payload():
                walk(sub, depth + 1)
            return
        if part.get_content_maintype() != "text":
            return
        body = part.get_payload(decode=True) or b""
        charset = part.get_content_charset() or "cp1252"
        try:
            codecs.lookup(charset)
        except LookupError:
            texts.append("?")
            return
        texts.append(body.decode(charset, "replace").encode("utf-8").hex())

    walk(msg, 0)
    print(";".join(texts))
