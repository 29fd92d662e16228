#!/usr/bin/env python3
"""A scripted IMAP server for the connection tests: it plays one session from
a script, so that tests can meet servers that misbehave on purpose.

    imap_script_peer.py SCRIPT

It listens on 127.0.0.1 on a free port, prints "PORT=<port>" and takes one
connection. Script lines (blank lines and lines starting with "#" are
skipped):

    S <text>     send the text and CR LF (Python escapes such as \\r work)
    R <bytes>    send the text without CR LF
    C <regex>    read one client line; it must match the regex whole
    W <regex>    read client lines until one matches
    SLEEP <s>    wait
    NOTHING      the client has sent nothing beyond the lines read so far
                 (a client that waits for each answer passes at every
                 speed; one that sends ahead fails)
    CLOSE        close the connection
    HOLD         read until the client closes
    FLOOD <text> send the text and CR LF over and over until the client
                 closes (at most 1 GiB)
    NTLM <user> <password>
                 answer the client's NTLM negotiate message (read before with
                 C) with a challenge ("+ " and the base64 challenge message),
                 read the authenticate message and check it with
                 python3-ntlm-auth: the user, and the NTLMv2 and LMv2
                 responses recomputed from the password (needs ntlm_auth and
                 MD4 in hashlib)

The tags of the client are numbers; "$T" in an S line is the tag of the last
line read. The exit status is 0 when the script ran to its end, 1 when a
client line did not match (the line goes to standard error) or the client
closed early, 2 when no client came within 30 seconds."""

import re
import socket
import struct
import sys
import time
from peer_listen import announce, listen_local


NTLM_CHALLENGE = bytes.fromhex("5a9e1c27b803f6d4")
NTLM_TARGET = "DOMAIN".encode("utf-16-le")
# NetBIOS domain name and the end of the list.
NTLM_INFO = struct.pack("<HH", 2, len(NTLM_TARGET)) + NTLM_TARGET + struct.pack("<HH", 0, 0)


def check_ntlm(conn, read_line, user, password):
    import base64
    from ntlm_auth.compute_response import ComputeResponse

    flags = 0x00000001 | 0x00080000 | 0x00800000  # Unicode, NTLM2 session, target info
    challenge = (b"NTLMSSP\0" + struct.pack("<I", 2) + struct.pack("<HHI", len(NTLM_TARGET), len(NTLM_TARGET), 48)
                 + struct.pack("<I", flags) + NTLM_CHALLENGE + b"\0" * 8
                 + struct.pack("<HHI", len(NTLM_INFO), len(NTLM_INFO), 48 + len(NTLM_TARGET))
                 + NTLM_TARGET + NTLM_INFO)
    conn.sendall(b"+ " + base64.b64encode(challenge) + b"\r\n")
    msg = base64.b64decode(read_line())
    if msg[:12] != b"NTLMSSP\0\x03\0\0\0":
        return "not an authenticate message"

    def field(slot):
        length, _, offset = struct.unpack_from("<HHI", msg, slot)
        return msg[offset:offset + length]

    class Info:
        def pack(self):
            return NTLM_INFO

    domain = field(28).decode("utf-16-le")
    if field(36).decode("utf-16-le") != user:
        return "user %r" % field(36)
    nt, lm = field(20), field(12)
    expected_nt, _ = ComputeResponse._get_NTLMv2_response(user, password, domain, NTLM_CHALLENGE, nt[32:40],
                                                          nt[24:32], Info())
    expected_lm = ComputeResponse._get_LMv2_response(user, password, domain, NTLM_CHALLENGE, lm[16:24])
    if nt != expected_nt:
        return "NTLMv2 response differs"
    if lm != expected_lm:
        return "LMv2 response differs"
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        script = [line.rstrip("\n") for line in f]
    listener = listen_local()
    announce(listener)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return 2
    reader = conn.makefile("rb")
    tag = ""

    def read_line():
        nonlocal tag
        line = reader.readline()
        if not line:
            sys.stderr.write("client closed\n")
            sys.exit(1)
        text = line.decode("utf-8", "replace").rstrip("\r\n")
        m = re.match(r"(\d+) ", text)
        if m:
            tag = m.group(1)
        return text

    for line in script:
        if not line.strip() or line.startswith("#"):
            continue
        word, _, arg = line.partition(" ")
        if word in ("S", "R"):
            text = arg.replace("$T", tag).encode("utf-8").decode("unicode_escape").encode("latin-1")
            conn.sendall(text + (b"\r\n" if word == "S" else b""))
        elif word == "C":
            got = read_line()
            if not re.fullmatch(arg, got):
                sys.stderr.write("unexpected client line: %r (wanted %r)\n" % (got, arg))
                return 1
        elif word == "W":
            while not re.fullmatch(arg, read_line()):
                pass
        elif word == "SLEEP":
            time.sleep(float(arg))
        elif word == "NOTHING":
            before = conn.gettimeout()
            conn.setblocking(False)
            try:
                pending = reader.peek(1)
            except (BlockingIOError, InterruptedError):
                pending = b""
            finally:
                conn.settimeout(before)
            if pending:
                sys.stderr.write("the client sent ahead: %r\n" % pending[:80])
                return 1
        elif word == "CLOSE":
            conn.close()
            return 0
        elif word == "NTLM":
            user, _, password = arg.partition(" ")
            problem = check_ntlm(conn, read_line, user, password)
            if problem:
                sys.stderr.write("NTLM: %s\n" % problem)
                return 1
        elif word == "FLOOD":
            chunk = (arg.encode("latin-1") + b"\r\n") * 4096
            sent = 0
            try:
                while sent < (1 << 30):
                    conn.sendall(chunk)
                    sent += len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return 0
        elif word == "HOLD":
            try:
                while reader.readline():
                    pass
            except ConnectionResetError:
                pass  # a client that closes with unread data resets the connection
            return 0
        else:
            sys.stderr.write("bad script line %r\n" % line)
            return 3
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
