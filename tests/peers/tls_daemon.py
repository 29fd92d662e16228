"""Start and stop of the peers of tests/peers that serve over TLS in the
background: "start DIR" makes the "localhost" certificate of tls_certs.sh in
DIR, runs "SCRIPT serve DIR ARGS..." detached, and prints the NAME=value
pairs of its first line one a line, then CERT=<file>; "stop DIR" ends it."""

import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def start_or_stop(script, cmd, folder, serve_args):
    pid_file = os.path.join(folder, "peer.pid")
    if cmd == "stop":
        try:
            os.kill(int(open(pid_file).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0
    subprocess.run(["bash", "-c", '. "$0"/tls_certs.sh && make_tls_certs "$1"', HERE, folder], check=True)
    child = subprocess.Popen([sys.executable, os.path.abspath(script), "serve", folder] + serve_args,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True, text=True)
    line = child.stdout.readline().strip()
    if not line.startswith("PORT="):
        child.kill()
        return 1
    with open(pid_file, "w") as f:
        f.write(str(child.pid))
    for pair in line.split():
        print(pair)
    print("CERT=" + os.path.join(folder, "rsa.crt"))
    return 0
