#!/usr/bin/env bash
# Links given to a running program on the command line, on a virtual display:
# a second start hands them over through the command pipe and ends with 0,
# and the first instance's windows show them, read over AT-SPI as a screen
# reader reads them. "/URL:mailto:..." opens a new message to the address,
# "/MsgID:<id>" of a stored message shows that message, one of no stored
# message says that no folder holds it. "/REFRESHAB" has the open address
# book window read its book again, which another program rewrote.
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
(cd "$work" && ./prepare_accounts --two-pop3 Home Work 5 0) || fail "preparing the accounts failed"
(cd "$work" && ./prepare_accounts --book "Anna Early <anna@example.test>") || fail "writing the address book failed"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip

# A second start with ARGS hands them over and ends with 0.
hand_over() {
  local code
  set +e
  timeout 60 ./pellam "$@" >"$work/second.txt" 2>&1
  code=$?
  set -e
  [ "$code" -eq 0 ] || { cat "$work/second.txt"; fail "pellam $*: exit code $code"; }
}
# Waits until an accessible of the program is named with (or holds) each TEXT.
shown() { # SHOT TEXT...
  local shot="$1"
  shift
  /usr/bin/python3 "$here/shown_texts_atspi.py" "$@" ||
    { e2e_screenshot "$shot" "$main_window"; fail "the program does not show: $*"; }
}

hand_over "/URL:mailto:someone@example.org"
shown new_message "someone@example.org"
hand_over "/MsgID:<report-3@example.test>"
shown message_shown "this is report number 3 from"
e2e_find_main_window
e2e_show_address_book address_book_before
shown address_book_before "Address book \"Personal address book\" - 1 items (1 total)"
(cd "$work" && ./prepare_accounts --book "Anna Early <anna@example.test>" "Bert Later <bert@example.test>") ||
  fail "rewriting the address book failed"
hand_over /REFRESHAB
shown address_book_after "Address book \"Personal address book\" - 2 items (2 total)"
hand_over "/MsgID:<nowhere@example.test>"
shown not_found "No folder holds the message <nowhere@example.test>."
e2e_screenshot command_links "$main_window"
e2e_stop_program
echo "links handed over on the command line open in the running program"
