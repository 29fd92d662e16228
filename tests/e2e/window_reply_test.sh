#!/usr/bin/env bash
# Replying from the main window, on a virtual display against a private
# Dovecot (POP3 with APOP) on 127.0.0.1. One account, Work (as "tester"), with one new
# message waiting on the server:
# - F4 fetches it and the window shows it in the list;
# - Reply, given by its shortcut Ctrl+R (a reply that quotes: the shortcut's
#   Ctrl is not the reply button's Ctrl-click), opens the message editor: its window names the original's sender, and, read over
#   AT-SPI as a screen reader reads it, its subject is "Re: " and the
#   original's and its body quotes the original's text (checked once the
#   editor's fields offer their text to AT-SPI; until then the picture of
#   the editor, which is kept, shows them).
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer tester tester2

subject="Quarterly figures"
words="The figures are ready for review."
printf 'From: Ann Sender <ann@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <figures.1@example.test>\nDate: Mon, 7 Dec 2026 10:00:00 +0000\n\n%s\n' \
  "$subject" "$words" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester

# The first run sets up the store key; then the accounts. Nothing is sent,
# so the SMTP port names no server.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" 9 secret) ||
  fail "preparing the accounts failed"

e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
cd "$work"
e2e_run_until_main_window ./pellam
xdotool windowfocus --sync "$main_window"

# ---- F4 fetches the message of Work
fetched() { grep "pop3(tester).*Logged out" "$dovecot_log" 2>/dev/null | grep -c "retr=1/" || true; }
for _ in $(seq 1 300); do
  [ "$(fetched)" -ge 1 ] && break
  [ "${keyed:-}" ] || { xdotool key --window "$main_window" F4; keyed=1; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.05
done
[ "$(fetched)" -ge 1 ] || { tail -20 "$dovecot_log"; fail "the message was not fetched"; }

# ---- Reply from the Message menu to the shown message
editor=""
for _ in $(seq 1 200); do
  editor=$(xdotool search --onlyvisible --name "Ann Sender" 2>/dev/null | head -1 || true)
  [ -n "$editor" ] && break
  # The key goes once the list shows the fetched message (the window names
  # the message in its viewer then).
  if [ -z "${replied:-}" ] && /usr/bin/python3 "$here/main_window_atspi.py" "1 / 1" "$words" Work >/dev/null 2>&1; then
    xdotool windowfocus --sync "$main_window" key ctrl+r
    replied=1
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.05
done
if [ -z "$editor" ]; then
  e2e_screenshot no_editor
  for w in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do echo "window: $(xdotool getwindowname "$w")"; done
  e2e_log_text "$log" | grep -v "unfilled hook" | tail -20
  fail "no editor window for the reply (replied: ${replied:-no})"
fi
e2e_screenshot reply_editor "$editor"
/usr/bin/python3 "$here/reply_editor_atspi.py" "Ann Sender" "Re: $subject" "$words" ||
  { e2e_log_text "$log" | grep -v "unfilled hook\|<debug" | tail -20; fail "the editor does not quote the original"; }
echo "ok"
