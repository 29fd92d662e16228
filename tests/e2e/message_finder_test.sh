#!/usr/bin/env bash
# The message finder from the main window's menu, on a virtual display
# against a private Dovecot (POP3 with APOP) on 127.0.0.1: the account Work
# fetches the messages of testdata/search/finder_window_subjects.txt and one
# large invoice, the account Home two messages of its own, both with "Get New
# Mail" of every account; "Tools > Find Messages..." opens the finder with
# every account's folders ticked, the word "invoice" typed into its Subject
# row and Enter search them, and the result list shows exactly the subjects
# of both accounts that hold the word (in any case) with the closing status;
# a double click on the first found message shows it in the main window, and
# "Virtual Folder" with "Message is not replied" ticked makes a filter folder
# that holds the same messages with that pre-search flag. Unticking Home's folders
# in the folder tree leaves its message out of the next search; "Message is
# flagged" finds nothing among the fetched messages, and "Size is LARGER
# than" 20 K bytes the large invoice alone. Pictures of the main window and
# of the finder with its results are kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"
fixture="$here/../../testdata/search/finder_window_subjects.txt"

e2e_private_atspi_bus "$@"
e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer tester tester2
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

arrive() { # SUBJECT [USER [FILLER_BYTES]]
  { printf 'From: Sender <sender@example.test>\nTo: %s@example.test\nSubject: %s\nMessage-ID: <%s@example.test>\n\nThe text of "%s".\n' \
      "${2:-tester}" "$1" "${1//[^A-Za-z0-9]/-}" "$1"
    head -c "${3:-0}" /dev/zero | tr '\0' 'x' | fold -w 76
    echo
  } | bash "$peers/dovecot.sh" doveadm "$work/dovecot" save -u "${2:-tester}"
}
finder_atspi() { /usr/bin/python3 "$here/finder_atspi.py" "$@"; }
# Starts a search with the Start button and waits for the results SUBJECT...
# under the status STATUS; a picture NAME of the finder is kept.
search_shows() { # NAME STATUS SUBJECT...
  local name="$1"
  shift
  finder_atspi press Start >/dev/null || fail "the finder's Start button cannot be pressed"
  finder_atspi results "$@" || {
    e2e_screenshot "${name}_wrong" "$finder"
    # Whether the search ends late or never: the test fails either way.
    if finder_atspi results "$@" >/dev/null; then
      echo "the search $name ended after the wait's deadline" >&2
    else
      echo "the search $name had not ended 30 s after the wait's deadline either" >&2
    fi
    fail "the search $name does not list ${*:2} with the status $1"
  }
  e2e_screenshot "$name" "$finder"
}
finder_window() { xdotool search --onlyvisible --name '^Message Finder$' 2>/dev/null | head -1; }
finder_shown() { [ -n "$(finder_window)" ]; }

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" 1 secret) || fail "preparing the accounts failed"
e2e_show_at_start Inbox
total=0
while IFS= read -r subject; do
  arrive "$subject"
  total=$((total + 1))
done <"$fixture"
mapfile -t work_expected < <(grep -i 'invoice' "$fixture")
[ "${#work_expected[@]}" -gt 0 ] && [ "${#work_expected[@]}" -lt "$total" ] ||
  fail "the fixture does not mix matching and other subjects"
large="Invoice with the scanned receipts"
arrive "$large" tester 40000
total=$((total + 1))
work_expected+=("$large")
arrive "Home invoice for the garden" tester2
arrive "Home lunch on Sunday" tester2
expected=("${work_expected[@]}" "Home invoice for the garden")

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
# ---- Account > Get New Mail with Shift: every account fetches
e2e_open_menu "$main_window" alt+a || fail "the Account menu did not open"
xdotool keydown shift key g keyup shift
e2e_wait_until "the messages of Work were not fetched" e2e_retrieved_at_least "$total"
e2e_wait_until "the messages of Home were not fetched" e2e_retrieved_at_least 2 tester2
sleep 1
e2e_screenshot main_window "$main_window"

# ---- Tools > Find Messages... (the menu's first entry)
e2e_open_menu "$main_window" alt+t || fail "the Tools menu did not open"
xdotool key Return
e2e_wait_until "Tools > Find Messages showed no finder window" finder_shown
finder=$(finder_window)
xdotool windowfocus --sync "$finder"
sleep 0.5
# The first row's text box has the focus: its field box is two back; three
# steps down choose Subject.
xdotool key shift+Tab shift+Tab Down Down Down Tab Tab
xdotool type --delay 30 "invoice"
xdotool key Return
status="Search finished, found: ${#expected[@]} messages in 2 folders"
/usr/bin/python3 "$here/finder_atspi.py" results "$status" "${expected[@]}" || {
  e2e_screenshot finder_results_wrong "$finder"
  fail "the finder does not list the messages whose subject holds \"invoice\""
}
e2e_screenshot finder_results "$finder"

# ---- A double click on the first found message shows it in the main window
first=$(/usr/bin/python3 "$here/finder_atspi.py" first) || fail "the finder lists no message: $first"
read -r x y opened <<<"$first"
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
/usr/bin/python3 "$here/finder_atspi.py" shown "The text of \"$opened\"" || {
  e2e_screenshot main_window_wrong "$main_window"
  e2e_screenshot finder_wrong "$finder"
  fail "the found message \"$opened\" is not shown in the main window"
}
e2e_screenshot main_window_shows_found "$main_window"

# ---- "Virtual Folder" with "Message is not replied" makes a filter folder
# under the current Inbox that takes the same messages, none of them replied
xdotool windowactivate --sync "$finder" 2>/dev/null || xdotool windowfocus --sync "$finder"
finder_atspi press Advanced "Message is not replied" >/dev/null || fail "the finder's replied option cannot be ticked"
finder_atspi press "Virtual Folder" >/dev/null || fail "the finder's Virtual Folder command cannot be pressed"
sleep 3
e2e_screenshot main_window_filter_folder "$main_window"

# ---- The folder tree: "Deselect all in account" over Home's node unticks its folders
xdotool windowraise "$finder"
finder_atspi press Options Home "Deselect all in account" >/dev/null ||
  fail "the finder's folder tree has no node of Home to untick"
sleep 0.3
e2e_screenshot finder_folder_tree "$finder"
search_shows finder_work_only "Search finished, found: ${#work_expected[@]} messages in 1 folders" "${work_expected[@]}"

# ---- The flag and size options over the fetched messages
finder_atspi press Advanced "Message is flagged" >/dev/null || fail "the finder's flagged option cannot be ticked"
search_shows finder_flagged "Search finished, nothing was found"
finder_atspi press Advanced "Message is flagged" "Size is LARGER than" >/dev/null ||
  fail "the finder's size option cannot be ticked"
finder_atspi value "Size is LARGER than" 20 >/dev/null || fail "the finder's size cannot be set"
sleep 0.3
e2e_screenshot finder_options "$finder"
search_shows finder_larger "Search finished, found: 1 messages in 1 folders" "$large"

e2e_stop_program
filter_line=$(e2e_filter_folders)
[ "$(cut -d'|' -f2,3,5 <<<"$filter_line")" = "TFilterMailFolder|${#expected[@]}|8" ] ||
  fail "the finder's filter folder does not hold the ${#expected[@]} found messages with the not-replied flag: $filter_line"
if e2e_log_text "$log" | grep -E 'Message Finder: not available|Find Messages: not available' >/dev/null; then
  fail "the finder still says it is not available"
fi
echo "ok"
