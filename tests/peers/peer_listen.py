"""The listening socket of the peers of tests/peers: 127.0.0.1 on a free
port, announced as "PORT=<port>" on the first line of standard output,
which the tests read before they connect."""

import socket


def listen_local(backlog=1, timeout=30):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    if timeout is not None:
        listener.settimeout(timeout)
    return listener


def announce(listener):
    print("PORT=%d" % listener.getsockname()[1], flush=True)
