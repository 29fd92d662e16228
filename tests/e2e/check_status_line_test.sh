#!/usr/bin/env bash
# A failed check from the main window names its reason in the status bar's
# log line, read over AT-SPI as a screen reader reads it: an EWS account
# whose bridge library (global.ini's "EwsBridgeLibrary") does not exist, and
# an Exchange account whose MAPI provider ("MapiProviderLibrary") does not
# exist. "Check Mail" (F4) runs on a virtual display; the line then shows the
# loader's reason, not the summary of a check that received nothing.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"
e2e_need_tools xdotool Xvfb python3

e2e_make_work
e2e_mail_work
e2e_first_run
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Sets KEY (section General of global.ini) to VALUE, and the folder shown at
# start to the Inbox of ACCOUNT.
set_global() { # KEY VALUE ACCOUNT
  python3 - "$work/global.ini" "$1" "$2" "$3" <<'PY' || fail "global.ini could not be set"
import sys
path, key, value, account = sys.argv[1:]
# The program writes a path back under the key's UTF-8 form, which a read prefers.
drop = (key + "=", key + "AbsUTF8=", "Last folder=", "Last folderAbsUTF8=")
lines = [l for l in open(path, encoding="latin-1").read().split("\n") if not l.startswith(drop)]
at = next((i for i, l in enumerate(lines) if l.strip() == "[General]"), None)
if at is None:
    lines = ["[General]"] + lines
    at = 0
lines.insert(at + 1, key + "=" + value)
lines.insert(at + 1, "Last folder=\\\\" + account + "\\Inbox")
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY
}

# Reads the status line until it gives the texts and not the summary.
read_status() { # SHOT TEXT...
  local shot="$1"
  shift
  /usr/bin/python3 "$here/shown_texts_atspi.py" --not "connection finished - 0 messages received" "$@" ||
    { e2e_screenshot "$shot" "$main_window"; cat "$work/out.txt"; fail "the status line does not give the reason"; }
}
# Starts the program, checks mail with F4, waits for ENDED (a command that
# answers true once the check is over) and reads the status line, which must
# still give the reason a second later.
check_and_read() { # SHOT ENDED TEXT...
  local shot="$1" ended="$2"
  shift 2
  e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"
  e2e_close_tip
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" F4
  read_status "$shot" "$@"
  e2e_wait_until "the check did not end" "$ended"
  sleep 1
  read_status "$shot" "$@"
  e2e_screenshot "$shot" "$main_window"
  e2e_stop_program
}
# The EWS check ends at the refused load, with the line that gives its reason.
ews_ended() { true; }
# The Exchange session's protocol log says when the session is over.
mapi_ended() {
  local f
  f=$(find "$work/MAIL" -name account_exchange.log | head -1)
  [ -n "$f" ] && e2e_log_text "$f" | grep -q "Finalized!"
}

e2e_start_xvfb
cd "$work"

# ---- EWS without its bridge library
(cd "$work" && ./prepare_accounts --ews Ews https://ews.test/EWS/Exchange.asmx user@ews.test 'Ews-Pa55word') ||
  fail "preparing the EWS account failed"
set_global EwsBridgeLibrary "$work/none/libpellam-ews.so" Ews
check_and_read ews_no_bridge ews_ended \
  "The EWS bridge library \"$work/none/libpellam-ews.so\" could not be loaded: " "cannot open shared object file"

# ---- Extended MAPI without its provider library
(cd "$work" && ./prepare_accounts --exchange Mapi mail.example.org jane) || fail "preparing the Exchange account failed"
set_global MapiProviderLibrary "$work/no-such-provider.so" Mapi
check_and_read mapi_no_provider mapi_ended \
  "The MAPI provider library \"$work/no-such-provider.so\" could not be loaded: " "cannot open shared object file"

echo "a failed EWS or Extended MAPI check names its reason in the status line"
