#!/usr/bin/env bash
# A new message from the main window, on a virtual display against a private
# Dovecot (the account's logon) and Postfix on 127.0.0.1. One account, Work
# (as "tester"):
# - Ctrl+N opens the message editor of a new message;
# - the recipient and the subject are typed into their rows of the header
#   grid, a line of text into the body, each after a click into it;
# - Send, given by its shortcut Ctrl+Enter, stores the message and hands it
#   to the account's sending task;
# - Postfix delivers it to Ann with the typed subject and text, from the
#   account's address.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,ann
maillog="$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")"
delivered="$work/postfix/vmail/ann/new"

subject="Lunch on Friday"
typed="Shall we meet at noon?"


e2e_typed_new_message "$subject" "$typed"
xdotool windowfocus --sync "$editor" key ctrl+Return

# ---- Postfix delivers it to Ann
delivered_one() { [ -n "$(ls "$delivered" 2>/dev/null)" ]; }
e2e_wait_until "the new message was not delivered" delivered_one
copy="$delivered/$(ls "$delivered" | head -1)"
[ "$(ls "$delivered" | wc -l)" -eq 1 ] || fail "$(ls "$delivered" | wc -l) messages delivered, not 1"
cp "$copy" "${PELLAM_E2E_OUT:-$work/output}/$(basename "$0" .sh)/delivered_message.eml"
header=$(sed '/^\r\?$/q' "$copy" | tr -d '\r' | sed ':a;N;$!ba;s/\n[ \t]\+/ /g')
body=$(sed '1,/^\r\?$/d' "$copy" | tr -d '\r')
check_header() { # PATTERN WHAT
  grep -qiE "$1" <<<"$header" || { echo "$header"; fail "the delivered message has no $2"; }
}
check_header "^Subject: $subject\$" "\"Subject: $subject\""
check_header "^To: .*ann@example\.test" "To naming Ann"
check_header "^From: .*tester@example\.test" "From naming the account"
grep -qF "$typed" <<<"$body" || { echo "$body"; fail "the typed line is not in the delivered message"; }
echo "ok"
