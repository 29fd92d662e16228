#!/usr/bin/env bash
# The whole program's hooks in use: on a virtual display against a private
# Dovecot (POP3 with APOP) and Postfix on 127.0.0.1, with two accounts, Work
# (as "tester") and Home (as "tester2"), the program starts, F4 fetches the
# message waiting for Work, "/CHECKALL" through the command pipe checks both
# accounts, the window shows the message, F9
# opens its source, Ctrl+R writes a reply and Ctrl+Enter sends it through
# Postfix; "/MAIL" sends a message with an attachment; then File > Exit
# ends the program. A hook slot that nobody filled writes one
# line to the exception log at its first call ("unfilled hook called:
# Table.Slot"). Every such slot must be on the allow-list below: slots whose
# owner is a subsystem not built yet (19-26), each entry naming that owner.
# The list only shrinks: an owner that arrives fills its slots, and its
# entries go; an entry whose slot was not called unfilled in the run (its
# owner fills it now, or the journeys no longer reach it) fails the test.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"
source "$here/hook_allow_list.sh"

# Slot (or "Table.*" for every slot of a table) and the owner that will fill
# it, with the owner's subsystem number in parentheses. Every hook the
# journeys call is filled by its owner now.
allowed=()
e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }

# Each entry names an owner among the subsystems still to come.
for entry in ${allowed[@]+"${allowed[@]}"}; do
  owner="${entry#*|}"
  number=$(sed -n 's/.*(\([0-9][0-9]*\))$/\1/p' <<<"$owner")
  [ -n "$number" ] && [ "$number" -ge 19 ] && [ "$number" -le 26 ] ||
    { echo "allow-list entry '$entry' names no owner among the subsystems 19-26"; exit 1; }
done

e2e_mail_peers tester,tester2,ann
maillog="$work/postfix/$(basename "$(value MAILLOG "$work/postfix.txt")")"
delivered="$work/postfix/vmail/ann/new"
if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi

subject="Garden plans"
words="The seeds arrived this morning."
typed="Lovely, I will come round on Saturday."
printf 'From: Ann Sender <ann@example.test>\nTo: tester@example.test\nSubject: %s\nMessage-ID: <garden.1@example.test>\nDate: Mon, 7 Dec 2026 10:00:00 +0000\n\n%s\n' \
  "$subject" "$words" | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester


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

# ---- F4 checks Work and fetches its message; "/CHECKALL" given to the
# running instance through the command pipe checks both accounts
checked() { # USER RETRIEVED
  grep "pop3($1).*Logged out" "$dovecot_log" 2>/dev/null | grep "retr=$2/" >/dev/null
}
xdotool key --window "$main_window" F4
e2e_wait_until "the message was not fetched" checked tester 1
timeout 60 ./pellam /CHECKALL >"$work/pipe.txt" 2>&1 || { cat "$work/pipe.txt"; fail "/CHECKALL through the command pipe failed"; }
e2e_wait_until "the second account was not checked" checked tester2 0

# ---- The window shows it; F9 opens its source
shown() { /usr/bin/python3 "$here/main_window_atspi.py" "1 / 1" "$words" Work >/dev/null 2>&1; }
e2e_wait_until "the window does not show the fetched message" shown
xdotool windowfocus --sync "$main_window" key F9
source_window=""
source_open() {
  source_window=$(xdotool search --onlyvisible --name "^Message Source" 2>/dev/null | head -1 || true)
  [ -n "$source_window" ]
}
e2e_wait_until "F9 opened no source window" source_open
xdotool windowfocus --sync "$source_window" key Escape 2>/dev/null || true

# ---- Ctrl+R writes a reply, Ctrl+Enter sends it, Postfix delivers it
xdotool windowfocus --sync "$main_window" key ctrl+r
editor=""
editor_open() {
  editor=$(xdotool search --onlyvisible --name "Ann Sender" 2>/dev/null | head -1 || true)
  [ -n "$editor" ]
}
e2e_wait_until "no editor window for the reply" editor_open
/usr/bin/python3 "$here/reply_editor_atspi.py" "Ann Sender" "Re: $subject" "$words" >"$work/atspi.txt" ||
  { cat "$work/atspi.txt"; e2e_show_logs; fail "the editor does not quote the original"; }
xdotool windowfocus --sync "$editor" type --delay 5 "$typed"
xdotool windowfocus --sync "$editor" key ctrl+Return
delivered_one() { [ -n "$(ls "$delivered" 2>/dev/null)" ]; }
e2e_wait_until "the reply was not delivered" delivered_one
grep -qF "$typed" "$delivered/$(ls "$delivered" | head -1)" || fail "the delivered reply lacks the typed line"

# ---- "/MAIL" through the command pipe sends a message with an attachment
# whose name needs encoding
printf 'Beds: roses, tulips.\n' >"$work/Pläne.txt"
timeout 60 ./pellam "/MAIL user=Work;to=ann@example.test;subject=The plans;text=The plans are attached.;attach=$work/Pläne.txt;send" \
  >"$work/pipe.txt" 2>&1 || { cat "$work/pipe.txt"; fail "/MAIL through the command pipe failed"; }
delivered_two() { [ "$(ls "$delivered" 2>/dev/null | wc -l)" -ge 2 ]; }
e2e_wait_until "the message with the attachment was not delivered" delivered_two
with_file=$(grep -lF "The plans are attached." "$delivered"/* | head -1)
[ -n "$with_file" ] || fail "the delivered message lacks its text"
grep -qi 'name="=?' "$with_file" || { cat "$with_file"; fail "the attachment's name is not encoded"; }

# ---- File > Exit ends the program as the user does: the window's close
# runs, then the shutdown stages
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key x
e2e_wait_program

# ---- Every unfilled slot that was called is allowed
called=$(e2e_log_text "$log" | sed -n 's/.*unfilled hook called: \([A-Za-z0-9_]*\.[A-Za-z0-9_#]*\).*/\1/p' | sort -u)
echo "unfilled slots called: $(wc -w <<<"$called")"
unexpected=$(e2e_unallowed_hook_calls "$called" ${allowed[@]+"${allowed[@]}"})
if [ -n "$unexpected" ]; then
  echo "unfilled hook slots called that are not allowed (their owner exists, or none is named):"
  for slot in $unexpected; do echo "  $slot"; done
  exit 1
fi
# An allowed entry that no called slot matches is filled now (or no longer
# called): it must leave the list.
stale=$(e2e_stale_hook_entries "$called" ${allowed[@]+"${allowed[@]}"})
if [ -n "$stale" ]; then
  echo "allow-list entries whose slots were not called unfilled (filled now: take them off the list):"
  for entry in $stale; do echo "  $entry"; done
  exit 1
fi
echo "ok"
