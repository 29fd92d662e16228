#!/usr/bin/env bash
# A directory book searched from the address book window on a virtual
# display, against a private slapd on 127.0.0.1 (tests/peers/slapd.sh). The
# personal book is a directory book of that server; Ctrl+B shows the address
# book window with it, "mit" typed into the quick search box searches the
# server after the pause (the server's log shows the substring search and its
# three entries) and the book holds the three entries found, their
# language-tagged names first, with "Search finished - 3 found" in the status
# line. The found book, exported with "/LDIFEXPORT" handed to the running
# program, and imported with "/LDIFIMPORT" into a fresh start's empty book,
# gives the same entries. A picture of the main window and of the address
# book window with the entries found is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo slapd slapadd python3
e2e_make_work
e2e_mail_work
e2e_start_slapd 20

# The first run sets up the store key; then the account and the directory book.
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --directory-book "$port" "$base") || fail "preparing the directory book failed"

e2e_show_main_window

e2e_show_address_book address_book_before

# The quick search box of the toolbar, right of "Search".
searches() { grep -c 'SRCH base="'"$base"'" scope=2 deref=0 filter="(cn=\*mit\*)"' "$slapd_dir/slapd.log" || true; }
xdotool mousemove --window "$book" 632 37 click 1
sleep 0.3
xdotool windowfocus --sync "$book" type --delay 50 "mit"
sleep 1
[ "$(searches)" = 0 ] || fail "the search started before the pause after the last key"
found_three() { grep -q 'SEARCH RESULT tag=101 err=0 .*nentries=3' "$slapd_dir/slapd.log"; }
e2e_wait_until "typing \"mit\" searched the directory for nothing" found_three
[ "$(searches)" = 1 ] || fail "the directory was searched $(searches) times"

# What the book holds now, exported by the running program.
./pellam "/LDIFEXPORT IN=$work/found.ldif" >"$work/export.txt" 2>&1 || fail "handing /LDIFEXPORT over failed"
three_entries() { [ -f "$work/found.ldif" ] && [ "$(grep -c '^dn' "$work/found.ldif")" = 3 ]; }
e2e_wait_until "the running program exported no three entries" three_entries
for name in "Anna Schmidt" "Bernd Schmitt" "Carla Mittler"; do
  grep -qx "cn: $name"$'\r' "$work/found.ldif" || fail "the book holds no \"$name\": $(cat "$work/found.ldif")"
done
e2e_screenshot address_book_found "$book"
e2e_stop_program

# A start without a window exports what it imported into an empty book unchanged.
(cd "$work" && ./prepare_accounts --book) || fail "emptying the personal book failed"
QT_QPA_PLATFORM=offscreen timeout 60 ./pellam "/LDIFIMPORT IN=$work/found.ldif" "/LDIFEXPORT IN=$work/again.ldif" /EXIT \
  >"$work/out.txt" 2>&1 || fail "the headless import and export failed"
cmp "$work/found.ldif" "$work/again.ldif" || fail "the book exported after the import differs: $(diff "$work/found.ldif" "$work/again.ldif")"
echo "ok"
