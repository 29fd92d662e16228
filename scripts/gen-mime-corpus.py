#!/usr/bin/env python3
"""Writes a corpus of MIME messages for the body-search benchmark.

Usage: scripts/gen-mime-corpus.py COUNT FOLDER

FOLDER/<n>.eml: COUNT messages whose bodies vary with their number: plain
UTF-8, quoted-printable, HTML alternatives, base64 attachments (an image, a
PDF) and 8-bit UTF-8 text without a charset parameter. The word "facade"
with a cedilla stands in some bodies, in either case and in any of these
forms; attachments hold it too, which a body search must not find.

FOLDER/expected.txt: the numbers of the messages whose text holds the word,
one a line.
"""

import base64
import os
import quopri
import random
import sys

WORDS = ["meeting", "budget", "travel", "office", "project", "review", "lunch", "schedule",
         "notes", "draft", "client", "update", "plan", "team", "K\u00f6ln", "na\u00efve", "caf\u00e9"]
WORD = "fa\u00e7ade"


def filler(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def text(rng, i, hit):
    lines = [filler(rng, 12) for _ in range(8 + i % 30)]
    if hit:
        lines[len(lines) // 2] += " " + (WORD.upper() if i % 2 else WORD)
    return "\r\n".join(lines) + "\r\n"


def qp(s):
    # quopri keeps the CR LF of the text's lines and ends soft breaks with LF alone.
    enc = quopri.encodestring(s.encode("utf-8")).decode("ascii")
    return enc.replace("\r\n", "\n").replace("\n", "\r\n")


def b64(data):
    enc = base64.encodebytes(data).decode("ascii")
    return enc.replace("\n", "\r\n")


def message(i, rng):
    hit = i % 7 == 3
    head = (f"From: Sender {i % 97} <s{i % 97}@example.org>\r\nTo: Me <me@example.org>\r\n"
            f"Subject: {filler(rng, 4)} {i}\r\nDate: Mon, 2 Mar 2026 12:00:00 +0000\r\n"
            f"Message-ID: <m{i}@corpus.example>\r\nMIME-Version: 1.0\r\n")
    body = text(rng, i, hit)
    kind = i % 5
    if kind == 0:  # declared UTF-8, 8 bit
        return head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body
    if kind == 1:  # undeclared UTF-8
        return head + "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body
    if kind == 2:  # quoted-printable with an HTML alternative
        html = "<html><body><p>" + body.replace("\r\n", "</p><p>") + "</p></body></html>\r\n"
        return (head + "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n"
                "--A\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                + qp(body) + "\r\n--A\r\nContent-Type: text/html; charset=utf-8\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp(html) + "\r\n--A--\r\n")
    # Text with base64 attachments: an image and a PDF that hold the word
    # in their bytes.
    blob = rng.randbytes(1500 + (i % 13) * 400) + WORD.encode("utf-8")
    textpart = ("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                + b64(body.encode("utf-8")) if kind == 3 else
                "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                + qp(body))
    return (head + "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n--M\r\n" + textpart +
            "\r\n--M\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-Disposition: attachment\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" + b64(blob) +
            "--M\r\nContent-Type: application/pdf; name=\"d.pdf\"\r\nContent-Disposition: attachment\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" + b64(blob[::-1]) + "--M--\r\n"), hit


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, folder = int(sys.argv[1]), sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2929)
    hits = []
    for i in range(count):
        m = message(i, rng)
        if isinstance(m, tuple):
            m, hit = m
        else:
            hit = i % 7 == 3
        if hit:
            hits.append(i)
        with open(os.path.join(folder, f"{i}.eml"), "wb") as f:
            f.write(m.encode("utf-8"))
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("".join(f"{i}\n" for i in hits))


if __name__ == "__main__":
    main()
