#!/usr/bin/env bash
# HTML mail as a reader sees it in the running program on a virtual display.
# The first run sets up the key token through the program's dialogs; then
# the helper writes two POP3 accounts, each with one HTML message in its
# Inbox: a message without colours of its own (the usual mail of another
# desktop client) and a newsletter whose pictures are remote, so blocked.
# Each is shown in turn as the last folder of a start, and the screen under
# the message view is read: the message without colours has text that stands
# out from its background, and the newsletter shows the placeholders of its
# pictures with their ALT texts. Pictures of both screens are kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"

e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program

# A message of one HTML part, from a fixture of the renderer's.
message() {
  printf 'From: Sender <sender@example.test>\r\nTo: Tester <tester@example.test>\r\nSubject: %s\r\n' "$1"
  printf 'Date: Mon, 1 Jun 2026 10:00:00 +0000\r\nMessage-ID: <%s@example.test>\r\n' "$2"
  printf 'MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n'
  cat "$here/../../testdata/render/$3"
}
message "See you at noon" plain no_colours.html >"$work/plain.eml"
message "Garden News" news mail_newsletter_tables.html >"$work/news.eml"
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --html-inboxes Plain plain.eml News news.eml) ||
  { echo "preparing the accounts failed"; exit 1; }

# Starts the program on the Inbox of account $1 and checks its message view.
show_inbox() {
  local account="$1" shot="$2"
  shift 2
  sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\'"$account"'\\Inbox/' "$work/global.ini"
  grep -q '^Last folder=\\\\'"$account"'\\Inbox' "$work/global.ini" || { echo "the last folder could not be set"; exit 1; }
  run_until_main_window
  /usr/bin/python3 "$here/html_view_check.py" "$work/Xvfb_screen0" "$@" ||
    { e2e_screenshot "$shot" "$main_window"; echo "the $account message is not shown as a reader sees it"; exit 1; }
  e2e_screenshot "$shot" "$main_window"
  e2e_stop_program
}

[ -f "$work/global.ini" ] || { echo "no global.ini after the first run"; exit 1; }
grep -q '^Last folder' "$work/global.ini" || printf 'Last folder=\n' >>"$work/global.ini"
show_inbox Plain plain_html "Hello, see you at noon." 150
show_inbox News newsletter "Spring is here" 300 3
echo "ok"
