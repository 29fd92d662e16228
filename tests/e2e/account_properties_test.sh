#!/usr/bin/env bash
# Editing an account from the main window, on a virtual display against a
# private Dovecot on 127.0.0.1: a working folder with one IMAP account,
# "Work"; the program starts, Account > Account Properties... opens the
# "Account Properties" window on the account, the full name is changed on
# its General page and OK stores it: the account read back from its files
# has the new name, and the program goes on to the end without an error.
# Pictures of the main window and of the properties window are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot xdotool Xvfb python3
e2e_dovecot_work slash
# The account after the first start, which sets up the store key.
e2e_first_run
(cd "$work" && ./prepare_accounts --imap Work "$imap_port" secret) || fail "preparing the account failed"
(cd "$work" && ./read_inbox --settings Work) >"$work/before.txt" || fail "the account cannot be read"
grep -qx "FromName=Tess Changed" "$work/before.txt" && fail "the account has the new name already"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

e2e_open_account_properties "$main_window" Work

# The General page shows first with the tree focused: the account's name,
# then the full name, which is replaced; Return is OK.
xdotool windowfocus --sync "$props"
xdotool key Tab Tab ctrl+a
e2e_type_into "$props" "Tess Changed"
e2e_screenshot account_properties_changed "$props"
xdotool key Return
e2e_account_properties_closed Work
e2e_screenshot main_window_after "$main_window"
e2e_stop_program

./read_inbox --settings Work >"$work/after.txt" || fail "the edited account cannot be read"
grep -qx "FromName=Tess Changed" "$work/after.txt" || { cat "$work/after.txt"; fail "the new full name was not stored"; }
# Nothing else of the account changed.
diff <(grep -v '^FromName=' "$work/before.txt") <(grep -v '^FromName=' "$work/after.txt") ||
  fail "OK changed more than the full name"
if e2e_log_text "$log" | grep -i "AccountProperties" >/dev/null; then
  e2e_log_text "$log" | grep -i "AccountProperties"
  fail "the window logged a failure"
fi
echo "ok"
