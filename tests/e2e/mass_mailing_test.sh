#!/usr/bin/env bash
# A mass mailing from a quick template, on a virtual display against a
# private Dovecot (the account's logon) and Postfix on 127.0.0.1. One account,
# Work (as "tester"), with the quick template "invite"; the personal book
# holds Ann, Bob and Cid:
# - Ctrl+B shows the address book window; a click on the grid and Ctrl+A
#   select the three contacts;
# - Message > Mass Mailing > invite opens "Create Mass Mailing" on the
#   template and the account, and its OK puts one message per contact in the
#   Outbox;
# - Send and Check All of the main window's Account menu sends them;
# - Postfix delivers each once, to its contact alone, with the template's text.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,tester2,ann,bob,cid
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi
text="You are invited to the summer party."

# The first run sets up the store key; then the account and the book.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail-template Work "$pop3_port" "$smtp_port" secret invite "$text") ||
  fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "Ann Adams <ann@example.test>" "Bob Brown <bob@example.test>" \
  "Cid Cole <cid@example.test>") || fail "preparing the book failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"
e2e_show_address_book

# ---- The grid's three contacts selected (its first row is at y 89 right of the tree)
xdotool mousemove --window "$book" 200 89 click 1
sleep 0.3
xdotool windowfocus --sync "$book" key ctrl+a
sleep 0.3

# ---- Message > Mass Mailing > the template, and OK in the dialog
e2e_open_menu "$book" alt+m || fail "the Message menu did not open"
xdotool key a
sleep 0.5
xdotool key Return
dialog=""
dialog_shown() { dialog=$(e2e_window_named '^Create Mass Mailing$'); [ -n "$dialog" ]; }
e2e_wait_until "the mass mailing dialog did not open" dialog_shown
sleep 0.5
e2e_screenshot mass_mailing_dialog "$dialog"
dialog_gone() { [ -z "$(e2e_window_named '^Create Mass Mailing$')" ]; }
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the mass mailing dialog" dialog_gone
e2e_screenshot address_book_after "$book"

# ---- Send and Check All from the main window's Account menu
xdotool windowfocus --sync "$main_window"
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool key a
delivered_all() {
  local u
  for u in ann bob cid; do [ -n "$(ls "$work/postfix/vmail/$u/new" 2>/dev/null)" ] || return 1; done
}
e2e_wait_until "the mass mailing was not delivered to all three" delivered_all
sleep 1
e2e_screenshot main_window_after "$main_window"

out="${PELLAM_E2E_OUT:-$work/output}/$(basename "$0" .sh)"
mkdir -p "$out"
for u in ann bob cid; do
  box="$work/postfix/vmail/$u/new"
  [ "$(ls "$box" | wc -l)" -eq 1 ] || fail "$(ls "$box" | wc -l) messages delivered to $u, not 1"
  copy="$box/$(ls "$box")"
  cp "$copy" "$out/delivered_$u.eml"
  header=$(sed '/^\r\?$/q' "$copy" | tr -d '\r' | sed ':a;N;$!ba;s/\n[ \t]\+/ /g')
  grep -qiE "^To: .*<?$u@example\.test>?\$" <<<"$header" || { echo "$header"; fail "the message to $u is not to $u"; }
  to_line=$(grep -iE '^To:' <<<"$header")
  [ "$(grep -o '@' <<<"$to_line" | wc -l)" -eq 1 ] || fail "the message to $u names more recipients: $to_line"
  ! grep -qiE '^(CC|BCC):' <<<"$header" || fail "the message to $u has copies"
  grep -qF "$text" "$copy" || fail "the message to $u lacks the template's text"
done
echo "ok"
