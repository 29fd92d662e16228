#!/usr/bin/env bash
# Folder > Virus Check on a virtual display, against a private Dovecot (POP3
# with APOP) on 127.0.0.1: the account Work fetches a clean message and one
# carrying the EICAR test file (built here) while no checker is configured;
# then the anti-virus settings name the test library over ClamAV's with a
# signature of that file, and Folder > Virus Check on the Inbox reports the
# infected message with the signature's name, and not the clean one. The box
# is read over AT-SPI; its picture is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
library="${PELLAM_TEST_PLUGIN_DIR:-}/pav_clamav.so"
[ -f "$library" ] || { echo "skipped: the ClamAV test library $library is not built"; exit 77; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

arrive() { bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester <"$1"; }

# The EICAR test file, its signature and a message carrying it in base64.
python3 - "$work" <<'PY'
import base64, os, sys
work = sys.argv[1]
eicar = ("X5O!P%@AP[4\\PZX54(P^)7CC)7}$" + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*").encode()
os.makedirs(work + "/signatures", exist_ok=True)
open(work + "/signatures/eicar.ndb", "w").write("Pellam.Test.EICAR:0:*:" + eicar.hex() + "\n")
body = base64.encodebytes(eicar).decode()
open(work + "/infected.eml", "w").write(
    "From: Worm <worm@example.org>\nTo: tester@example.test\nSubject: carrier\n"
    "Message-ID: <carrier@example.org>\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/plain\n\nsee the file\n"
    "--B1\nContent-Type: application/octet-stream; name=\"tool.com\"\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"tool.com\"\n\n" + body + "--B1--\n")
open(work + "/clean.eml", "w").write(
    "From: Ann <ann@example.test>\nTo: tester@example.test\nSubject: harmless\n"
    "Message-ID: <harmless@example.test>\n\nnothing to find\n")
PY

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
e2e_show_at_start Inbox
arrive "$work/clean.eml"
arrive "$work/infected.eml"
e2e_start_and_fetch 2 "the two messages were not fetched"
sleep 2
e2e_stop_program
e2e_filter_folders >/dev/null
inbox=$(awk -F'|' '$1 == "Inbox" { print $3 }' "$work/folders.txt")
[ "$inbox" = 2 ] || fail "the Inbox holds '${inbox}' messages, not the two fetched"

(cd "$work" && ./prepare_accounts --antivirus "$library" "$work/signatures" 0) ||
  fail "writing the anti-virus settings failed"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
# Folder > Virus Check: from the first entry, Up wraps to the last, and
# Virus Check is the seventh from the end (Move, Distribute Columns, Browse,
# Reset, Refresh, Maintenance...).
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key Up Up Up Up Up Up Up
sleep 0.3
e2e_screenshot virus_check_menu
xdotool key Return
box=""
box_up() { box=$(e2e_shown_next_dialog) || return 1; }
e2e_wait_until "Folder > Virus Check showed no box" box_up
sleep 0.5
e2e_screenshot virus_check_report "$box"
/usr/bin/python3 - "$here" >"$work/box.txt" <<'PY' || { cat "$work/box.txt"; fail "the box cannot be read over AT-SPI"; }
import sys, time
sys.path.insert(0, sys.argv[1])
from atspi_tree import program_app, walk, text_of
deadline = time.monotonic() + 30
while True:
    app = program_app()
    lines = []
    if app is not None:
        for acc in walk(app, 14):
            for t in (acc.name or "", text_of(acc)):
                if "checked" in t:
                    lines.append(t)
    if lines or time.monotonic() > deadline:
        break
    time.sleep(0.3)
print("\n".join(lines))
sys.exit(0 if lines else 1)
PY
cat "$work/box.txt"
grep -q '"carrier" from Worm' "$work/box.txt" || fail "the box does not name the infected message"
grep -q 'Pellam.Test.EICAR' "$work/box.txt" || fail "the box does not name the virus"
grep -q '2 messages checked' "$work/box.txt" || fail "the box does not say that both messages were checked"
if grep -q '"harmless"' "$work/box.txt"; then fail "the box names the clean message"; fi
xdotool windowfocus --sync "$box" key Return
e2e_stop_program
echo "ok"
