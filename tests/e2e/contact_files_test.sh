#!/usr/bin/env bash
# The address book window's Import and Export menus in a running program on
# a virtual display: File > Import > Comma-separated reads a file with a
# quoted comma and a note over two lines through the field mapping dialog,
# File > Import > Business Card reads a vCard file, both into the personal
# book beside John Smith, and the book file then holds all four contacts;
# File > Export > Comma-separated writes the book through the field choice
# and File > Export > Address List writes one line per contact. Pictures of
# every window are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_mail_work

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
(cd "$work" && ./prepare_accounts --book "John Smith <john@example.test>") || fail "preparing the book failed"

printf '%s\r\n' 'Name,E-mail,Company,Notes' \
  'Ann Lee,ann@example.test,"Lee, Partners","first line' 'second line"' \
  'Bert Berg,bert@example.test,Berg Ltd,' >"$work/people.csv"
printf '%s\r\n' BEGIN:VCARD VERSION:3.0 'FN:Cleo Card' 'N:Card;Cleo;;;' EMAIL:cleo@example.test END:VCARD \
  >"$work/cards.vcf"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window env QT_QPA_PLATFORM=xcb ./pellam
e2e_close_tip 80
e2e_screenshot main_window "$main_window"

e2e_show_address_book
# The personal book's node is the current one.
xdotool mousemove --window "$book" 40 89 click 1
sleep 0.3

# A dialog or box of the program with the title TITLE comes up: its id goes to $dialog.
dialog=""
wait_for_window() { # TITLE WHAT
  dialog=""
  window_up() { dialog=$(e2e_window_named "$1"); [ -n "$dialog" ]; }
  e2e_wait_until "$2" window_up "$1"
  sleep 0.5
}
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }
# File > Import or Export (KEY), then the entry's key.
menu_entry() { # MENU_KEY ENTRY_KEY SHOT
  e2e_open_menu "$book" alt+f || fail "the File menu did not open"
  xdotool key "$1"
  sleep 0.5
  e2e_screenshot "$3"
  xdotool key "$2"
}

menu_entry m c import_menu
e2e_choose_file "Import > Comma-separated" "$work/people.csv"
wait_for_window '^Import Address Book$' "the comma-separated import showed no field mapping dialog"
e2e_screenshot field_mapping "$dialog"
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the field mapping dialog" window_gone "$dialog"
e2e_answer_report "the comma-separated import" import_report

menu_entry m b import_menu_vcard
e2e_choose_file "Import > Business Card" "$work/cards.vcf"
e2e_answer_report "the vCard import" import_report_vcard
sleep 0.5
e2e_screenshot address_book_imported "$book"

contacts=""
four_contacts() {
  contacts=$(./prepare_accounts --read-book 2>/dev/null | sort)
  [ "$contacts" = "Ann Lee <ann@example.test>
Bert Berg <bert@example.test>
Cleo Card <cleo@example.test>
John Smith <john@example.test>" ]
}
e2e_wait_until "the book file does not hold the imported contacts: $contacts" four_contacts

menu_entry e c export_menu
e2e_choose_file "Export > Comma-separated" "$work/book.csv"
wait_for_window '^Select the fields to be exported$' "the comma-separated export showed no field choice"
e2e_screenshot field_choice "$dialog"
xdotool windowfocus --sync "$dialog" key Return
e2e_wait_until "OK did not close the field choice" window_gone "$dialog"
exported() { [ -s "$work/book.csv" ]; }
e2e_wait_until "the export wrote no book.csv" exported

menu_entry e a export_menu_list
e2e_choose_file "Export > Address List" "$work/book.txt"
listed() { [ -s "$work/book.txt" ]; }
e2e_wait_until "the export wrote no book.txt" listed
e2e_screenshot address_book_exported "$book"
e2e_stop_program

# The comma-separated file: the default fields, Ann's company and note quoted.
header=$(head -1 book.csv | tr -d '\r' | sed 's/^\xEF\xBB\xBF//')
[ "$header" = "Name,E-mail,Birthday,Company,Job title,Phone,B/Phone,Address,City,State,ZIP,Country,B/Address,B/City,B/State,B/ZIP,B/Country,Notes,Prefix,Suffix,Gender" ] ||
  fail "book.csv starts with: $header"
python3 - "$work/book.csv" <<'PY' || fail "book.csv does not read back as written: $(cat "$work/book.csv")"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))
ann = [r for r in rows if r and r[0] == 'Ann Lee']
assert len(rows) == 5, rows
assert ann and ann[0][3] == 'Lee, Partners' and ann[0][17] == 'first line\r\nsecond line', ann
PY
lines=$(tr -d '\r' <book.txt | sed 's/^\xEF\xBB\xBF//' | sort)
[ "$lines" = "Ann Lee <ann@example.test>
Bert Berg <bert@example.test>
Cleo Card <cleo@example.test>
John Smith <john@example.test>" ] || fail "book.txt holds:
$lines"
echo "ok"
