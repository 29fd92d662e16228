#!/usr/bin/env bash
# Starts the program on a virtual display in an empty working directory. The
# first run sets up the key token (a new PIN, twice), the ID and the master
# key through the program's own dialogs, which the test answers by typing;
# then the main window, titled "Pellam", must appear. A second run loads the
# key after asking for the PIN and shows the main window again.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_place "$program" "$work/pellam"
mkdir -p "$work/MAIL"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program
for f in ondrlkey.dat token.dat ikey.chk; do [ -s "$work/MAIL/$f" ] || { echo "no $f after the first run"; exit 1; }; done
key=$(od -An -tx1 "$work/MAIL/ondrlkey.dat")

run_until_main_window
e2e_stop_program
[ "$key" = "$(od -An -tx1 "$work/MAIL/ondrlkey.dat")" ] || { echo "the second run changed the identity file"; exit 1; }
echo "ok"
