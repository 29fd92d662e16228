#!/usr/bin/env bash
# A new user's first account, on a display of the test's own: a fresh working
# folder, the key token's dialogs answered with the PIN, then the real
# first-account dialog typed with xdotool, its incoming server the
# "localhost:PORT" of a Dovecot POP3 peer. The stored account has that host
# and port, STARTTLS by the port's rule, POP3 as chosen, and no clear-text
# logon. Pictures of the dialogs stay in the script's output folder.
set -euo pipefail
program="$1"
read_inbox="${4:-}"
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no Inbox reading helper given"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"
if ! command -v dovecot >/dev/null && [ ! -x /usr/sbin/dovecot ]; then
  [ "${CI:-}" = "true" ] && { echo "dovecot is not installed (scripts/install-deps.sh)"; exit 1; }
  echo "skipped: dovecot is not installed"; exit 77
fi
export PATH="$PATH:/usr/sbin"
e2e_make_work
peer="$work/dovecot"
mkdir -p "$peer"
stop_peer() { "$here/../peers/dovecot.sh" stop "$peer" >/dev/null 2>&1 || true; }
trap 'stop_peer; e2e_cleanup' EXIT
ports=$("$here/../peers/dovecot.sh" start "$peer" pop3) || { echo "the Dovecot peer did not start"; exit 1; }
pop3_port=$(printf '%s\n' "$ports" | sed -n 's/^POP3_PORT=//p')
[ -n "$pop3_port" ] || { echo "no POP3 port: $ports"; exit 1; }

e2e_untouched_folders
e2e_place "$program" "$work/pellam"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
# This test is about the first-account dialog: it is shown, not answered.
unset PELLAM_TEST_FIRST_ACCOUNT PELLAM_TEST_LOGIN PELLAM_TOKEN_PIN SOFTHSM2_CONF
export PELLAM_TEST=1
e2e_start_xvfb
account="tester@localhost"

# The program's visible windows other than the start-up splash, newest last.
program_windows() {
  xdotool search --onlyvisible --class pellam 2>/dev/null | while read -r id; do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep '"splash"' >/dev/null || echo "$id"
  done || true
}
is_main_window() { xwininfo -id "$1" 2>/dev/null | grep 'Width: 1000' >/dev/null && xwininfo -id "$1" | grep 'Height: 700' >/dev/null; }

# Types Text into the focused field of window W.
type_into() { xdotool windowfocus --sync "$1" type --delay 10 "$2"; }

# The first-account dialog: name, address, incoming server, the protocol
# (POP3, the first entry), the SMTP server; a picture; then OK.
fill_first_account() {
  local w="$1"
  type_into "$w" "Tess Tester"
  xdotool key Tab
  type_into "$w" "$account"
  xdotool key Tab
  # A bad port first: the dialog says so and keeps OK disabled.
  type_into "$w" "localhost:99999"
  e2e_screenshot first_account_bad_port "$w"
  xdotool key ctrl+a
  type_into "$w" "localhost:$pop3_port"
  xdotool key Tab Tab
  type_into "$w" "localhost:2525"
  e2e_screenshot first_account_dialog "$w"
  xdotool key Return
}

# First start: the token's dialogs get the PIN, the first-account dialog its
# answers, then the main window must come.
"$work/pellam" >"$work/out.txt" 2>&1 &
pid=$!
filled=no
last=""
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$work/out.txt"; exit 1; }
  w=$(program_windows | tail -1)
  if [ -n "$w" ] && [ "$w" != "$last" ]; then
    if is_main_window "$w"; then
      [ $filled = yes ] && break
      echo "the main window came without the first-account dialog"; exit 1
    fi
    sleep 0.2
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$title" in
      "Create your first account"*) fill_first_account "$w"; filled=yes; last="$w" ;;
      "") ;;
      *) if type_into "$w" 1234 2>/dev/null; then xdotool key Return; last="$w"; fi ;;
    esac
  fi
  sleep 0.05
done
[ $filled = yes ] || { echo "the first-account dialog did not come"; cat "$work/out.txt"; exit 1; }
is_main_window "$(program_windows | tail -1)" || { echo "no main window after the first-account dialog"; cat "$work/out.txt"; exit 1; }
e2e_stop_program

# The stored account: the host without the port, the port as the POP3 port,
# STARTTLS (the port is no TLS port), POP3, no clear-text logon, no password.
settings=$(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox --settings "$account") || { echo "the account cannot be read"; exit 1; }
for want in ReceiveHost=localhost "Port_Pop=$pop3_port" ConnRece=1 ProtocolType=0 ReceiveUser="$account" \
    ReceivePassword=empty Smtp=localhost Port_Smtp=2525 ConnSend=1 AllowCleartextLogon=0; do
  printf '%s\n' "$settings" | grep -qxF "$want" || { echo "the stored account lacks $want"; echo "$settings"; exit 1; }
done
echo "ok"
