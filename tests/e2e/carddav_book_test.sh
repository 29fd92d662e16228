#!/usr/bin/env bash
# A CardDAV book made and synchronised in the address book window on a
# virtual display, against a private Radicale on 127.0.0.1
# (tests/peers/radicale.sh): three cards are put on the server with curl,
# and a fourth into a second address book of the same user, /test/big/,
# which sorts before the first; Ctrl+B shows the address book window; File >
# New Address Book... makes the book "Team Cards" of kind CardDAV with the
# TLS address of the first collection, /test/book/, the user "test" and its
# password; File > Synchronize takes the three cards of that collection, and
# nothing of the other, into the book, whose file then holds them (read while
# the program runs, and again after it ended). Pictures of the main window, the properties dialog and
# the address book window before and after the synchronisation are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo curl python3
/usr/bin/python3 -c 'import radicale' 2>/dev/null ||
  { echo "Radicale is not installed (python3-radicale; scripts/install-deps.sh --test)"; exit 1; }
e2e_make_work
e2e_mail_work
dav_dir="$peers_work/radicale"
mkdir -p "$dav_dir"
trap 'bash "$peers/radicale.sh" stop "$dav_dir" >/dev/null 2>&1 || true; e2e_cleanup' EXIT
bash "$peers/radicale.sh" start "$dav_dir" big >"$work/radicale.txt" || fail "Radicale did not start"
port=$(value PORT "$work/radicale.txt")
tls_port=$(value TLS_PORT "$work/radicale.txt")
for who in anna:"Anna Cloud" bert:"Bert Cloud" cleo:"Cleo Cloud"; do
  uid=${who%%:*}
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nFN:%s\r\nN:%s;;;;\r\nEMAIL:%s@example.org\r\nEND:VCARD\r\n' \
    "$uid" "${who#*:}" "${who#*:}" "$uid" >"$work/$uid.vcf"
  curl -sf -u test:secret -X PUT -H 'Content-Type: text/vcard' --data-binary "@$work/$uid.vcf" \
    "http://127.0.0.1:$port/test/book/$uid.vcf" >/dev/null || fail "curl could not put $uid.vcf"
done
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zed\r\nFN:Zed Elsewhere\r\nN:Zed;;;;\r\nEMAIL:zed@example.org\r\nEND:VCARD\r\n' \
  >"$work/zed.vcf"
curl -sf -u test:secret -X PUT -H 'Content-Type: text/vcard' --data-binary "@$work/zed.vcf" \
  "http://127.0.0.1:$port/test/big/zed.vcf" >/dev/null || fail "curl could not put zed.vcf"

# The first run sets up the store key; then the account.
e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"

# The server's own certificate is the one root the program trusts.
e2e_show_main_window SSL_CERT_FILE="$dav_dir/rsa.crt"

e2e_show_address_book

# File > New Address Book...: the name, the kind (the last of the list), then
# the user, the server's address and the password.
dialog=""
dialog_shown() { dialog=$(e2e_window_named '^Edit Address Book Properties$'); [ -n "$dialog" ]; }
e2e_open_menu "$book" alt+f || fail "the File menu did not open"
xdotool key n
e2e_wait_until "New Address Book... opened no properties dialog" dialog_shown
sleep 0.5
e2e_type_into "$dialog" "Team Cards"
xdotool windowfocus --sync "$dialog" key alt+t End Tab Tab
# The field completes from the accounts' addresses: Delete drops the completion.
e2e_type_into "$dialog" "test"
xdotool windowfocus --sync "$dialog" key Delete
xdotool windowfocus --sync "$dialog" key alt+a
e2e_type_into "$dialog" "https://localhost:$tls_port/test/book/"
xdotool windowfocus --sync "$dialog" key alt+p
e2e_type_into "$dialog" "secret"
e2e_screenshot book_properties "$dialog"
dialog_gone() { [ -z "$(e2e_window_named '^Edit Address Book Properties$')" ]; }
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the properties dialog" dialog_gone
[ -f "$work/MAIL/Team Cards.EBD" ] || fail "no book file \"Team Cards.EBD\": $(ls "$work/MAIL")"
sleep 0.5
e2e_screenshot address_book_new "$book"

# File > Synchronize on the new book, which the tree focuses.
cards=""
three_cards() {
  cards=$(./prepare_accounts --read-book "Team Cards" 2>/dev/null | sort)
  [ "$cards" = "Anna Cloud <anna@example.org>
Bert Cloud <bert@example.org>
Cleo Cloud <cleo@example.org>" ]
}
e2e_open_menu "$book" alt+f || fail "the File menu did not open"
xdotool key y
e2e_wait_until "Synchronize took no three cards into the book: $cards" three_cards
sleep 1
e2e_screenshot address_book_synchronized "$book"
e2e_stop_program

three_cards || fail "the book file holds, at the end:
$cards"
echo "ok"
