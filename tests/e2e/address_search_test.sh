#!/usr/bin/env bash
# The address search window of a running program on a virtual display,
# against a private slapd on 127.0.0.1 (tests/peers/slapd.sh): the personal
# book is a directory book of that server; Ctrl+B shows the address book
# window, Ctrl+F (Search...) the window "Search Address" with that book
# ticked; "Smith" in its name field and Start search the server for an AND of
# the name's OR (the server's log shows one search with two entries) and
# the book then holds the entries of Anna Smith and Bernd Smith (under their
# language-tagged names, as the quick search gives them), as the book exported with
# "/LDIFEXPORT" by the running program shows. Pictures of the main window,
# the address book window and the search window are kept.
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

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --directory-book "$port" "$base") || fail "preparing the directory book failed"

e2e_show_main_window
e2e_show_address_book

search=""
search_shown() { search=$(e2e_window_named '^Search Address'); [ -n "$search" ]; }
xdotool windowfocus --sync "$book" key ctrl+f
e2e_wait_until "Ctrl+F showed no search window" search_shown
sleep 0.5
e2e_screenshot search_window "$search"

searched() { grep -q 'SEARCH RESULT tag=101 err=0 .*nentries=2' "$slapd_dir/slapd.log"; }
xdotool windowfocus --sync "$search" key alt+n
e2e_type_into "$search" "Smith"
xdotool windowfocus --sync "$search" key alt+s
e2e_wait_until "Start searched the directory for no two entries" searched
sleep 1
e2e_screenshot search_window_finished "$search"
e2e_screenshot address_book_found "$book"

./pellam "/LDIFEXPORT IN=$work/found.ldif" >"$work/export.txt" 2>&1 || fail "handing /LDIFEXPORT over failed"
two_entries() { [ -f "$work/found.ldif" ] && [ "$(grep -c '^dn' "$work/found.ldif")" = 2 ]; }
e2e_wait_until "the running program exported no two entries" two_entries
for mail in anna bernd; do
  grep -qx "mail: $mail@directory.test"$'\r' "$work/found.ldif" ||
    fail "the book holds no entry of $mail@directory.test: $(cat "$work/found.ldif")"
done
e2e_stop_program
echo "ok"
