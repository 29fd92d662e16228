#!/usr/bin/env bash
# Starts the program on a virtual display in an empty working directory. The
# first run sets up the key token (a new PIN, twice), the ID and the master
# key through the program's own dialogs, which the test answers by typing;
# then the main window must appear. Between the runs the helper writes two
# POP3 accounts and stores 120 messages in the second one's Inbox (7 of them
# unread) through the model and the message base, and the settings name
# that Inbox as the folder shown last. The second run loads the key after
# asking for the PIN and shows the main window with its panes filled, read
# over AT-SPI as a screen reader reads them: both accounts in the folder
# tree, that Inbox selected, "120 / 7" in the status bar and the focused
# message's text in the viewer. A picture of the window is kept.
# PELLAM_WRITE_REFERENCE keeps it in testdata/screenshots/ as well.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"

e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program
for f in ondrlkey.dat token.dat ikey.chk; do [ -s "$work/MAIL/$f" ] || { echo "no $f after the first run"; exit 1; }; done
key=$(od -An -tx1 "$work/MAIL/ondrlkey.dat")

(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --two-pop3 Home Work 120 7) ||
  { echo "preparing the accounts failed"; exit 1; }
[ -f "$work/global.ini" ] || { echo "no global.ini after the first run"; exit 1; }
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
grep -q '^Last folder=\\\\Work\\Inbox' "$work/global.ini" || { echo "the last folder could not be set"; exit 1; }

run_until_main_window
/usr/bin/python3 "$here/main_window_atspi.py" "120 / 7" "this is report number" Home Work ||
  { echo "the main window's panes were not filled"; cat "$work/out.txt"; exit 1; }
e2e_screenshot main_window "$main_window"
if [ -n "${PELLAM_WRITE_REFERENCE:-}" ]; then
  cp "${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-main_window_test}/main_window.png" "$here/../../testdata/screenshots/main_window.png"
fi
e2e_stop_program
# Without "/STARTUP_TIMING_LOG" the initialisation writes none of its lines.
if e2e_log_text "$work/MAIL/ex_log.txt" | grep -E ':(fHelpControler|ThemeManager\.Attach)$' >/dev/null; then
  echo "start-up lines without the switch"; exit 1
fi
[ "$key" = "$(od -An -tx1 "$work/MAIL/ondrlkey.dat")" ] || { echo "the second run changed the identity file"; exit 1; }
echo "ok"
