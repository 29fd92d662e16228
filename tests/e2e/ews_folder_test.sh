#!/usr/bin/env bash
# A new folder of an EWS account from the main window, on a virtual display,
# over the fake bridge library of the tests (tests/ews_fake, $PELLAM_EWS_FAKE).
# A first "Check Mail" (F4) loads the account's folder tree from the bridge.
# After a restart with the account's Inbox shown and a second load,
# "Folder > New Folder..." opens the folder dialog, where the name Reports
# and OK make the folder on the server: the bridge records CreateFolder
# under the Inbox's key, and the folder that its record brings is the
# current folder of the tree, whose properties dialog then opens on it. The
# account's stored folders hold Inbox\Reports as an EWS folder. A picture of
# the dialog and of the main window is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb python3

e2e_make_work
e2e_mail_work
[ -f "${PELLAM_EWS_FAKE:-}" ] || fail "no fake bridge library (PELLAM_EWS_FAKE)"
password='Ews-e2e-Pa55word'

e2e_first_run
(cd "$work" && ./prepare_accounts --ews Work https://ews.test/EWS/Exchange.asmx user@ews.test "$password") ||
  fail "preparing the EWS account failed"

# global.ini's "EwsBridgeLibrary" (section General) names the fake.
python3 - "$work/global.ini" "$PELLAM_EWS_FAKE" <<'PY' || fail "the bridge library could not be set"
import sys
path, library = sys.argv[1], sys.argv[2]
lines = [l for l in open(path, encoding="latin-1").read().split("\n") if not l.startswith("EwsBridgeLibrary=")]
out, done = [], False
for line in lines:
    out.append(line)
    if line.strip() == "[General]" and not done:
        out.append("EwsBridgeLibrary=" + library)
        done = True
if not done:
    out += ["[General]", "EwsBridgeLibrary=" + library]
open(path, "w", encoding="latin-1").write("\n".join(out))
PY

# The fake's script: the Inbox and Projects; its calls go to $record.
record="$work/bridge-calls.txt"
printf '%s\t%s\n' password "$password" record "$record" >"$work/bridge-script.txt"
printf 'folder\tRoots\t\tinbox-key\tInbox\t0\t1/4\tck1\n' >>"$work/bridge-script.txt"
printf 'folder\tFolders\t\tprojects-key\tProjects\t0\t1\tck2\n' >>"$work/bridge-script.txt"
export PELLAM_EWS_FAKE_SCRIPT="$work/bridge-script.txt"
calls_of() { if [ -f "$record" ]; then grep -c "^$1" "$record" || true; else echo 0; fi; }
show_state() {
  e2e_stop_program
  echo "bridge calls:"; cat "$record" 2>/dev/null || true
  echo "account log:"; (cd "$work" && ./read_inbox --log Work) || true
}
# "Check Mail" until the bridge was asked for the folders' contents once more.
load_folders() {
  local before
  before=$(calls_of RefreshFoldersContent)
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" F4
  for _ in $(seq 1 300); do
    [ "$(calls_of RefreshFoldersContent)" -gt "$before" ] && break
    sleep 0.05
  done
  [ "$(calls_of RefreshFoldersContent)" -gt "$before" ] || { show_state; fail "Check Mail did not reach the bridge"; }
  # The load stores the folder tree once its library call returned.
  sleep 2
}
dialog_shown() { dialog=$(e2e_next_dialog); [ -n "$dialog" ]; }
dialog_gone() { [ -z "$(e2e_next_dialog)" ]; }

# ---- The folder tree from the bridge
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
load_folders
e2e_stop_program
(cd "$work" && ./read_inbox --folders Work) >"$work/folders-before.txt" || fail "the folders cannot be read"
grep -q '^Inbox|TEwsMailFolder|' "$work/folders-before.txt" ||
  { cat "$work/folders-before.txt"; fail "the load stored no EWS Inbox"; }

# ---- A new folder under the Inbox
e2e_show_at_start Inbox
e2e_run_until_main_window ./pellam
e2e_close_tip
load_folders
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key n
e2e_wait_until "the new folder dialog did not open" dialog_shown
sleep 0.5
xdotool type --delay 20 Reports
e2e_screenshot new_folder "$dialog"
xdotool key Return
e2e_wait_until "the new folder dialog did not close" dialog_gone
sleep 1
e2e_screenshot folder_made "$main_window"
[ "$(calls_of "CreateFolder parent=inbox-key name=Reports")" = 1 ] ||
  { show_state; fail "the bridge was not asked once to make Reports under the Inbox"; }

# The tree shows the folder from the server's record as the current one: its properties open.
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key p
e2e_wait_until "the folder properties dialog did not open" dialog_shown
sleep 0.5
title=$(xdotool getwindowname "$dialog")
case "$title" in *Reports*) ;; *) show_state; fail "the properties dialog is not the one of Reports: $title" ;; esac
e2e_screenshot folder_properties "$dialog"
xdotool key Escape
e2e_wait_until "the folder properties dialog did not close on Escape" dialog_gone
e2e_stop_program

(cd "$work" && ./read_inbox --folders Work) >"$work/folders-after.txt" || fail "the folders cannot be read"
grep -q '^Inbox\\Reports|TEwsMailFolder|' "$work/folders-after.txt" ||
  { cat "$work/folders-after.txt"; fail "no EWS folder Inbox\\Reports is stored"; }
[ "$(calls_of CreateFolder)" = 1 ] || { cat "$record"; fail "the bridge was asked to make more than one folder"; }
! e2e_log_text "$log" | grep -qF "$password" || fail "the password is in the exception log"
echo "a new folder of an EWS account is made on the server from the folder dialog and shown from its record"
