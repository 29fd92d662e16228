#!/usr/bin/env python3
"""Writes COUNT varied messages (LF line ends, as a Maildir keeps them) into
a Maildir's new/ folder and, beside each, nothing else: plain and
multipart messages, quoted-printable and base64 bodies, UTF-8 headers,
lines that begin with dots, long and folded lines, empty bodies and
attachments of random bytes up to about 200 KB. The same SEED gives the
same messages.

    make_messages.py MAILDIR COUNT SEED
"""
import base64
import os
import random
import sys


def text_lines(rng, count):
    words = ["mail", "ledger", "river", "north", "tea", "Übergröße", "naïve", "façade", "lorem", "ipsum",
             "quarterly", "report", "déjà", "vu", "straße", "—", "42", "x"]
    lines = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.08:
            lines.append("." + " ".join(rng.choice(words) for _ in range(rng.randint(0, 6))))
        elif kind < 0.12:
            lines.append("..")
        elif kind < 0.15:
            lines.append("")
        elif kind < 0.18:
            lines.append("y" * rng.randint(200, 990))
        elif kind < 0.2:
            lines.append("From the start of a line")
        else:
            lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(1, 14))))
    return lines


def qp_encode(text):
    out = []
    for line in text.split("\n"):
        enc = ""
        for ch in line.encode("utf-8"):
            c = chr(ch)
            if ch == 0x3D or ch > 0x7E or (ch < 0x20 and ch != 0x09):
                enc += "=%02X" % ch
            else:
                enc += c
        if enc.endswith(" ") or enc.endswith("\t"):
            enc = enc[:-1] + "=%02X" % ord(enc[-1])
        while len(enc) > 76:
            cut = 75
            while enc[cut - 1] == "=" or enc[cut - 2] == "=":
                cut -= 1
            out.append(enc[:cut] + "=")
            enc = enc[cut:]
        out.append(enc)
    return "\n".join(out)


def b64_lines(data):
    enc = base64.b64encode(data).decode("ascii")
    return "\n".join(enc[i:i + 76] for i in range(0, len(enc), 76))


def message(rng, number, seed):
    subject = rng.choice(["Report", "Grüße aus Köln", "Re: plans", "Fwd: minutes", "invoice", ""])
    if any(ord(c) > 127 for c in subject):
        subject = "=?UTF-8?B?" + base64.b64encode(subject.encode("utf-8")).decode("ascii") + "?="
    head = [
        "Return-Path: <sender%d@example.org>" % number,
        "From: Sender %d <sender%d@example.org>" % (number, number),
        "To: tester@example.test",
        "Subject: %s %d" % (subject, number),
        "Date: Mon, 3 Feb 2025 10:%02d:%02d +0100" % (number % 60, (number * 7) % 60),
        "Message-ID: <s%d.n%d@example.org>" % (seed, number),
        "X-Long-Header: " + "\n\t".join("part%d" % i for i in range(rng.randint(1, 8))),
    ]
    kind = number % 5
    body_lines = text_lines(rng, rng.randint(0, 120))
    if kind == 0:
        head.append("Content-Type: text/plain; charset=utf-8")
        head.append("Content-Transfer-Encoding: 8bit")
        body = "\n".join(body_lines)
    elif kind == 1:
        head.append("MIME-Version: 1.0")
        head.append("Content-Type: text/plain; charset=utf-8")
        head.append("Content-Transfer-Encoding: quoted-printable")
        body = qp_encode("\n".join(body_lines))
    elif kind == 2:
        boundary = "b%d-%d" % (seed, number)
        data = bytes(rng.getrandbits(8) for _ in range(rng.choice([10, 3000, 40000, 200000])))
        head.append("MIME-Version: 1.0")
        head.append('Content-Type: multipart/mixed; boundary="%s"' % boundary)
        body = "\n".join([
            "This is a multi-part message in MIME format.",
            "--" + boundary,
            "Content-Type: text/plain; charset=utf-8",
            "",
            "\n".join(body_lines[:20]),
            "--" + boundary,
            'Content-Type: application/octet-stream; name="data%d.bin"' % number,
            "Content-Transfer-Encoding: base64",
            'Content-Disposition: attachment; filename="data%d.bin"' % number,
            "",
            b64_lines(data),
            "--" + boundary + "--",
            "epilogue line",
        ])
    elif kind == 3:
        boundary = "alt%d" % number
        head.append("MIME-Version: 1.0")
        head.append('Content-Type: multipart/alternative; boundary="%s"' % boundary)
        body = "\n".join([
            "--" + boundary,
            "Content-Type: text/plain; charset=us-ascii",
            "",
            "plain part of %d" % number,
            "--" + boundary,
            "Content-Type: text/html; charset=utf-8",
            "",
            "<html><body><p>" + "</p><p>".join(body_lines[:30]) + "</p></body></html>",
            "--" + boundary + "--",
        ])
    else:
        head.append("Content-Type: text/plain")
        body = "" if number % 10 == 4 else "\n".join(body_lines[:3])
    return ("\n".join(head) + "\n\n" + body + "\n").encode("utf-8")


def main():
    maildir, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    for number in range(1, count + 1):
        data = message(rng, number, seed)
        name = "%d.s%dn%d.e2e" % (1700000000 + seed * 10000 + number, seed, number)
        tmp = os.path.join(maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(maildir, "new", name))


if __name__ == "__main__":
    main()
