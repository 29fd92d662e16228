#!/usr/bin/env bash
# An EWS account checked from the main window, on a virtual display, over the
# fake bridge library of the tests (tests/ews_fake, $PELLAM_EWS_FAKE). First
# global.ini's "EwsBridgeLibrary" names a library that does not exist:
# "Check Mail" (F4) leaves "Unable to load ..." in the account's log. Then it
# names the fake: "Check Mail" connects, loads the folder tree and the
# folders' items, and the account's log shows the load; the mails are stored
# in the account's folders, where the program's own reader finds them, and the
# card file of a contact item lands in the address book "Exchange [EWS]" that
# the connection made. The account's password reaches neither log.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb

e2e_make_work
e2e_mail_work
[ -f "${PELLAM_EWS_FAKE:-}" ] || fail "no fake bridge library (PELLAM_EWS_FAKE)"
password='Ews-e2e-Pa55word'

e2e_first_run
(cd "$work" && ./prepare_accounts --ews Exchange https://ews.test/EWS/Exchange.asmx user@ews.test "$password") ||
  fail "preparing the EWS account failed"

# Points global.ini's "EwsBridgeLibrary" (section General) at LIBRARY.
set_library() { # LIBRARY
  python3 - "$work/global.ini" "$1" <<'PY' || fail "the bridge library could not be set"
import sys
path, library = sys.argv[1], sys.argv[2]
lines = open(path, encoding="latin-1").read().split("\n")
out, done = [], False
for line in lines:
    if line.startswith("EwsBridgeLibrary="):
        continue
    out.append(line)
    if line.strip() == "[General]" and not done:
        out.append("EwsBridgeLibrary=" + library)
        done = True
if not done:
    out += ["[General]", "EwsBridgeLibrary=" + library]
open(path, "w", encoding="latin-1").write("\n".join(out))
PY
}

# The fake's script: two folders, two mails in the Inbox; its calls go to $record.
record="$work/bridge-calls.txt"
printf '%s\t%s\n' password "$password" record "$record" >"$work/bridge-script.txt"
printf 'folder\tRoots\t\tinbox-key\tInbox\t1/2\t1/4\tck1\n' >>"$work/bridge-script.txt"
printf 'folder\tFolders\t\tprojects-key\tProjects\t0\t1\tck2\n' >>"$work/bridge-script.txt"
printf 'stats\tinbox-key\t3\nmail\tinbox-key\tm1\tFirst\nmail\tinbox-key\tm2\tSecond\n' >>"$work/bridge-script.txt"
# Two mails in the Inbox and one in Projects, each with its properties (the
# last of them "flags", as the library sends them).
printf 'stats\tprojects-key\t1\nmail\tprojects-key\tm3\tThird\n' >>"$work/bridge-script.txt"
# A contact item in the Inbox whose card file ("Jane.VCF", typed
# "text/x-vCard") arrives as an attachment record of its own.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEMAIL;TYPE=INTERNET:jane@ews.test\r\nEND:VCARD\r\n' \
  >"$work/jane.vcf"
printf 'mail\tinbox-key\tc1\tJane Doe\t4\nbody\tc1\tsubject\tJane Doe\n' >>"$work/bridge-script.txt"
printf 'body\tc1\tattachments\tatt-1\tcid-1\t0\tJane.VCF\t1\t%d\ttext/x-vCard\tunused\nbody\tc1\tflags\tIsRead\n' \
  "$(wc -c <"$work/jane.vcf")" >>"$work/bridge-script.txt"
printf 'attachment\tatt-1\t%s\n' "$(base64 -w0 "$work/jane.vcf")" >>"$work/bridge-script.txt"
for item in m1:First m2:Second m3:Third; do
  printf 'body\t%s\tsubject\t%s mail\nbody\t%s\tfrom\tSender <sender@ews.test>\n' \
    "${item%%:*}" "${item#*:}" "${item%%:*}" >>"$work/bridge-script.txt"
  printf 'body\t%s\tbody\tThe text of the %s mail.\nbody\t%s\tflags\tIsRead\n' \
    "${item%%:*}" "${item#*:}" "${item%%:*}" >>"$work/bridge-script.txt"
done
export PELLAM_EWS_FAKE_SCRIPT="$work/bridge-script.txt"
refreshes() { if [ -f "$record" ]; then grep -c "^RefreshFoldersContent" "$record" || true; else echo 0; fi; }
# What the program and the bridge did, for a failure.
show_state() {
  e2e_stop_program
  echo "bridge calls:"; cat "$record" 2>/dev/null || true
  echo "account log:"; (cd "$work" && ./read_inbox --log Exchange) || true
}

check_mail() {
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" F4
}

# ---- /CHECKALL (without a display): a check that cannot connect ends with 1 and says why
prepare_ews() { # ENDPOINT PASSWORD
  (cd "$work" && ./prepare_accounts --ews Exchange "$1" user@ews.test "$2") || fail "preparing the EWS account failed"
}
connects() { if [ -f "$record" ]; then grep -c "^ConnectAccount" "$record" || true; else echo 0; fi; }
# Runs /CHECKALL and wants it to end with 1 and a line naming the account and TEXT.
check_all_fails() { # TEXT
  run_program /CHECKALL
  [ "$code" -eq 1 ] || { cat "$work/out.txt"; fail "/CHECKALL ended with $code"; }
  grep "^Exchange: check failed: " "$work/out.txt" | grep -qF "$1" ||
    { cat "$work/out.txt"; fail "/CHECKALL does not say: $1"; }
}
run_program() { e2e_run_program "$@"; }
set_library "$work/none/libpellam-ews.so"
check_all_fails "The EWS bridge library \"$work/none/libpellam-ews.so\" could not be loaded: $work/none/libpellam-ews.so: cannot open shared object file"
set_library "$PELLAM_EWS_FAKE"
prepare_ews https://ews.test/EWS/Exchange.asmx 'Not-the-Pa55word'
check_all_fails "The request failed with HTTP status 401: Unauthorized."
grep -q "^ConnectAccount .* password=mismatch " "$record" || { cat "$record"; fail "the bridge was not asked to log on"; }
# Over plain http:// the password stays with the program: the bridge is not
# called, and the line and the account's log say why.
prepare_ews http://ews.test/EWS/Exchange.asmx "$password"
before_connects=$(connects)
check_all_fails "the password was held back: the endpoint is not encrypted (http://)"
[ "$(connects)" = "$before_connects" ] || { cat "$record"; fail "the password went to an http:// endpoint"; }
(cd "$work" && ./read_inbox --log Exchange) | grep -qF "the password was held back" ||
  fail "the account's log does not say that the password was held back"
prepare_ews https://ews.test/EWS/Exchange.asmx "$password"

# ---- without the library
e2e_start_xvfb
cd "$work"
set_library "$work/none/libpellam-ews.so"
e2e_run_until_main_window ./pellam
e2e_close_tip
check_mail
# Nothing shows the refused load but the account's log, which is read once
# the program ended; the refusal takes no time.
sleep 5
e2e_stop_program

# ---- over the fake bridge
set_library "$PELLAM_EWS_FAKE"
e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 1
before=$(refreshes)
check_mail
loaded() { [ "$(refreshes)" -gt "$before" ]; }
for _ in $(seq 1 300); do
  loaded && break
  sleep 0.05
done
loaded || { show_state; fail "Check Mail did not reach the bridge"; }
# The load logs its summary once its library call returned.
sleep 2
e2e_find_main_window
e2e_screenshot check_mail "$main_window"
e2e_stop_program

grep -q "^ConnectAccount endpoint=https://ews.test/EWS/Exchange.asmx user=user@ews.test password=match " "$record" ||
  { cat "$record"; fail "the bridge was not given the account's endpoint, user and password"; }
grep -q "^LoadFoldersSchema mode=1" "$record" || { cat "$record"; fail "the folder tree was not loaded"; }
(cd "$work" && ./read_inbox --log Exchange) >"$work/account-log.txt" || fail "the account's log cannot be read"
account_log() { cat "$work/account-log.txt"; }
account_log | grep -qF "Unable to load $work/none/libpellam-ews.so." ||
  { account_log; fail "the log does not say that the library could not be loaded"; }
account_log | grep -qF "Folders structure refreshed." || { account_log; fail "the log shows no folder load"; }
account_log | grep -qF "Received 4/4 items, stored 4 new items" || { account_log; fail "the log shows no item load"; }
# The Projects folder holds its mail, as the program stored it.
mkdir -p "$work/projects"
(cd "$work" && ./read_inbox Exchange "$work/projects" Projects) >"$work/projects-count.txt" ||
  { account_log; fail "the Projects folder cannot be read"; }
[ "$(cat "$work/projects-count.txt")" = 1 ] || { cat "$work/projects-count.txt"; fail "Projects does not hold one mail"; }
grep -q "^Subject: Third mail" "$work/projects/1.eml" || { cat "$work/projects/1.eml"; fail "the stored mail is not the server's"; }
# The contact's card is in the account's EWS book, the first of its name in
# the profile's folder.
contacts=$(cd "$work" && ./prepare_accounts --read-book "Exchange [EWS]#1") ||
  { ls "$work"; fail "the EWS address book cannot be read"; }
[ "$contacts" = "Jane Doe <jane@ews.test>" ] || { ls "$work"; fail "the EWS address book holds: $contacts"; }
! account_log | grep -qF "$password" || fail "the password is in the account's log"
! e2e_log_text "$log" | grep -qF "$password" || fail "the password is in the exception log"
echo "an EWS account's Check Mail fills its folders and its address book over the bridge, and says so when the library is missing"
