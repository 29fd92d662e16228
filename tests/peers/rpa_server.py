#!/usr/bin/env python3
"""A scripted RPA server for the logon tests: one exchange over standard
input and output, a base64 token per line, written from the mechanism's
description independently of the client.

Arguments: user, passphrase, realm list ("server@realm ..."). It reads the
client's first token, answers its challenge token, checks the client's
response and answers with the status, masked session key and proof, then
reads the last token and ends with "+OK" (or "-ERR why" at any failure)."""

import base64
import hashlib
import os
import sys

MECH = bytes.fromhex("06096086480186f873 0101".replace(" ", ""))


def frame(rest):
    n = len(rest)
    if n < 128:
        return b"\x60" + bytes([n]) + rest
    length = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\x60" + bytes([0x80 | len(length)]) + length + rest


def unframe(token):
    if token[0] != 0x60:
        raise ValueError("framing")
    n, at = token[1], 2
    if n & 0x80:
        count = n & 0x7F
        n, at = int.from_bytes(token[2:2 + count], "big"), 2 + count
    if n != len(token) - at:
        raise ValueError("length")
    return token[at:]


def wide(text, lower):
    if lower:
        text = text.lower()
    return b"".join(b"\x00" + bytes([c]) for c in text.encode("latin-1"))


def md5(*parts):
    return hashlib.md5(b"".join(parts)).digest()


def send(data):
    sys.stdout.write(base64.b64encode(data).decode() + "\n")
    sys.stdout.flush()


def fail(why):
    sys.stdout.write("-ERR " + why + "\n")
    sys.stdout.flush()
    sys.exit(1)


def read_token():
    line = sys.stdin.readline()
    if not line:
        fail("no token")
    return unframe(base64.b64decode(line.strip()))


def main():
    user, passphrase, realms = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
    servers = dict(reversed(e.split("@", 1)) for e in realms.split())
    if read_token() != MECH + bytes.fromhex("010003000001"):
        fail("token 1")
    srv_chal = os.urandom(16)
    timestamp = b"20261219133000"
    realm_bytes = realms.encode()
    send(frame(MECH + b"\x00\x00" + bytes([len(srv_chal)]) + srv_chal + timestamp +
               len(realm_bytes).to_bytes(2, "big") + realm_bytes))

    t3 = read_token()
    if not t3.startswith(MECH):
        fail("token 3")
    t3 = t3[len(MECH):]
    n = int.from_bytes(t3[0:2], "big")
    who, t3 = t3[2:2 + n].decode("latin-1"), t3[2 + n:]
    user_chal, t3 = t3[1:1 + t3[0]], t3[1 + t3[0]:]
    user_resp = t3[1:1 + t3[0]]
    name, realm = who.rsplit("@", 1)
    if realm not in servers:
        fail("unknown realm " + realm)
    srv = servers[realm]
    pu = md5(b"".join(b"\x00" + bytes([c]) for c in passphrase))
    z = bytes(48)
    expected = md5(pu, z, wide(name + srv + realm, True), user_chal, srv_chal, timestamp, pu)
    status = 0 if name.lower() == user.lower() and user_resp == expected else 2
    session_key = os.urandom(16)
    names = wide(srv + name + realm, True)
    mask = md5(pu, z, names, srv_chal, user_chal, timestamp, pu)
    masked = bytes(a ^ b for a, b in zip(session_key, mask))
    proof = md5(pu, z, names, masked, srv_chal, user_chal, timestamp, session_key, pu)
    send(frame(MECH + bytes([len(proof)]) + proof + bytes([len(masked)]) + masked + bytes([status])))
    if status != 0:
        fail("invalid user or passphrase")
    if read_token() != b"\x00":
        fail("token 5")
    sys.stdout.write("+OK\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
