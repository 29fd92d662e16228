#!/usr/bin/env bash
# The contacts service's import from the address book window on a virtual
# display, against the scripted GData peer on 127.0.0.1
# (tests/peers/gdata_peer.py) named in [Contacts Services] of global.ini:
# File > Import > Import Google Contacts... asks for the account and its
# password, logs in, reads the two groups and two contacts into the book
# "Imported Google Contacts [ann@example.test]" with its own file beside the
# personal book, and reports the count; the book file then holds both
# contacts, and the second listener, which a photo link of the feed points
# at, heard nothing with the service's token. Pictures of the main window,
# the account dialog, the report and the address book window are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_mail_work
gdata_dir="$peers_work/gdata"
mkdir -p "$gdata_dir"
trap '/usr/bin/python3 "$peers/gdata_peer.py" stop "$gdata_dir" >/dev/null 2>&1 || true; e2e_cleanup' EXIT
/usr/bin/python3 "$peers/gdata_peer.py" start "$gdata_dir" "$here/../../testdata/addrbook/gdata" >"$work/gdata.txt" ||
  fail "the GData peer did not start"
port=$(value PORT "$work/gdata.txt")
cert=$(value CERT "$work/gdata.txt")
[ -n "$port" ] && [ -f "$cert" ] || fail "the GData peer gave no port or certificate: $(cat "$work/gdata.txt")"

e2e_first_run
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
python3 - "$work/global.ini" "https://localhost:$port" <<'PY' || fail "the service could not be named in global.ini"
import sys
path, url = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read() if __import__("os").path.exists(path) else ""
assert "[Contacts Services]" not in text, "global.ini names a contacts service already"
with open(path, "a", encoding="utf-8") as f:
    f.write("\n[Contacts Services]\nGoogle GData URL=%s\n" % url)
PY

# The peer's own certificate is the one root the program trusts.
e2e_show_main_window SSL_CERT_FILE="$cert"
e2e_show_address_book

dialog=""
window_up() { dialog=$(e2e_window_named "$1"); [ -n "$dialog" ]; }
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
# File > Import, then its last entry.
e2e_open_menu "$book" alt+f || fail "the File menu did not open"
xdotool key m
sleep 0.5
xdotool key Up
sleep 0.3
e2e_screenshot import_menu
xdotool key Return
e2e_wait_until "Import Google Contacts... asked for no account" window_up '^Google Import$'
sleep 0.5
# The password field has the focus and an accelerator; the account's field is the one before it.
xdotool windowfocus --sync "$dialog" key alt+p shift+Tab
e2e_type_into "$dialog" "ann@example.test"
xdotool windowfocus --sync "$dialog" key alt+p
e2e_type_into "$dialog" 's3cret&more'
e2e_screenshot account_dialog "$dialog"
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the account dialog" window_gone "$dialog"

e2e_answer_report "the import" import_report
sleep 0.5
e2e_screenshot address_book_imported "$book"

contacts=""
two_contacts() {
  contacts=$(./prepare_accounts --read-book "ImpGoogle[ann@example.test]" 2>/dev/null | sort)
  [ "$contacts" = "Carla Dahl <carla@example.test>
Dirk Ek <dirk@example.test>" ]
}
e2e_wait_until "the imported book does not hold the service's contacts: $contacts" two_contacts
e2e_stop_program

two_contacts || fail "the imported book holds, at the end:
$contacts"
grep -q '"path": "/m8/feeds/contacts/default/full' "$gdata_dir/requests.log" ||
  fail "the contact feed was never asked for: $(cat "$gdata_dir/requests.log")"
if [ -s "$gdata_dir/other.log" ] && grep -q 'tok-' "$gdata_dir/other.log"; then
  fail "the service's token reached another host: $(cat "$gdata_dir/other.log")"
fi
echo "ok"
