#!/usr/bin/env bash
# The close the user asks for keeps the folder tree as it was: on a virtual
# display with two POP3 accounts, an account's row that the tree shows
# collapsed is expanded by the keyboard, a folder of the other account is
# selected, and File > Exit ends the program
# (its window's close, not a signal). The exit code is 0, the exception log
# holds no "unfilled hook called" line of that close, and at the next start
# the row is expanded again, read over AT-SPI as a screen reader reads it.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; cat "$work/rows.txt" "$work/rows.err" 2>/dev/null; exit 1; }

e2e_private_atspi_bus "$@"
e2e_need_tools xdotool Xvfb python3

e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
log="$work/MAIL/ex_log.txt"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The accessibility bus is started by its first reader: before the program, so that it finds it.
/usr/bin/python3 "$here/folder_rows_atspi.py" rows 1 >/dev/null 2>&1 || true

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

# The first run makes the key token; then the accounts.
run_until_main_window
e2e_stop_program
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --two-pop3 Home Work 12 3) ||
  fail "preparing the accounts failed"

# The tree's rows: "X Y<tab>selected or -<tab>name" per row.
rows() { /usr/bin/python3 "$here/folder_rows_atspi.py" rows "$pid" 2>"$work/rows.err" | tee "$work/rows.txt" || true; }
account_row() { rows | awk -F'\t' -v a="$1" '$3 == a && index($4, "account") == 1'; }
expanded() { account_row "$1" | grep -q ', expanded$'; }
shown() { [ -n "$(account_row Home)" ] && [ -n "$(account_row Work)" ]; }

run_until_main_window
e2e_close_tip
e2e_wait_until "the tree does not show both accounts" shown
# The account whose row is collapsed now.
target=""
for a in Home Work; do expanded "$a" || { target="$a"; break; }; done
[ -n "$target" ] || { rows; fail "no account's row is collapsed at the start"; }
target_at() { account_row "$target" | cut -f1; }
target_expanded() { expanded "$target"; }
e2e_click_until "the row of $target does not expand" target_at Right target_expanded
# The other account's first folder becomes the selected row, so that the
# next start opens it: the tree then expands the target's row only when it
# kept that row's state.
other=Home
[ "$target" = Home ] && other=Work
first_folder() { rows | awk -F'\t' -v a="$other" 'hit { print; exit } $3 == a && index($4, "account") == 1 { hit = 1 }'; }
first_folder_at() { first_folder | cut -f1; }
other_selected() { [ "$(first_folder | cut -f2)" = selected ]; }
e2e_click_until "the first folder of $other is not selected" first_folder_at "" other_selected
# The state is judged from a reading the program answered: a reading while
# it replaces the tree's rows holds none of them.
tree_read() { rows | grep -q $'\taccount'; }
E2E_WAIT_TRIES=100 e2e_wait_until "the tree could not be read after the selection" tree_read
awk -F'\t' -v a="$target" '$3 == a && index($4, "account") == 1' "$work/rows.txt" | grep -q ', expanded$' ||
  fail "the row of $target collapsed again"

# File > Exit.
before=$(e2e_log_text "$log" | grep -c 'unfilled hook called' || true)
e2e_open_menu "$main_window" alt+f || fail "the File menu did not open"
xdotool key x
e2e_wait_program
called=$(e2e_log_text "$log" | grep 'unfilled hook called' | tail -n +"$((before + 1))" || true)
[ -z "$called" ] || { echo "$called"; fail "the close called hooks that nobody filled"; }

# The next start shows the row expanded.
run_until_main_window
e2e_close_tip
e2e_wait_until "the tree does not show both accounts after the restart" shown
settled() { expanded "$target"; }
E2E_WAIT_TRIES=100 e2e_wait_until "the row of $target came back collapsed: $(account_row "$target")" settled
e2e_stop_program
echo "ok"
