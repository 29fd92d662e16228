#!/usr/bin/env bash
# Verify on PGP/MIME messages in the running program on a virtual display.
# The reader's GnuPG home (a folder of the test's own) holds the public keys
# of testdata/openpgp with Rita's key revoked and the signers' trust (their
# script says who is who). The helper writes two POP3 accounts, each with one
# PGP/MIME signed message in its Inbox: Rita's, signed by her revoked key, and
# Dora's, signed by her good key. Each Inbox is shown in turn as the last
# folder of a start; once the viewer shows the message, Verify of the Message
# menu opens the window of GnuPG's report, whose title gives the verdict: not
# verified for the revoked key, verified for the good one. Pictures of both
# windows are kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../../testdata/openpgp"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_need_tools gpg gpgconf xdotool Xvfb

e2e_local_work
export GNUPGHOME="$work/gnupg"
# The home's agent, if a step started one, ends with the test.
cleanup_gnupg() {
  gpgconf --kill gpg-agent 2>/dev/null || true
  cleanup_local_work
}
trap cleanup_gnupg EXIT
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --import "$fixtures/keys.asc" "$fixtures/rita.rev" 2>"$work/gpg.txt" ||
  fail "the reader's keys were not imported: $(cat "$work/gpg.txt")"
gpg --batch --quiet --import-ownertrust "$fixtures/ownertrust.txt" 2>>"$work/gpg.txt" ||
  fail "the signers' trust was not imported: $(cat "$work/gpg.txt")"
# The trust database is brought up to date here, so that no check in the
# program waits while GnuPG rebuilds it.
gpg --batch --check-trustdb 2>>"$work/gpg.txt" || fail "the trust database was not checked: $(cat "$work/gpg.txt")"

# A PGP/MIME message of the fixtures' signed part and SIGNER's detached
# signature of it, from FROM.
message() { # FROM SIGNER SUBJECT
  printf 'From: %s\r\nTo: Rhea <rhea@example.org>\r\nSubject: %s\r\n' "$1" "$3"
  printf 'Date: Mon, 1 Mar 2021 12:00:00 +0000\r\nMessage-ID: <%s@example.org>\r\nMIME-Version: 1.0\r\n' "$2"
  printf 'Content-Type: multipart/signed; protocol="application/pgp-signature"; micalg="pgp-sha256";\r\n'
  printf '  boundary="SIG"\r\n\r\n--SIG\r\n'
  cat "$fixtures/part.txt"
  printf '\r\n--SIG\r\nContent-Type: application/pgp-signature\r\n\r\n'
  cat "$fixtures/$2.sig"
  printf '\r\n--SIG--\r\n'
}
message 'Rita <rita@example.org>' rita "Signed by a revoked key" >"$work/revoked.eml"
message 'Dora <dora@example.org>' dora "Signed by a good key" >"$work/good.eml"

e2e_first_run
(cd "$work" && ./prepare_accounts --html-inboxes Revoked revoked.eml Good good.eml) ||
  fail "preparing the accounts failed"
[ -f "$work/global.ini" ] || fail "no global.ini after the first run"
grep -q '^Last folder' "$work/global.ini" || printf 'Last folder=\n' >>"$work/global.ini"
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The first window of the program whose title starts with "OpenPGP" (GnuPG's
# report); its id goes to $report.
report_shown() {
  report=$(xdotool search --onlyvisible --name '^OpenPGP' 2>/dev/null | head -1 || true)
  [ -n "$report" ]
}

# Starts the program on the Inbox of account $1, waits until the viewer shows
# the signed text, runs Verify of the Message menu and puts the title of the
# report's window into $title (its picture: SHOT).
verify_inbox() { # ACCOUNT SHOT
  sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\'"$1"'\\Inbox/' "$work/global.ini"
  grep -q '^Last folder=\\\\'"$1"'\\Inbox' "$work/global.ini" || fail "the last folder could not be set"
  cd "$work"
  e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
  e2e_close_tip
  body_shown() { /usr/bin/python3 "$here/walk_atspi.py" texts Pellam 2>/dev/null | grep -qF "The meeting is at nine."; }
  E2E_WAIT_TRIES=600 e2e_wait_until "the viewer does not show the message of $1" body_shown
  e2e_open_menu "$main_window" alt+m || fail "the Message menu did not open"
  # Verify is the eleventh item; the arrows reach it from the first, which
  # the menu opens on.
  xdotool key Down Down Down Down Down Down Down Down Down Down Return
  # GnuPG checks the signature before the window comes up.
  E2E_WAIT_TRIES=600 e2e_wait_until "Verify showed no report for $1" report_shown
  # The window's title without the program's name that the toolkit adds.
  title=$(xdotool getwindowname "$report")
  title="${title% — Pellam}"
  e2e_screenshot "$2" "$report"
  xdotool windowfocus --sync "$report" key Return 2>/dev/null || xdotool key Return
  report_closed() { ! report_shown; }
  e2e_wait_until "the report of $1 did not close" report_closed
  e2e_stop_program
}

verify_inbox Revoked revoked_key_report
echo "revoked key: $title"
[[ "$title" != *"verified OK"* ]] || fail "a signature by a revoked key is verified: $title"
[[ "$title" == *revoked* ]] || fail "the report of a revoked key's signature does not say so: $title"
verify_inbox Good good_key_report
echo "good key: $title"
[ "$title" = "OpenPGP Signature verified OK" ] || fail "a good signature is not verified: $title"
echo "ok"
