#!/usr/bin/env bash
# A feed account on a virtual display against nginx on 127.0.0.1: the account
# "RSS Subscriptions" with three feed folders (Atom 1.0, RSS 1.0, RSS 2.0
# served gzip-compressed) is read by "pellam /CHECKALL", every item becoming
# a message of its feed's folder; then the main window opens on the account
# with the items in the folder tree, and its picture is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools nginx xdotool Xvfb

e2e_make_work
e2e_mail_work

e2e_start_nginx gzip
for f in atom10.xml rss10.xml rss20_atomns.xml; do cp "$here/../../testdata/feeds/$f" "$work/nginx/www/"; done

# The first run sets up the store key; then the feed account.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --feeds "RSS Subscriptions" "http://127.0.0.1:$port/atom10.xml" \
  "http://127.0.0.1:$port/rss10.xml" "http://127.0.0.1:$port/rss20_atomns.xml") || fail "preparing the feed account failed"

e2e_run_program /CHECKALL
[ "$code" -eq 0 ] || fail "/CHECKALL ended with $code"
read_feed() { # FOLDER COUNT SUBJECT
  e2e_read_feed "RSS Subscriptions" "$1" "$2"
  grep -l "^Subject: $3" "$work/feed/"*.eml >/dev/null || fail "$1 has no item \"$3\""
  grep -l "^X-RSS-Feed-URL: http://127.0.0.1:$port/" "$work/feed/"*.eml >/dev/null || fail "$1 does not name its feed"
}
read_feed "Feed 1" 1 "Entry one"
read_feed "Feed 2" 1 "R1"
read_feed "Feed 3" 2 "First"
grep -a -c "GET /" "$work/nginx/access.log" >/dev/null || fail "nginx served nothing"

# A second check finds nothing new and stores nothing twice.
e2e_run_program /CHECKALL
[ "$code" -eq 0 ] || fail "the second /CHECKALL ended with $code"
read_feed "Feed 3" 2 "Second"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
# The tip of the day that a start shows once a day goes first.
e2e_close_tip
# The folder tree: the account opened, its last feed chosen, its items listed.
xdotool windowfocus --sync "$main_window"
tree_x=60 tree_y=89
xdotool mousemove --window "$main_window" "$tree_x" "$tree_y" click 1
xdotool key Right Down Down Down
sleep 1
e2e_find_main_window
kill -0 "$pid" 2>/dev/null || fail "the program ended while its feed folder was shown"
e2e_screenshot feed_account "$main_window"
e2e_stop_program
echo "feed account read: 4 items in 3 folders"
