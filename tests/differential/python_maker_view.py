"""Prints what Python's email package reads from messages written by the
message maker, one line per file name read from standard input:
"<hex of the Subject>|<To addresses>|<texts>", where the To addresses are
"<hex name>,<hex addr>" entries separated by blanks and the texts are the
decoded texts (UTF-8 hex, line ends as LF, the last one dropped) of the
text/* leaf parts without a file name, separated by ","."""
import email
import email.policy
import sys


def hx(s):
    return s.encode("utf-8", "surrogateescape").hex()


for name in sys.stdin.read().splitlines():
    with open(name, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    to = msg["To"]
    pairs = []
    if to is not None:
        for a in to.addresses:
            pairs.append(hx(a.display_name) + "," + hx(a.addr_spec))
    texts = []
    for part in msg.walk():
        if part.is_multipart() or part.get_content_maintype() != "text":
            continue
        if part.get_filename():
            continue
        texts.append(hx(part.get_content().replace("\r\n", "\n").rstrip("\n")))
    print("%s|%s|%s" % (hx(str(msg["Subject"] or "")), " ".join(pairs), ",".join(texts)))
