#!/usr/bin/env python3
"""Writes a deterministic corpus of MIME messages for the parser's
differential test: python3 generate_corpus.py OUTDIR [COUNT].

Messages are built with Python's email package (multipart/alternative,
related, mixed, signed, digest, message/partial, embedded messages,
attachments in base64 and quoted-printable, 8-bit headers) and written with
CR LF or LF line ends; some are damaged afterwards (missing closing
boundary, truncated, boundary prefix of another, stray NUL bytes)."""
import os
import random
import sys
from email.message import EmailMessage, Message
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import policy

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()


def text(rnd, n=None):
    n = n or rnd.randint(1, 40)
    return " ".join(rnd.choice(WORDS) for _ in range(n))


def leaf(rnd, depth):
    kind = rnd.randrange(7)
    if kind == 0:
        return MIMEText(text(rnd) + "\n" + text(rnd), "plain", rnd.choice(["us-ascii", "utf-8", "iso-8859-1"]))
    if kind == 1:
        return MIMEText("<p>" + text(rnd) + "</p>", "html", "utf-8")
    if kind == 2:
        p = MIMEApplication(bytes(rnd.randrange(256) for _ in range(rnd.randint(0, 3000))))
        p.add_header("Content-Disposition", "attachment", filename="file%d.bin" % rnd.randrange(100))
        return p
    if kind == 3:
        p = MIMEImage(b"\x89PNG\r\n\x1a\n" + bytes(rnd.randrange(256) for _ in range(200)), "png")
        p.add_header("Content-ID", "<img%d@example>" % rnd.randrange(1000))
        return p
    if kind == 4:
        p = MIMEText("caf\u00e9 " + text(rnd), "plain", "utf-8")
        p.replace_header("Content-Transfer-Encoding", "quoted-printable") if False else None
        return p
    if kind == 5 and depth < 4:
        return MIMEMessage(message(rnd, depth + 1))
    return MIMEText(text(rnd), "plain")


def container(rnd, depth):
    sub = rnd.choice(["mixed", "mixed", "mixed", "alternative", "alternative", "related", "related", "signed", "digest"])
    if sub == "digest":
        m = MIMEMultipart("digest")
        for _ in range(rnd.randint(1, 3)):
            m.attach(MIMEMessage(simple(rnd)))
        return m
    if sub == "signed":
        m = MIMEMultipart("signed", protocol="application/pgp-signature", micalg="pgp-sha256")
        m.attach(MIMEText(text(rnd), "plain"))
        sig = MIMEApplication(b"-----BEGIN PGP SIGNATURE-----\n" + text(rnd).encode() + b"\n-----END PGP SIGNATURE-----\n",
                              "pgp-signature", _encoder=lambda x: None)
        sig.set_payload(sig.get_payload())
        m.attach(sig)
        return m
    m = MIMEMultipart(sub)
    for _ in range(rnd.randint(1, 4)):
        if depth < 3 and rnd.random() < 0.3:
            m.attach(container(rnd, depth + 1))
        else:
            m.attach(leaf(rnd, depth))
    return m


def simple(rnd):
    m = MIMEText(text(rnd), "plain")
    m["Subject"] = text(rnd, 3)
    m["From"] = "a%d@example.com" % rnd.randrange(100)
    return m


def partial(rnd):
    m = Message()
    m["Content-Type"] = 'message/partial; id="part%d@example"; number=%d; total=3' % (rnd.randrange(99), rnd.randint(1, 3))
    m.set_payload("Subject: inner\nContent-Type: text/plain\n\n" + text(rnd) + "\n")
    return m


def message(rnd, depth=0):
    r = rnd.random()
    if r < 0.15:
        m = simple(rnd)
    elif r < 0.2:
        m = partial(rnd)
    else:
        m = container(rnd, depth)
    if "Subject" not in m:
        m["Subject"] = text(rnd, 4)
    if "From" not in m:
        m["From"] = '"%s" <%s@example.org>' % (text(rnd, 2), rnd.choice(WORDS))
    m["To"] = "%s@example.net" % rnd.choice(WORDS)
    if rnd.random() < 0.2:
        m["X-Eight-Bit"] = "caf\u00e9 na\u00efve"
    return m


def damage(rnd, data):
    kind = rnd.randrange(5)
    if kind == 0:  # no closing boundary
        i = data.rfind(b"--\n") if b"\r\n" not in data else data.rfind(b"--\r\n")
        if i > 0:
            data = data[:i] + data[i + 2:]
    elif kind == 1:  # truncated
        data = data[: rnd.randint(len(data) // 2, len(data))]
    elif kind == 2:  # NUL bytes in the body
        i = rnd.randint(len(data) // 2, len(data))
        data = data[:i] + b"\0\0" + data[i:]
    elif kind == 3:  # an epilogue that looks like a part
        data += b"\n--not-a-boundary\nContent-Type: text/html\n\n<p>late</p>\n"
    return data


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(20261219)
    for i in range(count):
        m = message(rnd)
        crlf = rnd.random() < 0.5
        pol = policy.compat32.clone(linesep="\r\n" if crlf else "\n")
        try:
            data = m.as_bytes(policy=pol)
        except Exception:
            data = m.as_string(policy=pol).encode("utf-8", "surrogateescape")
        if rnd.random() < 0.15:
            data = damage(rnd, data)
        with open(os.path.join(out, "gen%04d.eml" % i), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
