#!/usr/bin/env python3
"""A scripted SMTP server for the sending tests: it plays one session from a
script, so that tests can meet servers that misbehave on purpose and see
every byte the client sent.

    smtp_script_peer.py SCRIPT TRANSCRIPT

It listens on 127.0.0.1 on a free port, prints "PORT=<port>" and takes one
connection. Every line the client sends is appended to TRANSCRIPT as it came
(without its CR LF; a line that was not ended by CR LF is written with a
trailing "<no CRLF>"). Script lines (blank lines and lines starting with "#"
are skipped):

    S <text>     send the text and CR LF (Python escapes such as \\r work)
    R <bytes>    send the text without CR LF
    C <regex>    read one client line; it must match the regex whole
    W <regex>    read client lines until one matches
    DATA         read client lines up to and including the line "."
    SLEEP <s>    wait
    CLOSE        close the connection
    HOLD         read until the client closes
    FLOOD        send "x" without end until the client closes (at most 1 GiB)

The exit status is 0 when the script ran to its end, 1 when a client line
did not match (the line goes to standard error) or the client closed early,
2 when no client came within 30 seconds."""

import re
import socket
import sys
import time
from peer_listen import announce, listen_local


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        script = [line.rstrip("\n") for line in f]
    transcript = open(sys.argv[2], "wb", buffering=0)
    listener = listen_local()
    announce(listener)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return 2
    conn.settimeout(30)
    reader = conn.makefile("rb")

    def read_line():
        line = reader.readline(1 << 20)
        if not line:
            sys.stderr.write("client closed\n")
            sys.exit(1)
        if line.endswith(b"\r\n"):
            raw = line[:-2]
            transcript.write(raw + b"\n")
        else:
            raw = line.rstrip(b"\n")
            transcript.write(raw + b"<no CRLF>\n")
        return raw.decode("utf-8", "replace")

    for line in script:
        if not line.strip() or line.startswith("#"):
            continue
        word, _, arg = line.partition(" ")
        if word in ("S", "R"):
            text = arg.encode("utf-8").decode("unicode_escape").encode("latin-1")
            conn.sendall(text + (b"\r\n" if word == "S" else b""))
        elif word == "C":
            got = read_line()
            if not re.fullmatch(arg, got):
                sys.stderr.write("unexpected client line: %r (wanted %r)\n" % (got, arg))
                return 1
        elif word == "W":
            while not re.fullmatch(arg, read_line()):
                pass
        elif word == "DATA":
            while read_line() != ".":
                pass
        elif word == "SLEEP":
            time.sleep(float(arg))
        elif word == "CLOSE":
            conn.close()
            return 0
        elif word == "FLOOD":
            chunk = b"x" * 65536
            try:
                for _ in range(16384):
                    conn.sendall(chunk)
            except OSError:
                return 0
            sys.stderr.write("the client read 1 GiB of one line\n")
            return 1
        elif word == "HOLD":
            try:
                while read_line():
                    pass
            except SystemExit:
                return 0
            return 0
        else:
            sys.stderr.write("bad script line %r\n" % line)
            return 3
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
