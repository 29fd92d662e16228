#!/usr/bin/env python3
"""A POP3 server for the logon tests that computes what a real one would:
it takes one connection, answers the greeting and one logon, then STAT
(an empty mailbox) and QUIT.

    pop3_auth_peer.py rpa USER PASSPHRASE REALMS
        AUTH RPA, each token relayed to tests/peers/rpa_server.py, which
        checks the exchange
    pop3_auth_peer.py ntlm USER PASSWORD DOMAIN
        AUTH lists NTLM; AUTH NTLM with a challenge, and the NTLMv2 response
        of the authenticate message checked (MD4 written out here, since
        the system's hash library may lack it)

It listens on 127.0.0.1 on a free port and prints "PORT=<port>". The exit
status is 0 when the client logged on and quit, 1 otherwise."""

import base64
import hashlib
import hmac
import os
import struct
import subprocess
import sys
from peer_listen import announce, listen_local


def md4(data):
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    msg = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            a = rol((a + f(b, c, d) + x[k]) & 0xFFFFFFFF, s)
            a, b, c, d = d, a, b, c
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a = rol((a + g(b, c, d) + x[k] + 0x5A827999) & 0xFFFFFFFF, s)
            a, b, c, d = d, a, b, c
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            s = (3, 9, 11, 15)[i % 4]
            a = rol((a + h(b, c, d) + x[k] + 0x6ED9EBA1) & 0xFFFFFFFF, s)
            a, b, c, d = d, a, b, c
        a, b, c, d = (a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF, (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def field(msg, at):
    n, _, off = struct.unpack("<HHI", msg[at:at + 8])
    return msg[off:off + n]


def main():
    mode = sys.argv[1]
    listener = listen_local()
    announce(listener)
    conn, _ = listener.accept()
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode() + b"\r\n")

    def line():
        got = reader.readline()
        if not got:
            sys.exit(1)
        return got.decode("latin-1").rstrip("\r\n")

    send("+OK ready")
    ok = False
    if mode == "rpa":
        if line() != "AUTH RPA":
            return 1
        send("+")
        here = os.path.dirname(os.path.abspath(__file__))
        rpa = subprocess.Popen([sys.executable, os.path.join(here, "rpa_server.py")] + sys.argv[2:5],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        while True:
            rpa.stdin.write(line() + "\n")
            rpa.stdin.flush()
            answer = rpa.stdout.readline().rstrip("\n")
            if answer.startswith("+OK") or answer.startswith("-ERR") or not answer:
                send(answer or "-ERR rpa server ended")
                ok = answer.startswith("+OK")
                break
            send("+ " + answer)
    elif mode == "ntlm":
        user, password, domain = sys.argv[2:5]
        if line() != "AUTH":
            return 1
        send("+OK")
        send("NTLM")
        send(".")
        if line() != "AUTH NTLM":
            return 1
        send("+")
        t1 = base64.b64decode(line())
        if not t1.startswith(b"NTLMSSP\x00\x01\x00\x00\x00"):
            send("-ERR type 1")
            return 1
        chal = os.urandom(8)
        target = domain.encode("utf-16-le")
        flags = 0x00000001 | 0x00000200 | 0x00080000 | 0x00800000
        info = struct.pack("<HH", 2, len(target)) + target + struct.pack("<HH", 0, 0)
        head = 48
        t2 = (b"NTLMSSP\x00" + struct.pack("<I", 2) + struct.pack("<HHI", len(target), len(target), head) +
              struct.pack("<I", flags) + chal + b"\x00" * 8 +
              struct.pack("<HHI", len(info), len(info), head + len(target)) + target + info)
        send("+ " + base64.b64encode(t2).decode())
        t3 = base64.b64decode(line())
        nt = field(t3, 20)
        got_user = field(t3, 36).decode("utf-16-le")
        got_domain = field(t3, 28).decode("utf-16-le")
        nt_hash = md4(password.encode("utf-16-le"))
        v2 = hmac.new(nt_hash, (got_user.upper() + got_domain).encode("utf-16-le"), hashlib.md5).digest()
        proof = hmac.new(v2, chal + nt[16:], hashlib.md5).digest()
        ok = got_user.lower() == user.lower() and len(nt) > 16 and proof == nt[:16]
        send("+OK logged in" if ok else "-ERR bad response")
    if not ok:
        line()
        return 1
    if line() != "STAT":
        return 1
    send("+OK 0 0")
    if line() != "QUIT":
        return 1
    send("+OK bye")
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
