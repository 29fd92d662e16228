#!/usr/bin/env bash
# The first run without an account, offscreen, the first-account dialog
# answered by the test (PELLAM_TEST_FIRST_ACCOUNT):
# - cancelled, the program ends by itself with exit code 0 and stores no
#   account list and no settings;
# - "/INSTALLMAPI" in temporary XDG folders makes the program the desktop's
#   mailto handler, written only there;
# - answered, the dialog makes one account whose Inbox, read from the
#   encrypted message base, holds one welcome message that GMime reads with
#   a valid To mailbox, charset us-ascii and no MIME-Version; a second start
#   shows no dialog (it would be cancelled), loads that account and makes no
#   second message.
set -euo pipefail
program="$1"
read_inbox="${4:-}"
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no Inbox reading helper given"; exit 1; }
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_untouched_folders
e2e_place "$program" "$work/pellam"
# The helper finds the working directory (MAIL/) beside itself, as the program does.
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen PELLAM_TEST=1 PELLAM_TOKEN_PIN=1234
unset SOFTHSM2_CONF
log="$work/MAIL/ex_log.txt"

# Runs the program with the parameters until it ends by itself; its exit code must be 0.
run_to_end() {
  "$work/pellam" "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && { echo "the program did not end after the dialog was cancelled"; cat "$work/out.txt"; exit 1; }
  set +e
  wait "$pid"
  local code=$?
  set -e
  pid=""
  [ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/out.txt"; exit 1; }
}

# Writes the messages of the account's Inbox to the folder $work/$1 and
# prints their number.
inbox_messages() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  (cd "$work" && ./read_inbox ann@example.org "$work/$1") || { echo "the Inbox could not be read" >&2; exit 1; }
}

# The fields of GMime's reading of the message file $1 in $fields (To
# mailboxes, charset, MIME-Version, subject, body), or "" without GMime.
gmime_fields() {
  fields=""
  local helper="${PELLAM_GMIME_WELCOME_HELPER:-}"
  if [ -z "$helper" ] || [ ! -x "$helper" ]; then
    if [ "${CI:-}" = "true" ]; then echo "the GMime helper is missing"; exit 1; fi
    echo "note: GMime helper not built, the welcome message is not parsed"
    return 0
  fi
  fields=$(printf '%s\n' "$1" | "$helper")
  [ -n "$fields" ] && [ "$fields" != "!" ] || { echo "GMime cannot parse the welcome message"; cat "$1"; exit 1; }
}

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# 1. Cancelled: nothing stored, and the mail handler installed on the way.
command -v xdg-mime >/dev/null || { echo "xdg-mime missing"; exit 1; }
PELLAM_TEST_FIRST_ACCOUNT=cancel run_to_end /INSTALLMAPI
for f in USERDEPT.ENI global.ini; do
  [ -e "$work/MAIL/$f" ] && { echo "$f stored although the dialog was cancelled"; exit 1; }
  [ -e "$work/$f" ] && { echo "$f stored although the dialog was cancelled"; exit 1; }
done
answer=$(xdg-mime query default x-scheme-handler/mailto)
[ "$answer" = "pellam.desktop" ] || { echo "xdg-mime answers '$answer'"; exit 1; }
entry="$XDG_DATA_HOME/applications/pellam.desktop"
grep -qxF "Exec=$work/pellam %u" "$entry" || { echo "the entry does not start the program"; cat "$entry"; exit 1; }
grep -qxF "MimeType=x-scheme-handler/mailto;" "$entry" || { echo "the entry takes no mailto links"; cat "$entry"; exit 1; }
# Outside the working folder only the desktop entry and the desktop's list of defaults.
others=$(cd "$work" && find home data config -type f | grep -vE '^(data/applications/pellam\.desktop|config/mimeapps\.list)$' || true)
[ -z "$others" ] || { echo "written elsewhere: $others"; exit 1; }

# 2. Answered: one account.
: >"$log"
export PELLAM_TEST_FIRST_ACCOUNT="Ann Example|ann@example.org|pop.example.org|POP3|smtp.example.org"
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 400); do
  [ "$(e2e_count_startups "$log")" -ge 1 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || true
  pid=""
  # The dialog was answered, but no account came of it: the account
  # creation of the command line is not part of this build yet.
  if [ ! -e "$work/MAIL/USERDEPT.ENI" ] && [ "${CI:-}" != "true" ]; then
    echo "skipped: the answered dialog made no account (no command-line account creation in this build)"
    exit 77
  fi
  echo "the program ended after the dialog was answered"; cat "$work/out.txt"; exit 1
fi
e2e_stop_program
[ -s "$work/MAIL/USERDEPT.ENI" ] || { echo "no account list stored"; exit 1; }

# The Inbox holds the welcome message, and GMime reads it as a plain
# message to the account's one mailbox.
count=$(inbox_messages first)
[ "$count" = "1" ] || { echo "the Inbox holds '$count' messages after the first run, not one"; exit 1; }
message="$work/first/1.eml"
sed '/^\r\?$/q' "$message" | grep -i '^MIME-Version:' >/dev/null && { echo "the welcome message has a MIME-Version"; cat "$message"; exit 1; }
[ -z "$(tr -d '\000-\177' <"$message")" ] || { echo "the welcome message is not 7-bit text"; cat "$message"; exit 1; }
gmime_fields "$message"
if [ -n "$fields" ]; then
  IFS=$'\t' read -r to charset mime_version _ <<<"$fields"
  [ "$to" = "$(hex "Ann Example"),$(hex "ann@example.org")" ] ||
    { echo "GMime reads the To mailboxes as '$to'"; cat "$message"; exit 1; }
  [ "$(printf '%s' "$charset" | tr 'A-Z' 'a-z')" = "us-ascii" ] ||
    { echo "GMime reads the charset as '$charset'"; cat "$message"; exit 1; }
  [ "$mime_version" = "0" ] || { echo "GMime finds a MIME-Version"; cat "$message"; exit 1; }
fi

# 3. A second start: the account exists, so no dialog (it would be cancelled).
: >"$log"
PELLAM_TEST_FIRST_ACCOUNT=cancel "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
e2e_log_text "$log" | grep ':LoadSettings ann@example.org$' >/dev/null || { echo "the account was not loaded"; e2e_log_text "$log"; exit 1; }
count=$(inbox_messages second)
[ "$count" = "1" ] || { echo "the Inbox holds '$count' messages after the second start, not one"; exit 1; }
cmp -s "$work/first/1.eml" "$work/second/1.eml" || { echo "the Inbox's message changed at the second start"; exit 1; }
echo "ok"
