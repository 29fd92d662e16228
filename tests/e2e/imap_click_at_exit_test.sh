#!/usr/bin/env bash
# The program is told to end while a message clicked in an IMAP folder is
# still being downloaded, on a virtual display against a private Dovecot on
# 127.0.0.1, read over the accessibility bus. The IMAP account Work has one
# large message in its Inbox; the Inbox is opened, the message clicked and
# the program ended (SIGTERM) at once: it exits with 0 and its exception log
# reports no mail action left behind.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"
e2e_private_atspi_bus "$@"

e2e_need_tools dovecot doveadm xdotool Xvfb python3
e2e_dovecot_work slash
e2e_first_run
# The account reaches Dovecot through a relay on 127.0.0.1 that passes the
# server's bytes at 256 KB a second and counts them in a file: the large
# message's download takes minutes, and the count shows when it is under way.
cat >"$work/slow_relay.py" <<'EOF'
import os
import socket
import sys
import threading
import time
target, count_file = int(sys.argv[1]), sys.argv[2]
total = [0]
lock = threading.Lock()
def pipe(src, dst, slow):
    try:
        while True:
            data = src.recv(16384 if slow else 65536)
            if not data:
                break
            dst.sendall(data)
            if slow:
                with lock:
                    total[0] += len(data)
                    with open(count_file + ".new", "w") as f:
                        f.write(str(total[0]))
                    os.replace(count_file + ".new", count_file)
                time.sleep(len(data) / 262144.0)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("PORT=%d" % listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pipe, args=(client, server, False), daemon=True).start()
    threading.Thread(target=pipe, args=(server, client, True), daemon=True).start()
EOF
python3 "$work/slow_relay.py" "$imap_port" "$work/relayed" >"$work/relay.txt" 2>&1 &
relay=$!
trap 'kill "$relay" 2>/dev/null || true; cleanup_peers' EXIT
relay_port=""
for _ in $(seq 1 200); do
  relay_port=$(sed -n 's/^PORT=//p' "$work/relay.txt")
  [ -n "$relay_port" ] && break
  sleep 0.05
done
[ -n "$relay_port" ] || fail "the relay did not start"
(cd "$work" && ./prepare_accounts --imap Work "$relay_port" secret) || fail "preparing the account failed"
# Some tens of megabytes of text: the download is still going on when the end comes.
python3 - <<'EOF' | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester || fail "the large message could not be saved on the server"
import sys
out = sys.stdout
out.write("From: Sender <sender@example.test>\nTo: tester@example.test\nSubject: large one\n"
          "Message-ID: <large.1@example.test>\n\n")
line = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\n"
for i in range(500000):
    out.write(line)
EOF

e2e_start_on_atspi

tree() { e2e_tree_rows; }
# The message rows of the list, one a line: "X Y" of the row's middle on
# the screen (or "- -"), a tab, its name.
list_rows() {
  (cd "$here" && /usr/bin/python3 - "$pid" <<'EOF'
import sys
import pyatspi
from atspi_tree import walk
pid = int(sys.argv[1])
desk = pyatspi.Registry.getDesktop(0)
for i in range(desk.childCount):
    app = desk.getChildAtIndex(i)
    if app is None or app.get_process_id() != pid:
        continue
    for a in walk(app, 16):
        if a.getRole() in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM) and "\tMessage from\t" in a.name:
            x, y, w, h = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            at = "%d %d" % (x + w // 2, y + h // 2) if w > 0 and h > 0 else "- -"
            print(at + "\t" + a.name)
EOF
  ) 2>/dev/null || true
}

# ---- The Inbox opened: Work's row expanded until its Inbox shows, then the Inbox clicked.
large_listed() { list_rows | grep $'\tlarge one' | grep -qv '^- -'; }
e2e_folder_opened Work Inbox "Work's Inbox listed with its message" large_listed

# ---- The message clicked, and the end asked for at once.
at=$(list_rows | grep $'\tlarge one' | grep -v '^- -' | head -1 | cut -f1)
[ -n "$at" ] || fail "the message's row has no place on the screen"
relayed() { cat "$work/relayed" 2>/dev/null || echo 0; }
before=$(relayed)
# shellcheck disable=SC2086
xdotool mousemove $at click 1
# The message's text is coming: well past what the listing brought.
fetching() { [ "$(relayed)" -gt $((before + 1048576)) ]; }
E2E_WAIT_TRIES=1200 e2e_wait_until "the message's download did not start ($(relayed) bytes relayed)" fetching
e2e_stop_program
! e2e_log_text "$log" | grep -q 'TImapLoadMsgActionUserClicked' || fail "a clicked message's action was left at the end"
echo "ok"
