#!/usr/bin/env bash
# The whole road of a reply, on a virtual display against a private Dovecot
# (POP3 with APOP) and Postfix on 127.0.0.1. One account, Work (as "tester"),
# with one new message from Ann waiting on the server:
# - F4 fetches it and the window shows it; F9 opens its source;
# - Ctrl+R opens the message editor with the original quoted; a line is
#   typed at the caret and a picture of the editor is kept;
# - Send, given by its shortcut Ctrl+Enter, stores the message and hands it
#   to the account's sending task, which sends it at once;
# - Postfix delivers it to Ann: the delivered copy has the subject "Re: "
#   and the original's, In-Reply-To and References naming the original's
#   Message-ID, the typed line and the quoted original.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

# A session bus of the test's own, on which the accessibility bus starts.
e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,ann
maillog="$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")"
delivered="$work/postfix/vmail/ann/new"
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi

subject="Quarterly figures"
words="The figures are ready for review."
msgid="<figures.1@example.test>"
typed="Thank you, I will read them today."
printf 'From: Ann Sender <ann@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: %s\nDate: Mon, 7 Dec 2026 10:00:00 +0000\n\n%s\n' \
  "$subject" "$msgid" "$words" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester


# The first run sets up the store key; then the accounts.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" "$smtp_port" secret) ||
  fail "preparing the accounts failed"

e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
cd "$work"
e2e_run_until_main_window ./pellam
xdotool windowfocus --sync "$main_window"

# ---- F4 fetches the message of Work
fetched() { grep "pop3(tester).*Logged out" "$dovecot_log" 2>/dev/null | grep "retr=1/" >/dev/null; }
xdotool key --window "$main_window" F4
e2e_wait_until "the message was not fetched" fetched

# ---- Ctrl+R, once the window shows the fetched message, opens the editor
editor=""
shown() { /usr/bin/python3 "$here/main_window_atspi.py" "1 / 1" "$words" Work >/dev/null 2>&1; }
e2e_wait_until "the window does not show the fetched message" shown
# ---- F9, the Message menu's View Source, opens the message's source
xdotool windowfocus --sync "$main_window" key F9
source_window=""
source_open() {
  source_window=$(xdotool search --onlyvisible --name "^Message Source" 2>/dev/null | head -1 || true)
  [ -n "$source_window" ]
}
e2e_wait_until "F9 opened no source window" source_open
xdotool windowfocus --sync "$source_window" key Escape 2>/dev/null || true
xdotool windowfocus --sync "$main_window" key ctrl+r
editor_open() {
  editor=$(xdotool search --onlyvisible --name "Ann Sender" 2>/dev/null | head -1 || true)
  [ -n "$editor" ]
}
e2e_wait_until "no editor window for the reply" editor_open
# The editor is filled (the quote is in its body) before anything is typed.
/usr/bin/python3 "$here/reply_editor_atspi.py" "Ann Sender" "Re: $subject" "$words" >"$work/atspi.txt" ||
  { cat "$work/atspi.txt"; e2e_show_logs; fail "the editor does not quote the original"; }

# ---- A line typed at the caret, a picture, and Send by its shortcut
xdotool windowfocus --sync "$editor" type --delay 5 "$typed"
xdotool key --window "$editor" Return
e2e_screenshot reply_send_editor "$editor"
xdotool windowfocus --sync "$editor" key ctrl+Return

# ---- Postfix delivers the reply to Ann
delivered_one() { [ -n "$(ls "$delivered" 2>/dev/null)" ]; }
e2e_wait_until "the reply was not delivered" delivered_one
copy="$delivered/$(ls "$delivered" | head -1)"
[ "$(ls "$delivered" | wc -l)" -eq 1 ] || fail "$(ls "$delivered" | wc -l) messages delivered, not 1"
# The delivered copy is kept beside the picture.
cp "$copy" "${PELLAM_E2E_OUT:-$work/output}/$(basename "$0" .sh)/delivered_reply.eml"
# Send closed the editor.
! editor_open || fail "the editor is still open after Send"
# The header with folded lines joined, and the body.
header=$(sed '/^\r\?$/q' "$copy" | tr -d '\r' | sed ':a;N;$!ba;s/\n[ \t]\+/ /g')
body=$(sed '1,/^\r\?$/d' "$copy" | tr -d '\r')
check_header() { # PATTERN WHAT
  grep -qiE "$1" <<<"$header" || { echo "$header"; fail "the delivered reply has no $2"; }
}
check_header "^Subject: Re: $subject\$" "\"Subject: Re: $subject\""
check_header "^In-Reply-To: .*$msgid" "In-Reply-To naming $msgid"
check_header "^References: .*$msgid" "References naming $msgid"
check_header "^To: .*ann@example\.test" "To naming Ann"
check_header "^From: .*tester@example\.test" "From naming the account"
grep -qF "$typed" <<<"$body" || { echo "$body"; fail "the typed line is not in the delivered reply"; }
grep -qE "^>+ ?.*$words" <<<"$body" || { echo "$body"; fail "the delivered reply does not quote the original"; }
echo "ok"
