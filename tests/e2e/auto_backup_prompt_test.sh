#!/usr/bin/env bash
# The automatic backup's offer on a virtual display: an installation whose
# first start lies nine days back shows the "Automatic backup " window at the
# main window's first activation (a picture auto_backup_prompt); its
# "Advanced..." opens the automatic backup settings with their General, More
# and Folders pages (settings_general, settings_more, settings_folders), OK
# closes both, and a later start offers nothing again.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb xwininfo python3

e2e_local_work
a_dialog() { [ -n "$(e2e_next_dialog)" ]; }
no_dialog() { [ -z "$(e2e_next_dialog)" ]; }

e2e_first_run
(cd "$work" && ./prepare_accounts --two-pop3 Other Work 3 1) || fail "preparing the accounts failed"
# The first start nine days back (a day number: days since 1899-12-30).
python3 - "$work/global.ini" <<'PY' || fail "the first start could not be moved back"
import datetime, sys
path = sys.argv[1]
day = (datetime.date.today() - datetime.date(1899, 12, 30)).days - 9
lines = open(path, encoding="latin-1").read().split("\n")
hits = [i for i, l in enumerate(lines) if l.startswith("FirstStartDate=")]
if not hits:
    sys.exit(1)
for i in hits:
    lines[i] = "FirstStartDate=%d" % day
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY

e2e_start_xvfb
cd "$work"
E2E_LEAVE_WINDOW='^Automatic backup' e2e_run_until_main_window ./pellam
e2e_close_tip
answered_windows=""
e2e_wait_until "the first activation offered no automatic backup" a_dialog
prompt=$(e2e_next_dialog)
case "$(xdotool getwindowname "$prompt")" in "Automatic backup "*) ;; *) false ;; esac || fail "the window is $(xdotool getwindowname "$prompt")"
e2e_screenshot auto_backup_prompt "$prompt"

xdotool windowfocus --sync "$prompt" key alt+a
answered_windows="$prompt"
e2e_wait_until "Advanced... showed no settings" a_dialog
settings=$(e2e_next_dialog)
case "$(xdotool getwindowname "$settings")" in "Automatic backup settings"*) ;; *) false ;; esac ||
  fail "Advanced... showed $(xdotool getwindowname "$settings")"
e2e_screenshot settings_general "$settings"
xdotool windowfocus --sync "$settings" key ctrl+Tab
e2e_screenshot settings_more "$settings"
xdotool windowfocus --sync "$settings" key ctrl+Tab
e2e_screenshot settings_folders "$settings"
xdotool windowfocus --sync "$settings" key alt+o
settings_gone() { ! xwininfo -id "$settings" 2>/dev/null | grep -q 'IsViewable'; }
e2e_wait_until "the settings did not close with OK" settings_gone
xdotool windowfocus --sync "$prompt" key alt+o
answered_windows=""
e2e_wait_until "the offer did not close with OK" no_dialog
e2e_stop_program

# The offer is made once.
E2E_LEAVE_WINDOW='^Automatic backup' e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 2
[ -z "$(e2e_next_dialog)" ] || fail "a later start showed $(xdotool getwindowname "$(e2e_next_dialog)")"
e2e_stop_program
echo "the offer came once, a week after the first start, with the settings' three pages under Advanced..."
