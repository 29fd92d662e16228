#!/usr/bin/env bash
# Choosing the SMTP server "On-The-Go" in the account's properties, on a
# virtual display against a private Dovecot (POP3 and the logon socket) and
# two Postfix instances on 127.0.0.1 that both ask for a logon: the account
# Work sends through the first Postfix and has both on its list of servers,
# the first chosen, with one message queued. Account > Account Properties...
# opens the window; on the Transport page Alt+S reaches the list of servers,
# Down chooses the second and Return is OK. Account > Send and Check All
# then sends the queued message, which the second Postfix delivers and the
# first never sees. Pictures of the main window and of the
# Transport page before and after the choice are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

e2e_mail_peers tester,friend
# The second Postfix logs on through the same Dovecot; it stops before the others.
e2e_peer_folder postfix2
trap 'bash "$peers/postfix.sh" stop "$work/postfix2" >/dev/null 2>&1 || true; cleanup_peers' EXIT
bash "$peers/postfix.sh" start "$work/postfix2" "$socket" friend >"$work/postfix2.txt" 2>&1 ||
  { cat "$work/postfix2.txt"; fail "the second Postfix did not start"; }
smtp2_port=$(value SMTP_PORT "$work/postfix2.txt")
first_box="$work/postfix/vmail/friend/new"
second_box="$work/postfix2/vmail/friend/new"
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --smtp-servers Work "$smtp_port" "$smtp2_port") ||
  fail "giving the account its SMTP servers failed"
printf 'From: Tester <tester@example.test>\r\nTo: friend@example.test\r\nSubject: on the go\r\nMessage-ID: <on.the.go@example.test>\r\n\r\nsent through the second server\r\n' \
  >"$work/q.eml"
(cd "$work" && ./prepare_accounts --queue Work "$work/q.eml") || fail "queueing the message failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
e2e_screenshot main_window "$main_window"

e2e_open_account_properties "$main_window" Work

# The tree has the focus on General: Down shows the Transport page.
xdotool windowfocus --sync "$props"
xdotool key Down
sleep 0.3
e2e_screenshot transport_page "$props"
xdotool key alt+s
sleep 0.2
xdotool key Down
sleep 0.5
e2e_screenshot transport_page_second_server "$props"
xdotool key Return
e2e_account_properties_closed Work

# Account > Send and Check All sends the queue through the server chosen.
xdotool windowfocus --sync "$main_window"
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool key a
for _ in $(seq 1 400); do
  [ -n "$(ls "$second_box" 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || { e2e_show_logs; fail "the program ended"; }
  sleep 0.05
done
[ "$(ls "$second_box" 2>/dev/null | wc -l)" = 1 ] ||
  { tail -30 "$(value MAILLOG "$work/postfix2.txt")" 2>/dev/null; e2e_show_logs; fail "the second Postfix did not deliver the message"; }
grep -q "^Subject: on the go" "$second_box"/* || fail "the second Postfix delivered another message"
[ -z "$(ls "$first_box" 2>/dev/null)" ] || fail "the message went through the first Postfix"
e2e_screenshot main_window_after "$main_window"
e2e_stop_program

if e2e_log_text "$log" | grep -i "AccountProperties" >/dev/null; then
  e2e_log_text "$log" | grep -i "AccountProperties"
  fail "the window logged a failure"
fi
echo "ok"
