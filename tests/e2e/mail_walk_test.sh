#!/usr/bin/env bash
# A new user's walk along the mail path in one session, from a fresh home on a
# display of the test's own, against a private Dovecot (IMAP with STARTTLS)
# on 127.0.0.1, with the messages of testdata/walk/ waiting on the server:
# - the key token's dialogs answered with the PIN, the first start's account
#   wizard typed (a "ServerInfo.INI" maps the address's domain to the peer),
#   and the first check (F4) in the same session: the password
#   prompt typed, the server's own certificate accepted;
# - the list shows every message with the date of its own Date header, and
#   the viewer a message's body;
# - Group By Thread nests the four messages of one thread three deep, each
#   under the one it answers;
# - typing a word into the list and Enter narrows it to the matches;
# - the attachment of a message is saved byte for byte, and opened through
#   the desktop's opener: the test home names a small recorder as the
#   opener of PDF files, which keeps what it was given;
# - a reply checks its spelling in the locale's language (F7 finds the
#   misspelt word) and Spelling Options offers its choices;
# - a message that arrives while the Inbox is shown joins the list.
# A picture of each main window and dialog stays in the script's output
# folder. The time zone and the locale are the test's own; the messages are
# dated years back, so that the list never shows one of them as today's.
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
fixtures="$here/../../testdata/walk"
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3 xdg-open xdg-mime file
e2e_make_work
# As root the peer runs as Dovecot's own users, which must reach its folder.
chmod 0755 "$work"
peer="$work/dovecot"
stop_peer() { bash "$peers/dovecot.sh" stop "$peer" >/dev/null 2>&1 || true; }
trap 'stop_peer; e2e_cleanup' EXIT
ports=$(bash "$peers/dovecot.sh" start "$peer" tls) || { echo "the Dovecot peer did not start"; exit 1; }
port=$(sed -n 's/^PORT=//p' <<<"$ports")
dovecot_log="$peer/log/dovecot.log"
log="$work/MAIL/ex_log.txt"
# A failing step tells what it waited for and leaves a picture of the screen.
fail() {
  echo "$1"
  if [ -f "$work/Xvfb_screen0" ]; then e2e_screenshot failure >/dev/null 2>&1 || true; fi
  e2e_show_logs
  exit 1
}
for f in "$fixtures"/[1-6]-*.eml; do
  bash "$peers/dovecot.sh" doveadm "$peer" save -u tester <"$f" || fail "doveadm could not save $f"
done

e2e_untouched_folders
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
e2e_server_preset "$work/MAIL" localhost imap "$port" email
unset PELLAM_TEST_FIRST_ACCOUNT PELLAM_TEST_LOGIN PELLAM_TOKEN_PIN SOFTHSM2_CONF
# The program's locale names the language a new editor checks in; the
# tools' stays what it was (the locale need not be installed).
export PELLAM_TEST=1 TZ=UTC QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The desktop's opener of PDF files in the test home: a recorder that keeps
# a copy of the file it was given and its path.
opened="$work/opened"
mkdir -p "$opened" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$work/open_recorder" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$opened/paths.txt"
cp "\$1" "$opened/file"
EOF
chmod +x "$work/open_recorder"
cat >"$XDG_DATA_HOME/applications/walk-recorder.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Walk Recorder
Exec=$work/open_recorder %f
MimeType=application/pdf;
EOF
printf '[Default Applications]\napplication/pdf=walk-recorder.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

e2e_start_xvfb
account="tester@localhost"
atspi() { /usr/bin/python3 "$here/walk_atspi.py" "$@"; }

# ---- the first start: the token's PIN dialogs, then the account wizard
# The program's temporary files (the attachments it opens among them) go to
# a folder of the test's own: in the shared one a file left by another run or
# another test gives the opened attachment a numbered name, or takes its place.
mkdir -m 0700 "$work/tmp"
TMPDIR="$work/tmp" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 "$work/pellam" >"$work/out.txt" 2>&1 &
pid=$!
answered_windows=""
filled=no
main_window=""
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  if [ $filled = yes ]; then
    main_window=$(e2e_main_window_id)
    [ -z "$main_window" ] || break
  else
    w=$(e2e_next_dialog)
    if [ -n "$w" ]; then
      sleep 0.2
      title=$(xdotool getwindowname "$w" 2>/dev/null || true)
      case "$title" in
        "Create New Account"*)
          e2e_fill_new_account_wizard "$w" "$account" "" "Tess Tester" first_account_wizard
          filled=yes ;;
        "") ;;
        *) if e2e_type_into "$w" 1234 2>/dev/null; then xdotool key Return; fi ;;
      esac
      [ -z "$title" ] || answered_windows="$answered_windows $w"
    fi
  fi
  sleep 0.05
done
[ -n "$main_window" ] || fail "no main window after the first start's wizard"

# ---- the first check in the same session: F4, the password, the certificate
rows() { atspi rows 2>/dev/null | grep -F "$(printf '\tMessage from\t')" || true; }
listed() { [ "$(rows | grep -c .)" -ge "$1" ]; }
answered_windows=""
prompted=no
xdotool windowfocus --sync "$main_window" key F4
deadline=$((SECONDS + 120))
until listed 6; do
  [ "$SECONDS" -lt "$deadline" ] || { e2e_screenshot first_check_timeout; fail "the first check did not list the 6 messages"; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended during its first check"
  w=$(e2e_next_dialog)
  if [ -n "$w" ]; then
    sleep 0.2
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$title" in
      "Log in - "*)
        [ $prompted = no ] || fail "the password prompt came again"
        prompted=yes
        e2e_fill_password_prompt "$w" tester secret ;;
      *) e2e_answer_check_window "$w" "$title" ||
           { e2e_screenshot unexpected_window; fail "an unexpected window during the first check: $title"; } ;;
    esac
    [ -z "$title" ] || answered_windows="$answered_windows $w"
  fi
  sleep 0.2
done
[ $prompted = yes ] || fail "the first check asked no password"
e2e_screenshot inbox_after_first_check "$main_window"

# ---- the list: each message with the date of its own Date header
# (FROM|SUBJECT|CREATED, as the list shows them in the test's time zone).
row_of() { rows | grep -F "$(printf '\tMessage from\t%s\t' "$1")" | grep -F "$(printf '\tsubject\t%s\t' "$2")" || true; }
check_dates() {
  local from subject created
  while IFS='|' read -r from subject created; do
    row_of "$from" "$subject" | grep -qF "$(printf '\tcreated\t%s\t' "$created")" ||
      { rows; fail "no row of $from, \"$subject\", created $created"; }
  done
}
check_dates <<'EOF2'
Ann Archer|Plans for the offsite|7 Dec 2019, 09:00
Bob Baker|Re: Plans for the offsite|7 Dec 2019, 10:00
Ann Archer|Re: Plans for the offsite|7 Dec 2019, 11:00
Cleo Carter|Re: Plans for the offsite|7 Dec 2019, 12:00
Dan Dawson|Lunch on Friday|1 Dec 2019, 13:15
Eve Evans|Q4 report|8 Dec 2019, 08:30
EOF2
! rows | grep -q 1899 || { rows; fail "a row is dated 1899"; }

# ---- a message that arrives while the Inbox is shown joins the list
bash "$peers/dovecot.sh" doveadm "$peer" save -u tester <"$fixtures/7-minutes.eml"
arrived() { [ -n "$(row_of "Bob Baker" "Minutes of the planning call")" ]; }
e2e_wait_until "the message that arrived is not listed" arrived
check_dates <<<"Bob Baker|Minutes of the planning call|9 Dec 2019, 16:45"
e2e_screenshot inbox_after_new_mail "$main_window"

# Clicks (button 1, or 3 for the popup) the middle of the accessible of
# window WINDOW whose name starts with NAME.
click_on() { # WINDOW NAME [BUTTON]
  local at tip
  # The tip of the day, which a start shows once a day, is closed first.
  for tip in $(xdotool search --onlyvisible --name "^The Tip Of The Day" 2>/dev/null || true); do
    xdotool windowfocus --sync "$tip" key Escape 2>/dev/null || true
  done
  at=$(atspi point "$1" "$2") || fail "no \"$2\" in the window \"$1\""
  # shellcheck disable=SC2086
  xdotool mousemove $at click "${3:-1}"
}
# Waits until the program shows COUNT popup menus (override-redirect
# windows: a menu and its open submenus), then presses KEYS.
popup_keys() { # COUNT KEYS...
  popups_shown() {
    local id n=0
    for id in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes'; then n=$((n + 1)); fi
    done
    [ "$n" -ge "$1" ]
  }
  e2e_wait_until "no popup menu shown" popups_shown "$1"
  shift
  xdotool key "$@"
}
# Waits for a window of the program whose title starts with TITLE; sets $w.
wait_window() {
  found_window() { w=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true); [ -n "$w" ]; }
  e2e_wait_until "no window \"$1\"" found_window "$1"
}

# ---- the attachment: saved byte for byte, and opened by the desktop's opener
# (the message's body shown first)
click_on Pellam "$(row_of "Eve Evans" "Q4 report" | cut -f2- | head -1)"
body_shown() { grep -qF "The report of the fourth quarter is attached." <<<"$(atspi texts Pellam)"; }
e2e_wait_until "the viewer does not show the message's body" body_shown
click_on Pellam "report-q4.pdf" 3
# The pane's popup: Open..., Save...
popup_keys 1 Down Down Return
wait_window "Save attachment as"
e2e_screenshot attachment_save_dialog "$w"
mkdir -p "$work/saved"
xdotool windowfocus --sync "$w" key ctrl+a
e2e_type_into "$w" "$work/saved/report-q4.pdf"
xdotool key Return
saved() { [ -s "$work/saved/report-q4.pdf" ]; }
e2e_wait_until "the attachment was not saved" saved
cmp "$work/saved/report-q4.pdf" "$fixtures/report-q4.pdf" || fail "the saved attachment differs"
click_on Pellam "report-q4.pdf" 3
popup_keys 1 Down Return
# A PDF may carry a virus: the program asks whether to save it instead; No opens it.
wait_window "Warning"
e2e_screenshot attachment_open_warning "$w"
xdotool windowfocus --sync "$w" key alt+n
opened_one() { [ -s "$opened/file" ]; }
e2e_wait_until "the desktop's opener was not given the attachment" opened_one
cmp "$opened/file" "$fixtures/report-q4.pdf" || fail "the opened attachment differs"
grep -q '/report-q4\.pdf$' "$opened/paths.txt" || fail "the opener got $(cat "$opened/paths.txt")"

# ---- threads: Group By > Thread of the list header's popup, then each
# message of the thread opened: every one but the last has a reply below it
click_on Pellam "Subject" 3
popup_keys 1 g
popup_keys 2 t
thread_row() { row_of "$1" "$2" | cut -f1; }
grouped() { thread_row "Ann Archer" "Plans for the offsite" | grep -q expandable; }
e2e_wait_until "Group By Thread made no thread of the offsite" grouped
for reply in "Ann Archer|Plans for the offsite" "Bob Baker|Re: Plans for the offsite" "Ann Archer|Re: Plans for the offsite"; do
  click_on Pellam "$(row_of "${reply%%|*}" "${reply#*|}" | cut -f2- | head -1)"
  xdotool key Right
done
sleep 0.5
check_thread() {
  local states
  while IFS='|' read -r from subject expect; do
    states=$(row_of "$from" "$subject" | head -1 | cut -f1)
    case "$expect" in
      parent) grep -q 'expandable,expanded' <<<"$states" || { rows; fail "$from, \"$subject\" has no reply below it ($states)"; } ;;
      leaf) ! grep -q expandable <<<"$states" || { rows; fail "$from, \"$subject\" has rows below it ($states)"; } ;;
    esac
  done
}
check_thread <<'EOF2'
Ann Archer|Plans for the offsite|parent
Bob Baker|Re: Plans for the offsite|parent
Ann Archer|Re: Plans for the offsite|parent
Cleo Carter|Re: Plans for the offsite|leaf
Dan Dawson|Lunch on Friday|leaf
EOF2
e2e_screenshot threads "$main_window"

# ---- a reply with spelling on: the locale's language finds the misspelt word
click_on Pellam "$(row_of "Dan Dawson" "Lunch on Friday" | cut -f2- | head -1)"
xdotool key ctrl+r
wait_window "Edit Mail Message"
editor="$w"
e2e_type_into "$editor" "We will recieve the rooms. "
xdotool key F7
wait_window "Spell checking"
speller="$w"
grep -qx recieve <<<"$(atspi texts "Spell checking")" || { atspi texts "Spell checking"; fail "the spell check did not stop at \"recieve\""; }
e2e_screenshot spelling "$speller"
xdotool windowfocus --sync "$speller" key alt+o
wait_window "Spell Checking Options"
grep -q "$(printf '^off\tenabled\tIgnore capitalised words')" <<<"$(atspi checks "Spell Checking Options")" ||
  { atspi checks "Spell Checking Options"; fail "Spelling Options offers nothing to choose"; }
e2e_screenshot spelling_options "$w"
xdotool windowfocus --sync "$w" key Escape
xdotool windowfocus --sync "$speller" key Escape
e2e_screenshot reply_editor "$editor"
# Close (Esc) leaves the reply unsent; asked whether to keep it, No.
xdotool windowfocus --sync "$editor" key Escape
deadline=$((SECONDS + 30))
while xdotool search --onlyvisible --name "^Edit Mail Message" >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the reply's editor did not close"
  for q in $(e2e_program_windows); do
    [ "$q" = "$main_window" ] || [ "$q" = "$editor" ] || xdotool windowfocus --sync "$q" key alt+n 2>/dev/null || true
  done
  sleep 0.2
done

# ---- quick search: a word typed into the list and Enter narrow it to the matches
click_on Pellam "$(row_of "Eve Evans" "Q4 report" | cut -f2- | head -1)"
xdotool type --delay 30 offsite
xdotool key Return
narrowed() { [ -z "$(row_of "Eve Evans" "Q4 report")" ] && [ -n "$(row_of "Ann Archer" "Plans for the offsite")" ]; }
e2e_wait_until "the quick search did not narrow the list" narrowed
! rows | grep -vq "offsite" || { rows; fail "the narrowed list holds a message without \"offsite\""; }
e2e_screenshot quick_search "$main_window"

e2e_stop_program
echo "ok"
