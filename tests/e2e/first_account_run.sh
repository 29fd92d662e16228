#!/usr/bin/env bash
# A new user's first account, on a display of the test's own: a fresh working
# folder, the key token's dialogs answered with the PIN, then the first
# start's account wizard typed with xdotool: a "ServerInfo.INI" maps the
# address's domain to a Dovecot peer (POP3, or IMAP, with STARTTLS) and
# Postfix's port, so the address and the name make the account in one step,
# its password left for the first check to ask. The stored account has the
# preset's host, port, STARTTLS and protocol, and no clear-text logon. A POP3 account makes its first checks in the session that made it,
# with "Get New Mail" (F4) in the main window: cancelling the password
# prompt stores nothing; typed (the user name, the password, "Update
# Account's data"), the certificate prompt answered, the messages waiting in
# the Maildir are all fetched. An IMAP account's first checks are "pellam
# /CHECKALL": cancelling the password prompt fails the check (exit 1, a line
# naming the account); typed, the messages are stored, ending with 0. Either
# way the messages are stored byte for byte and the password is kept only in
# the encrypted store. A second check asks nothing and stores nothing twice.
# Pictures of the dialogs stay in the script's output folder.
#
#   first_account_run.sh pop3|imap PROGRAM PREPARE RECORDER READ_INBOX
# (first_account_test.sh and first_account_imap_test.sh call it.)
set -euo pipefail
protocol="$1"
shift
program="$1"
read_inbox="${4:-}"
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no Inbox reading helper given"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
e2e_need_tools dovecot
e2e_make_work
# As root the peer runs as Dovecot's own users, which must reach its folder.
chmod 0755 "$work"
peer="$work/dovecot"
mkdir -p "$peer"
stop_peer() { "$here/../peers/dovecot.sh" stop "$peer" >/dev/null 2>&1 || true; }
trap 'stop_peer; e2e_cleanup' EXIT
# What differs between the protocols: the peer's options and port, the
# preset's login name (the address's local part, or the whole address), the
# stored port's name, the number of messages, and the title of the password
# prompt.
case "$protocol" in
  pop3) peer_options=pop3 port_key=POP3_PORT user_mode=user stored_port=Port_Pop protocol_type=0
        messages=40 prompt_title='* - check mail*' ;;
  imap) peer_options=tls port_key=PORT user_mode=email stored_port=Port_Imap protocol_type=1
        messages=300 prompt_title='Log in - *' ;;
  *) echo "usage: $0 pop3|imap PROGRAM PREPARE RECORDER READ_INBOX"; exit 2 ;;
esac
# The pictures go where the calling script's name says.
case "$protocol" in pop3) e2e_name=first_account_test ;; imap) e2e_name=first_account_imap_test ;; esac
# shellcheck disable=SC2086
ports=$("$here/../peers/dovecot.sh" start "$peer" $peer_options) || { echo "the Dovecot peer did not start"; exit 1; }
port=$(printf '%s\n' "$ports" | sed -n "s/^$port_key=//p")
[ -n "$port" ] || { echo "no $port_key: $ports"; exit 1; }

e2e_untouched_folders
e2e_place "$program" "$work/pellam"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
e2e_server_preset "$work/MAIL" localhost "$protocol" "$port" "$user_mode"
# This test is about the first start's wizard: it is shown, not answered.
unset PELLAM_TEST_FIRST_ACCOUNT PELLAM_TEST_LOGIN PELLAM_TOKEN_PIN SOFTHSM2_CONF
export PELLAM_TEST=1
e2e_start_xvfb
account="tester@localhost"


main_window_shown() { [ -n "$(e2e_main_window_id)" ]; }
fill_password_prompt() { e2e_fill_password_prompt "$1" tester secret; }

# A POP3 account's messages wait on the server before the account is made:
# its first check comes in the session that makes it.
[ "$protocol" = pop3 ] && e2e_fill_maildir "$peer/mail/tester/Maildir" "$messages" 3 "$work/sent"

# First start: the token's dialogs get the PIN, the wizard its answers, then
# the main window must come.
"$work/pellam" >"$work/out.txt" 2>&1 &
pid=$!
filled=no
answered_windows=""
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$work/out.txt"; exit 1; }
  # Once the account is made, only the main window is awaited: the start-up
  # check of the new account may ask for its password meanwhile, and that
  # prompt is not one of the start's dialogs.
  if [ $filled = yes ]; then
    main_window_shown && break
    sleep 0.05
    continue
  fi
  w=$(e2e_next_dialog)
  if [ -n "$w" ]; then
    sleep 0.2
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$title" in
      "Create New Account"*)
        e2e_fill_new_account_wizard "$w" "$account" "" "Tess Tester" first_account_wizard
        filled=yes; answered_windows="$answered_windows $w" ;;
      "") ;;
      *) if e2e_type_into "$w" 1234 2>/dev/null; then xdotool key Return; answered_windows="$answered_windows $w"; fi ;;
    esac
  fi
  sleep 0.05
done
[ $filled = yes ] || { echo "the first start's wizard did not come"; cat "$work/out.txt"; exit 1; }
main_window_shown || { echo "no main window after the first start's wizard"; cat "$work/out.txt"; exit 1; }
main_window=$(e2e_main_window_id)

# POP3 sessions of the tester that ended after retrieving every message.
full_fetches() { grep "pop3(tester).*retr=$messages/" "$peer/log/dovecot.log" 2>/dev/null | grep -c . || true; }

# "Get New Mail" (F4) in the main window of the session that made the
# account; the password prompt must come and is cancelled (Prompt cancel),
# or typed, the certificate prompt answered, until every message was fetched.
check_in_session() {
  local prompt="$1" prompted=no w title deadline=$((SECONDS + 240))
  answered_windows=""
  xdotool windowfocus --sync "$main_window" key F4
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended during its first check"; cat "$work/out.txt"; exit 1; }
    if [ "$prompt" = yes ] && [ "$(full_fetches)" -ge 1 ]; then return 0; fi
    w=$(e2e_next_dialog)
    if [ -n "$w" ]; then
      sleep 0.2
      title=$(xdotool getwindowname "$w" 2>/dev/null || true)
      # shellcheck disable=SC2254
      case "$title" in
        $prompt_title)
          [ $prompted = no ] || { echo "the password prompt came again"; cat "$work/out.txt"; exit 1; }
          prompted=yes
          if [ "$prompt" = cancel ]; then
            xdotool windowfocus --sync "$w" key Escape
            # The cancelled check ends; the next one starts afresh.
            sleep 2
            return 0
          fi
          fill_password_prompt "$w" ;;
        *) e2e_answer_check_window "$w" "$title" ||
             { echo "an unexpected window during the first check: $title"; e2e_screenshot unexpected_window; exit 1; } ;;
      esac
      [ -z "$title" ] || answered_windows="$answered_windows $w"
    fi
    sleep 0.05
  done
  e2e_screenshot first_check_timeout
  echo "the first check in the session did not fetch the $messages messages"; cat "$work/out.txt"
  tail -20 "$peer/log/dovecot.log"; e2e_log_text "$work/MAIL/ex_log.txt" | tail -20
  exit 1
}
if [ "$protocol" = pop3 ]; then
  check_in_session cancel
  [ "$(grep -c "pop3(tester).*retr=" "$peer/log/dovecot.log" 2>/dev/null || true)" = 0 ] ||
    { echo "the cancelled check fetched messages"; exit 1; }
  check_in_session yes
  e2e_screenshot first_check_in_session "$main_window"
fi
e2e_stop_program

# The stored account: the host without the port, the port as the protocol's
# port, STARTTLS required (the port is no TLS port), the protocol, no
# clear-text logon, no password.
settings=$(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox --settings "$account") || { echo "the account cannot be read"; exit 1; }
# (The POP3 account's first check gave it the prompt's user name and password.)
case "$protocol" in
  pop3) credentials="ReceiveUser=tester ReceivePassword=set" ;;
  imap) credentials="ReceiveUser=$account ReceivePassword=empty" ;;
esac
# shellcheck disable=SC2086
for want in ReceiveHost=localhost "$stored_port=$port" ConnRece=1 ReceiveStartTlsRequired=1 "ProtocolType=$protocol_type" \
    $credentials Smtp=localhost Port_Smtp=2525 ConnSend=1 SendStartTlsRequired=1 AllowCleartextLogon=0; do
  grep -qxF "$want" <<< "$settings" || { echo "the stored account lacks $want"; echo "$settings"; exit 1; }
done

# ---- an IMAP account's first check from the command line
[ "$protocol" = imap ] && e2e_fill_maildir "$peer/mail/tester/Maildir" "$messages" 3 "$work/sent"


# Runs "pellam /CHECKALL" to its end on the display, answering the PIN
# dialog, the certificate prompt of the peer's own certificate and, when
# Prompt is yes or cancel, the password prompt (which must then come) by
# typing or by Escape. $code is the exit code.
run_check() {
  local prompt="$1" prompted=no w title
  answered_windows=""
  : >"$work/out.txt"
  "$work/pellam" /CHECKALL >"$work/out.txt" 2>&1 &
  pid=$!
  # A deadline in seconds, not a count of rounds: under the sanitizers a
  # round (a window search on a loaded machine) takes several times longer.
  local deadline=$((SECONDS + 240))
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || break
    w=$(e2e_next_dialog)
    if [ -n "$w" ]; then
      sleep 0.2
      title=$(xdotool getwindowname "$w" 2>/dev/null || true)
      # shellcheck disable=SC2254
      case "$title" in
        $prompt_title)
          [ "$prompt" != no ] || { echo "a password prompt although the password is stored"; exit 1; }
          [ $prompted = no ] || { echo "the password prompt came again"; cat "$work/out.txt"; exit 1; }
          if [ "$prompt" = cancel ]; then xdotool windowfocus --sync "$w" key Escape; else fill_password_prompt "$w"; fi
          prompted=yes ;;
        # The peer's certificate is its own: go on; any other window is the PIN's.
        *) e2e_answer_check_window "$w" "$title" || { e2e_type_into "$w" 1234 2>/dev/null && xdotool key Return; } ;;
      esac
      [ -z "$title" ] || answered_windows="$answered_windows $w"
    fi
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then echo "pellam /CHECKALL did not end"; cat "$work/out.txt"; exit 1; fi
  set +e
  wait "$pid"
  code=$?
  set -e
  pid=""
  [ "$prompt" = no ] || [ $prompted = yes ] || { echo "no password prompt came"; cat "$work/out.txt"; exit 1; }
}

# The account's Inbox, read back into $work/inbox; its count in $stored.
read_back() {
  rm -rf "$work/inbox"
  mkdir -p "$work/inbox"
  stored=$(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox "$account" "$work/inbox") ||
    { echo "the Inbox cannot be read"; exit 1; }
}

case "$protocol" in
  pop3)
    # The Inbox holds the welcome message of the first run and every message
    # the check in that session fetched.
    after=$((1 + messages))
    read_back
    [ "$stored" = "$after" ] || { echo "$stored messages stored by the first session's check, not $after"; exit 1; }
    welcome=$(grep -l "Welcome to Pellam" "$work/inbox"/*.eml | head -1)
    [ -n "$welcome" ] || { echo "the welcome message is not in the Inbox"; exit 1; }
    cp "$welcome" "$work/sent/welcome.eml" ;;
  imap)
    # The first run left the welcome message in the Inbox, which the wizard
    # made as the account's IMAP Inbox: the server's messages join it there
    # and the welcome message stays.
    read_back
    [ "$stored" = 1 ] || { echo "the Inbox holds $stored messages before the check, not the welcome message"; exit 1; }
    grep -l "Welcome to Pellam" "$work/inbox"/*.eml >/dev/null || { echo "the welcome message is not in the Inbox"; exit 1; }
    cp "$work/inbox"/*.eml "$work/sent/welcome.eml"
    before=1
    after=$((1 + messages))
    # Cancelled, the check fails and says so for the account; nothing is stored.
    run_check cancel
    [ "$code" -eq 1 ] || { echo "the cancelled check ended with $code"; cat "$work/out.txt"; exit 1; }
    grep -Eq "^$account: check failed: .*(password|Login data was not provided)" "$work/out.txt" ||
      { echo "no line for the cancelled check"; cat "$work/out.txt"; exit 1; }
    read_back
    [ "$stored" = "$before" ] || { echo "the cancelled check stored messages: $stored"; exit 1; }
    run_check yes
    [ "$code" -eq 0 ] || { echo "/CHECKALL ended with $code"; cat "$work/out.txt"; exit 1; }
    read_back
    [ "$stored" = "$after" ] || { echo "$stored messages stored, not $after"; cat "$work/out.txt"; exit 1; } ;;
esac
[ "$(e2e_sums_of "$work/inbox")" = "$(e2e_sums_of "$work/sent")" ] || { echo "the stored messages differ from the sent ones"; exit 1; }
# The prompt's answers went to the account, the password only into the
# encrypted store: no file of the working folder holds it in clear.
settings=$(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox --settings "$account")
grep -qxF ReceiveUser=tester <<< "$settings" || { echo "the user name was not stored"; echo "$settings"; exit 1; }
grep -qxF ReceivePassword=set <<< "$settings" || { echo "the password was not stored"; echo "$settings"; exit 1; }
in_clear=$(python3 - "$work/MAIL" "$work/out.txt" <<'EOF'
import os, sys
needles = [b"secret", "secret".encode("utf-16-le")]
paths = [sys.argv[2]] + [os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs]
for p in paths:
    with open(p, "rb") as f:
        data = f.read()
    if any(n in data for n in needles):
        print(p)
EOF
)
[ -z "$in_clear" ] || { echo "the password is in clear in: $in_clear"; exit 1; }

# ---- a second check: no prompt, nothing new, nothing twice
run_check no
[ "$code" -eq 0 ] || { echo "the second /CHECKALL ended with $code"; cat "$work/out.txt"; exit 1; }
read_back
[ "$stored" = "$after" ] || { echo "$stored messages after the second check, not $after"; exit 1; }
echo "ok"
