#!/usr/bin/env python3
"""A relay between one client and a server on 127.0.0.1 that records what
the client sent, byte for byte as it crossed the wire, so that a test can
tell what an eavesdropper would have read.

    recording_proxy.py TARGET_PORT RECORD_FILE [CUT_AFTER | flip:N]

It listens on 127.0.0.1 on a free port, prints "PORT=<port>", takes one
connection, connects to 127.0.0.1:TARGET_PORT and relays both ways until
either side closes. The client's bytes are appended to RECORD_FILE as they
pass. Exit status 0 after a relayed session, 2 when no client came within
30 seconds, 3 when the server could not be reached. With CUT_AFTER it
closes both sides abruptly once that many bytes came from the server, as a
connection cut in the middle of a transfer. With flip:N it changes the
byte at offset N of what the server sends (one bit of it), as data tampered
with on the way."""

import select
import socket
import sys
from peer_listen import announce, listen_local


def main():
    target = int(sys.argv[1])
    record = sys.argv[2]
    option = sys.argv[3] if len(sys.argv) > 3 else None
    flip_at = int(option[5:]) if option and option.startswith("flip:") else None
    cut_after = int(option) if option and flip_at is None else None
    from_server = 0
    listener = listen_local()
    announce(listener)
    try:
        client, _ = listener.accept()
    except socket.timeout:
        return 2
    try:
        server = socket.create_connection(("127.0.0.1", target), timeout=30)
    except OSError:
        client.close()
        return 3
    client.settimeout(None)
    server.settimeout(None)
    with open(record, "ab", buffering=0) as out:
        peers = {client: server, server: client}
        open_sides = [client, server]
        while open_sides:
            readable, _, _ = select.select(open_sides, [], [], 120)
            if not readable:
                break
            for s in readable:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    open_sides = []
                    break
                if s is client:
                    out.write(data)
                elif flip_at is not None:
                    at = flip_at - from_server
                    if 0 <= at < len(data):
                        data = data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]
                    from_server += len(data)
                elif cut_after is not None:
                    data = data[:max(0, cut_after - from_server)]
                    from_server += len(data)
                if data:
                    peers[s].sendall(data)
                if cut_after is not None and from_server >= cut_after:
                    open_sides = []
                    break
    client.close()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
