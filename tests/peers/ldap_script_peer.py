#!/usr/bin/env python3
"""A directory server that misbehaves on purpose, for the directory client's
tests: it takes one connection, answers the bind with success and then
plays one of its modes.

    ldap_script_peer.py MODE

It listens on 127.0.0.1 on a free port and prints "PORT=<port>". Modes:

    garbage          bytes that open no message stand before the bind's answer
    length:N         the answer to the first search is a search-done of N
                     content bytes, its length in the four-byte long form
    five-byte-length the answer to the first search has a five-byte length form
    cut              the answer to the first search stops half-way, then the
                     connection closes
    close-after-bind the connection closes right after the bind's answer
    flood:N          the first search is answered with N entries whatever
                     its size limit, and whatever the client sends meanwhile,
                     then its search-done; the exit status is 0 only when
                     the client abandoned that search (3 when it did not)

The exit status is 0 when the mode ran to its end, 2 when no client came
within 30 seconds."""

import select
import socket
import sys

from peer_listen import announce, listen_local


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(conn):
    """One client message: (message number, operation tag)."""
    head = read_exactly(conn, 2)
    length = head[1]
    if length & 0x80:
        length = int.from_bytes(read_exactly(conn, length & 0x7F), "big")
    body = read_exactly(conn, length)
    # INTEGER message number, then the operation's identifier.
    id_len = body[1]
    number = int.from_bytes(body[2:2 + id_len], "big", signed=True)
    return number, body[2 + id_len] & 0x1F


def integer(n):
    return bytes([0x02, 0x01, n]) if n < 128 else bytes([0x02, 0x02, n >> 8, n & 0xFF])


def result(number, tag, message=b""):
    """An LDAPMessage holding an LDAPResult of code 0 under APPLICATION tag."""
    msg = bytes([0x04]) + long_length(len(message)) + message
    op_content = bytes([0x0A, 0x01, 0x00, 0x04, 0x00]) + msg
    op = bytes([0x60 | tag]) + long_length(len(op_content)) + op_content
    content = integer(number) + op
    return bytes([0x30]) + long_length(len(content)) + content


def long_length(n):
    if n < 128:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def octets(data):
    return bytes([0x04]) + long_length(len(data)) + data


def search_entry(number, i):
    """A search-result entry cn=Flood NNNNN with its cn and one mail value."""
    name = b"Flood %05d" % i
    attrs = b""
    for attr_type, value in ((b"cn", name), (b"mail", b"flood%05d@flood.test" % i)):
        vals = bytes([0x31]) + long_length(len(octets(value))) + octets(value)
        attr = octets(attr_type) + vals
        attrs += bytes([0x30]) + long_length(len(attr)) + attr
    op_content = octets(b"cn=" + name + b",dc=flood,dc=test") + bytes([0x30]) + long_length(len(attrs)) + attrs
    op = bytes([0x64]) + long_length(len(op_content)) + op_content
    content = integer(number) + op
    return bytes([0x30]) + long_length(len(content)) + content


def read_operation(conn):
    """One client message: (operation tag, the operation's content bytes)."""
    head = read_exactly(conn, 2)
    length = head[1]
    if length & 0x80:
        length = int.from_bytes(read_exactly(conn, length & 0x7F), "big")
    body = read_exactly(conn, length)
    at = 2 + body[1]
    op_length = body[at + 1]
    return body[at] & 0x1F, body[at + 2:at + 2 + op_length]


def flood(conn, number, count):
    """Sends count entries and the search-done; True when the client abandoned number."""
    seen = False
    try:
        for i in range(count):
            conn.sendall(search_entry(number, i))
            while select.select([conn], [], [], 0)[0]:
                tag, content = read_operation(conn)
                if tag == 16 and int.from_bytes(content, "big", signed=True) == number:
                    seen = True
                elif tag == 2:
                    return seen  # the client unbound
        conn.sendall(result(number, 5))
        while True:
            tag, content = read_operation(conn)
            if tag == 16 and int.from_bytes(content, "big", signed=True) == number:
                seen = True
            elif tag == 2:
                return seen
    except (EOFError, ConnectionError):
        return seen


def done_of_content_length(number, n):
    """A search-done message whose content is exactly n bytes, its length in four bytes."""
    # Grow the error message until the whole content reaches n (its headers
    # take at most 20 bytes).
    for pad in range(max(n - 20, 0), n):
        msg = b"x" * pad
        msg_el = bytes([0x04]) + long_length(len(msg)) + msg
        op_content = bytes([0x0A, 0x01, 0x00, 0x04, 0x00]) + msg_el
        op = bytes([0x65]) + long_length(len(op_content)) + op_content
        content = integer(number) + op
        if len(content) == n:
            return bytes([0x30, 0x84]) + n.to_bytes(4, "big") + content
        if len(content) > n:
            break
    raise ValueError("no message of that length")


def main():
    mode = sys.argv[1]
    listener = listen_local()
    announce(listener)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return 2
    with conn:
        try:
            number, _ = read_message(conn)
            if mode == "garbage":
                conn.sendall(b"\x00\xffnoise\x02\x01")
            conn.sendall(result(number, 1))
            if mode == "close-after-bind":
                return 0
            number, _ = read_message(conn)
            if mode.startswith("length:"):
                try:
                    conn.sendall(done_of_content_length(number, int(mode.split(":", 1)[1])))
                except ConnectionError:
                    pass  # the client stopped reading a reply that was too long
            elif mode == "five-byte-length":
                conn.sendall(b"\x30\x85\x00\x00\x00\x00\x0c" + result(number, 5)[2:])
            elif mode == "cut":
                whole = result(number, 5, b"a message that stops half-way")
                conn.sendall(whole[: len(whole) // 2])
                return 0
            elif mode == "garbage":
                conn.sendall(result(number, 5))
            elif mode.startswith("flood:"):
                return 0 if flood(conn, number, int(mode.split(":", 1)[1])) else 3
            # Wait for the client's unbind or its close (a client that drops
            # the connection in the middle of a reply may reset it).
            try:
                while read_message(conn)[1] != 2:
                    pass
            except (EOFError, ConnectionError):
                pass
        except EOFError:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
