#!/usr/bin/env bash
# Feed subscriptions in the running program on a virtual display against
# nginx on 127.0.0.1: Tools > Feeds > RSS Create Feed opens "RSS Feed
# Folder", a URL typed without its scheme is tested ("Test" is the default
# button) and the feed's own name proposed; OK makes the feed folder, whose
# items the account then reads; its Folder Properties... open the same
# dialog. Tools > Feeds > RSS Export writes the
# subscriptions as an OPML file, RSS Import reads one with a group into the
# account, without a second folder for a feed already subscribed. Pictures of
# the dialog after its test and of the main window with the new folder are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools nginx xdotool Xvfb xwininfo python3

e2e_make_work
e2e_mail_work

e2e_start_nginx
cp "$here/../../testdata/feeds/rss20_atomns.xml" "$work/nginx/www/news.xml"
cp "$here/../../testdata/feeds/atom10.xml" "$work/nginx/www/atom.xml"

# The first run sets up the store key; then the feed account with one feed.
e2e_first_run
(cd "$work" && ./prepare_accounts --feeds "RSS Subscriptions" "http://127.0.0.1:$port/atom.xml") ||
  fail "preparing the feed account failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip

# Tools > Feeds ("Fe&eds"): its first item subscribes, the second imports,
# the third exports.
feeds_item() { # DOWNS
  e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
  xdotool key e
  sleep 0.3
  local k
  for ((k = 0; k < $1; k++)); do xdotool key Down; done
  xdotool key Return
}
dialog_id() { xdotool search --onlyvisible --name '^RSS Feed Folder$' 2>/dev/null | head -1; }
dialog_up() { [ -n "$(dialog_id)" ]; }
dialog_gone() { [ -z "$(dialog_id)" ]; }

feeds_item 0
e2e_wait_until "RSS Create Feed showed no \"RSS Feed Folder\" dialog" dialog_up
dialog=$(dialog_id)
sleep 0.3
# The URL field has the focus; Return presses "Test".
e2e_type_into "$dialog" "127.0.0.1:$port/news.xml"
xdotool key Return
tested() { grep -a -q 'GET /news.xml' "$work/nginx/access.log"; }
e2e_wait_until "the dialog's test asked nginx for nothing" tested
sleep 1
e2e_screenshot feed_dialog_tested "$dialog"
# After the test OK is the default button and the name holds the feed's.
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the dialog" dialog_gone
sleep 1
e2e_find_main_window
e2e_screenshot feed_folder_created "$main_window"

# The new feed is the current folder: Folder > Folder Properties... opens its
# subscription in the same dialog, which Escape closes (no test runs).
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key p
e2e_wait_until "Folder Properties... of the feed showed no \"RSS Feed Folder\" dialog" dialog_up
xdotool windowfocus --sync "$(dialog_id)" key Escape
e2e_wait_until "Escape did not close the feed's properties" dialog_gone

# Export into a file, then import a file with a group holding a feed.
feeds_item 2
e2e_choose_file "RSS Export" "$work/exported.opml"
exported() { [ -s "$work/exported.opml" ]; }
e2e_wait_until "RSS Export wrote no file" exported
grep -q "<outline text=\"Example News\" type=\"rss\" xmlUrl=\"http://127.0.0.1:$port/news.xml\"/>" "$work/exported.opml" ||
  fail "the exported file lacks the new feed: $(cat "$work/exported.opml")"
grep -q "xmlUrl=\"http://127.0.0.1:$port/atom.xml\"" "$work/exported.opml" ||
  fail "the exported file lacks the account's first feed"

printf '<?xml version="1.0"?><opml version="2.0"><body><outline text="Group"><outline text="Imported" type="rss" xmlUrl="http://127.0.0.1:%s/news.xml"/></outline><outline text="Example News" type="rss" xmlUrl="http://127.0.0.1:%s/news.xml"/></body></opml>' \
  "$port" "$port" >"$work/import.opml"
readings() { grep -a -c 'GET /news.xml' "$work/nginx/access.log" || true; }
before=$(readings)
feeds_item 1
e2e_choose_file "RSS Import" "$work/import.opml"
# The import reads the account's feeds again.
imported() { [ "$(readings)" -gt "$before" ]; }
e2e_wait_until "the account was not read after the import" imported
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended after the import"
e2e_stop_program

# The folders are in the account's store with the items their readings stored;
# the feed already subscribed was not imported a second time, neither in the
# group nor beside itself.
e2e_read_feed "RSS Subscriptions" "Example News" 2
for again in 'Group\Imported' "Example News 2"; do
  if (cd "$work" && ./read_inbox "RSS Subscriptions" "$work/feed" "$again") >/dev/null 2>&1; then
    fail "the import made a second folder ($again) of a feed already subscribed"
  fi
done
echo "feed subscribed in its dialog, exported and imported"
