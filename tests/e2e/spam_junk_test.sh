#!/usr/bin/env bash
# Spam scoring of fetched mail, on a virtual display against a private
# Dovecot (POP3 with APOP) and SpamAssassin's spamd on 127.0.0.1: the
# plug-in settings load the test plug-in that scores through spamd and send
# mail scored above 60 to the junk folder, read; an incoming filter moves
# messages whose subject names GTUBE to the folder "Caught". Of 20 messages
# fetched with F4, the two carrying SpamAssassin's GTUBE test line land in
# the account's junk folder "$JUNK$", read and unfiltered; of the other 18,
# one whose subject names GTUBE is filtered into "Caught" and 17 stay in the
# Inbox, unread but for the one the viewer shows. A picture of the main
# window is kept after the check.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
plugin="${PELLAM_TEST_PLUGIN_DIR:-}/plx_spamd.so"
[ -f "$plugin" ] || { echo "skipped: the spamd test plug-in $plugin is not built"; exit 77; }
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm spamd xdotool Xvfb python3

e2e_pop3_peer
e2e_peer_folder spamd
trap 'bash "$peers/spamd.sh" stop "$work/spamd" >/dev/null 2>&1 || true; cleanup_pop3_peer' EXIT
bash "$peers/spamd.sh" start "$work/spamd" >"$work/spamd.txt" 2>&1 || { cat "$work/spamd.txt"; fail "spamd did not start"; }
# The test plug-in finds spamd here, and keeps a word list it is never taught in this run.
export PELLAM_SPAMD_PORT="$(value PORT "$work/spamd.txt")"
mkdir -p "$work/words"
export PELLAM_BOGOFILTER_DIR="$work/words"

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --plugin "$plugin" 60) || fail "writing the plug-in settings failed"
(cd "$work" && ./prepare_accounts --quick-filter Work 1 GTUBE Caught >/dev/null) || fail "storing the filter failed"
e2e_show_at_start Inbox
spam="$here/../../testdata/plugins/spam/gtube.eml"
ham="$here/../../testdata/plugins/spam/ham.eml"
for n in $(seq 1 20); do
  if [ "$n" = 7 ] || [ "$n" = 15 ]; then source_file="$spam"; else source_file="$ham"; fi
  subject="\\1 $n"
  [ "$n" = 3 ] && subject="GTUBE talk $n"
  sed -e "s/^Message-ID: <\(.*\)@/Message-ID: <\1.$n@/" -e "s/^Subject: \(.*\)/Subject: $subject/" "$source_file" |
    bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u tester
done

# Scoring goes on after the messages were fetched: spamd logs a result for
# each message it scored.
spamd_scored() { [ "$(grep -c 'result:' "$work/spamd/spamd.log" 2>/dev/null)" -ge "$1" ]; }
E2E_WAIT_TRIES=1200 e2e_start_and_fetch 20 "the twenty messages were not fetched"
E2E_WAIT_TRIES=1200 e2e_wait_until "spamd did not score the twenty messages" spamd_scored 20
# Then the junk moves: the junk folder's base holds both spam messages.
junk_holds_two() {
  rm -rf "$work/junkpoll" && mkdir -p "$work/junkpoll"
  (cd "$work" && ./read_inbox Work "$work/junkpoll" '$JUNK$') >/dev/null 2>&1 &&
    [ "$(ls "$work/junkpoll" | grep -c '\.eml$')" -ge 2 ]
}
E2E_WAIT_TRIES=1200 e2e_wait_until "the two spam messages did not reach the junk folder" junk_holds_two
sleep 2
e2e_screenshot spam_junk_checked "$main_window"
e2e_stop_program
e2e_filter_folders >/dev/null
cat "$work/folders.txt"
counts() { awk -F'|' -v f="$1" '$1 == f { print $3 "/" $4 }' "$work/folders.txt"; }
# The message the window shows in its viewer is marked read after the
# viewer's delay, which may or may not have passed when the program ended.
case "$(counts Inbox)" in
  17/17 | 17/16) ;;
  *) fail "the Inbox holds (total/unread) '$(counts Inbox)', not the 17 others unread (but the one shown)" ;;
esac
[ "$(counts Caught)" = 1/1 ] || fail "the filter's folder holds (total/unread) '$(counts Caught)', not the one ordinary message it names"
mkdir -p "$work/junk"
(cd "$work" && ./read_inbox Work "$work/junk" '$JUNK$') >"$work/junk.txt" 2>&1 ||
  { cat "$work/junk.txt"; fail "the junk folder cannot be read"; }
[ "$(grep -l 'GTUBE-STANDARD' "$work"/junk/*.eml | wc -l)" = 2 ] || fail "the junk folder does not hold the two GTUBE messages"
[ "$(ls "$work/junk" | grep -c '\.eml$')" = 2 ] || fail "the junk folder holds more than the two spam messages"
# Both were marked read (flag 2), from the junk folder's own base. The
# junk folder's counters in the folder tree are not checked: the tree is
# stored at the close before the folder actions still running (the junk
# move's last session in a slow build) are waited for, so the stored
# counters may miss the last move.
[ "$(awk '$1 % 4 >= 2' "$work/junk/flags.txt" | wc -l)" = 2 ] || fail "the spam messages in the junk folder are not both read"
echo "ok"
