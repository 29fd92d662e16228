#!/usr/bin/env bash
# A further account made with the "Create New Account" wizard of the main
# window's "Account > New Account...", on a display of the test's own,
# against a private Dovecot (IMAP with STARTTLS) on 127.0.0.1. A
# "ServerInfo.INI" in the working directory maps "example.test" to the peer,
# so the address, the password and the name make the account in one step:
# the first page's Next shows "Finish" and makes it. The stored account has
# the preset's host, port, security and login name and the typed password;
# "pellam /CHECKALL" then fetches the messages waiting in its Maildir, with
# no password prompt. Pictures of the main window, the wizard before and
# after the address is typed, and the main window with the new account stay
# in the script's output folder.
#
#   new_account_wizard_test.sh PROGRAM PREPARE RECORDER READ_INBOX
set -euo pipefail
program="$1"
read_inbox="${4:-}"
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no Inbox reading helper given"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
e2e_need_tools dovecot xdotool Xvfb python3
e2e_make_work
# As root the peer runs as Dovecot's own users, which must reach its folder.
chmod 0755 "$work"
peer="$work/dovecot"
mkdir -p "$peer"
stop_peer() { "$here/../peers/dovecot.sh" stop "$peer" >/dev/null 2>&1 || true; }
trap 'stop_peer; e2e_cleanup' EXIT
fail() { echo "$*"; cat "$work/out.txt" 2>/dev/null || true; e2e_show_logs; exit 1; }
ports=$("$here/../peers/dovecot.sh" start "$peer" tls) || { echo "the Dovecot peer did not start"; exit 1; }
port=$(printf '%s\n' "$ports" | sed -n 's/^PORT=//p')
[ -n "$port" ] || { echo "no PORT: $ports"; exit 1; }
dovecot_log="$peer/log/dovecot.log"
messages=25
e2e_fill_maildir "$peer/mail/tester/Maildir" "$messages" 5 "$work/sent"

e2e_untouched_folders
e2e_place "$program" "$work/pellam"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
e2e_server_preset "$work/MAIL" example.test imap "$port" user
# The start has no first run (PELLAM_TEST_FIRST_ACCOUNT=skip): the main
# window comes without an account.
export PELLAM_TEST=1 PELLAM_TEST_FIRST_ACCOUNT=skip
unset PELLAM_TEST_LOGIN PELLAM_TOKEN_PIN SOFTHSM2_CONF
log="$work/MAIL/ex_log.txt"
account="tester@example.test"
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
# The tip of the day, which a start shows once a day, is closed.
e2e_close_tip
e2e_screenshot main_window "$main_window"

# The wizard: Account > New Account...
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
# "n" chooses no entry here: the menu gives Connect and Disconnect that
# letter too. From the first entry, Up wraps to the last; "New Account..." is
# the eighth from the end (Find Certificate, Inbox Analyzer, Sorting Office,
# Change Password, Account Password, Delete, Properties, New Account).
xdotool key Up Up Up Up Up Up Up Up
e2e_screenshot account_menu
xdotool key Return
wizard=""
for _ in $(seq 1 200); do
  wizard=$(xdotool search --onlyvisible --name '^Create New Account' 2>/dev/null | tail -1 || true)
  [ -n "$wizard" ] && break
  sleep 0.05
done
[ -n "$wizard" ] || { e2e_screenshot no_wizard; fail "New Account... opened no wizard"; }
e2e_screenshot wizard_opened "$wizard"
e2e_fill_new_account_wizard "$wizard" "$account" secret "Tess Tester" wizard_one_step
for _ in $(seq 1 200); do
  xdotool search --onlyvisible --name '^Create New Account' >/dev/null 2>&1 || break
  sleep 0.05
done
xdotool search --onlyvisible --name '^Create New Account' >/dev/null 2>&1 && { e2e_screenshot wizard_stayed "$wizard"; fail "the wizard stayed open"; }
sleep 0.5
e2e_screenshot main_window_with_account "$main_window"
# Certificate prompts of a start-up check of the new account are answered.
for w in $(xdotool search --onlyvisible --name '^Unknown CA Certificate' 2>/dev/null || true); do
  xdotool windowfocus --sync "$w" key alt+o || true
done
e2e_stop_program

settings=$(PELLAM_TOKEN_PIN=1234 ./read_inbox --settings "$account") || fail "the new account cannot be read"
for want in ReceiveHost=localhost "Port_Imap=$port" ConnRece=1 ReceiveStartTlsRequired=1 ProtocolType=1 \
    ReceiveUser=tester ReceivePassword=set Smtp=localhost Port_Smtp=2525 ConnSend=1 SendStartTlsRequired=1; do
  grep -qxF "$want" <<< "$settings" || { echo "$settings"; fail "the stored account lacks $want"; }
done

# Its mail: "pellam /CHECKALL" answers the PIN dialog and the peer's own
# certificate; a password prompt must not come (the wizard stored it).
"$work/pellam" /CHECKALL >"$work/out.txt" 2>&1 &
pid=$!
answered_windows=""
deadline=$((SECONDS + 240))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$pid" 2>/dev/null || break
  # Only the newest dialog not answered yet (never the splash or a main
  # window), and its title once it has settled: a Return typed into any other
  # window could land on a trust prompt that opens meanwhile, and refuse it.
  w=$(e2e_next_dialog)
  if [ -n "$w" ]; then
    sleep 0.2
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$title" in
      "Log in - "*|*" - check mail"*) fail "a password prompt although the wizard stored the password" ;;
      *) e2e_answer_check_window "$w" "$title" || { e2e_type_into "$w" 1234 2>/dev/null && xdotool key Return; } ;;
    esac
    [ -z "$title" ] || answered_windows="$answered_windows $w"
  fi
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "pellam /CHECKALL did not end"
set +e
wait "$pid"
code=$?
set -e
pid=""
[ "$code" = 0 ] || fail "pellam /CHECKALL ended with $code"
mkdir -p "$work/inbox"
stored=$(PELLAM_TOKEN_PIN=1234 ./read_inbox "$account" "$work/inbox") || fail "the Inbox cannot be read"
[ "$stored" = "$messages" ] || fail "$stored messages in the new account's Inbox, not $messages"
echo "the wizard's account fetched its $messages messages"
