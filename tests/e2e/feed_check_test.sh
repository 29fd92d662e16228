#!/usr/bin/env bash
# A feed account read from the main window, on a virtual display against
# nginx on 127.0.0.1: the account "RSS Subscriptions" with one feed of two
# items and no check interval reads nothing by itself; "Check Mail" (F4)
# reads the feed and stores both items. Then the account checks every 5
# seconds (the value -5): started again with nothing typed, it reads the feed
# by itself at least twice and stores the item the feed gained meanwhile,
# once.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools nginx xdotool Xvfb

e2e_make_work
e2e_mail_work

e2e_start_nginx
feed="$work/nginx/www/news.xml"
cp "$here/../../testdata/feeds/rss20_atomns.xml" "$feed"
# The requests nginx served for the feed.
readings() { grep -a -c "GET /news.xml" "$work/nginx/access.log" 2>/dev/null || true; }

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --feeds "RSS Subscriptions" "http://127.0.0.1:$port/news.xml") ||
  fail "preparing the feed account failed"

read_feed() { # COUNT SUBJECT...
  e2e_read_feed "RSS Subscriptions" "Feed 1" "$1"
  shift
  local subject
  for subject in "$@"; do
    [ "$(grep -l "^Subject: $subject.\?$" "$work/feed/"*.eml | wc -l)" = 1 ] || fail "the item \"$subject\" is not there once"
  done
}

# ---- Check Mail from the main window
e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
sleep 2
[ "$(readings)" = 0 ] || fail "the account read its feed without a check interval or a command"
xdotool windowfocus --sync "$main_window"
xdotool key --window "$main_window" F4
# The count is read at every try: given as "$(readings)" it would be read
# once, before the check could reach the server.
read_once() { [ "$(readings)" -ge 1 ]; }
e2e_wait_until "Check Mail did not read the feed" read_once
# The reading has stored its items once the Connection Centre shows it ended.
sleep 2
e2e_find_main_window
e2e_screenshot check_mail "$main_window"
e2e_stop_program
read_feed 2 First Second

# ---- The account's check interval
(cd "$work" && ./prepare_accounts --check-every "RSS Subscriptions" -5) || fail "setting the check interval failed"
sed -i 's|</channel>|<item><title>Third</title><guid>id-3</guid><description>Later</description></item>\n</channel>|' "$feed"
before=$(readings)
e2e_run_until_main_window ./pellam
e2e_close_tip
started=$(date +%s)
# The first reading comes with the start, the next ones every 5 s.
twice() { [ "$(readings)" -ge $((before + 2)) ]; }
for _ in $(seq 1 400); do
  twice && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.05
done
twice || fail "the account read its feed $(( $(readings) - before )) times in $(( $(date +%s) - started )) s, not twice"
echo "read by itself $(( $(readings) - before )) times in $(( $(date +%s) - started )) s"
sleep 1
e2e_find_main_window
e2e_screenshot check_interval "$main_window"
e2e_stop_program
read_feed 3 First Second Third
echo "the feed account reads on Check Mail and by its interval"
