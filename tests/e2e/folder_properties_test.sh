#!/usr/bin/env bash
# A folder's properties from the main window's menu, on a virtual display
# with the POP3 account Work of a private Dovecot on 127.0.0.1: with the
# Inbox current, "Folder > New Folder..." makes the folder Projects under
# it, which the tree then shows; "Folder > Folder Properties..." opens its
# dialog, where the name becomes Clients on OK. The account's stored folders
# hold Inbox\Clients and no Projects. After a restart with Clients shown,
# its properties dialog opens on it; "Folder > Delete Folder" asks "Delete
# Mail Folder", and Escape keeps the folder. A picture of the main window
# and of the dialogs is kept.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm xdotool Xvfb python3

e2e_pop3_peer

# The account's folders as the store holds them, one path a line.
stored_folders() {
  e2e_filter_folders >/dev/null
  cut -d'|' -f1 "$work/folders.txt"
}
dialog_shown() { dialog=$(e2e_next_dialog); [ -n "$dialog" ]; }
dialog_gone() { [ -z "$(e2e_next_dialog)" ]; }
# Opens "Folder Properties..." of the current folder, waits for its dialog
# and checks that its title names the folder NAME.
open_properties() { # NAME
  e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
  xdotool key p
  e2e_wait_until "the folder properties dialog did not open" dialog_shown
  sleep 0.5
  local title
  title=$(xdotool getwindowname "$dialog")
  case "$title" in *"$1"*) ;; *) fail "the properties dialog is not the one of $1: $title" ;; esac
}

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" 1 secret) || fail "preparing the account failed"
e2e_show_at_start Inbox

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"

# ---- A new folder from the menu
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key n
e2e_wait_until "the new folder dialog did not open" dialog_shown
sleep 0.5
xdotool type --delay 20 Projects
xdotool key Return
e2e_wait_until "the new folder dialog did not close" dialog_gone
sleep 1
e2e_screenshot folder_made "$main_window"

# ---- Its properties: the name becomes Clients
open_properties Projects
e2e_screenshot folder_properties_general "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 Clients
xdotool key Return
e2e_wait_until "the folder properties dialog did not close" dialog_gone
sleep 1
e2e_screenshot folder_renamed "$main_window"
e2e_stop_program
names=$(stored_folders)
echo "$names"
grep -qx 'Inbox\\Clients' <<<"$names" || fail "no folder Inbox\\Clients is stored"
! grep -q 'Projects' <<<"$names" || fail "the folder Projects is still stored"

# ---- After a restart the folder is back under its new name: shown at the
# start, its properties dialog opens on it.
e2e_show_at_start "Inbox\\Clients"
e2e_run_until_main_window ./pellam
e2e_close_tip
xdotool windowfocus --sync "$main_window"
sleep 1
e2e_screenshot folder_restarted "$main_window"
open_properties Clients
e2e_screenshot folder_properties_restarted "$dialog"
xdotool key Escape
e2e_wait_until "the folder properties dialog did not close on Escape" dialog_gone

# ---- "Folder > Delete Folder" asks first; Escape keeps the folder.
e2e_open_menu "$main_window" alt+o || fail "the Folder menu did not open"
xdotool key d
e2e_wait_until "Delete Mail Folder did not open" dialog_shown
sleep 0.5
case "$(xdotool getwindowname "$dialog")" in "Delete Mail Folder"*) ;;
  *) fail "the question is not Delete Mail Folder: $(xdotool getwindowname "$dialog")" ;; esac
e2e_screenshot delete_mail_folder "$dialog"
xdotool key Escape
e2e_wait_until "Delete Mail Folder did not close on Escape" dialog_gone
e2e_stop_program
stored_folders | grep -qx 'Inbox\\Clients' || fail "the folder Clients is gone after Escape"
echo "ok"
