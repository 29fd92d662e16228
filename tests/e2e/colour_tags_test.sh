#!/usr/bin/env bash
# Messages in their colour group's colours and their tags as labels: on a
# virtual display the program's first run sets up the key token, then the
# helper writes a POP3 account "Work" whose Inbox holds three messages, the
# second tagged "Urgent; Later", a colour group "Hot" (red text on yellow) in
# the colour groups file, the tag Urgent's label naming that group, and the
# Tags column in every view mode. The second run shows that Inbox in the main
# window: the picture of the window must hold the group's yellow row and the
# tag labels in their two alternating colours. The picture is kept.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; exit 1; }

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
grep -q '^Last folder=\\\\Work\\Inbox' "$work/global.ini" || fail "the last folder could not be set"

run_until_main_window
e2e_screenshot colour_tags "$main_window"
shot="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-colour_tags_test}/colour_tags.png"

# Counts the pixels of each colour (RRGGBB) in the window's picture.
python3 "$here/png_colours.py" "$shot" FFFF00 A6CAF0 C0DCC0 >"$work/colours.txt"
cat "$work/colours.txt"
count_of() { awk -v c="$1" '$1 == c { print $2 }' "$work/colours.txt"; }
# The tagged message's row in the group's yellow, across the list's width.
[ "$(count_of FFFF00)" -ge 2000 ] || fail "no row in the colour group's background"
# Urgent in the first style of the tag labels, Later in the second.
[ "$(count_of A6CAF0)" -ge 100 ] || fail "no tag label in the first style"
[ "$(count_of C0DCC0)" -ge 100 ] || fail "no tag label in the second style"
e2e_stop_program
echo "ok"
