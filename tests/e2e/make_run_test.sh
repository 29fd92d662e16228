#!/usr/bin/env bash
# What `make run` does on a fresh machine, on a virtual display: the program
# starts from its build folder with no MAIL/ beside it, so its working
# directory is ~/.local/share/pellam and its settings go to ~/.config/pellam.
# The first run sets up the key token (a new PIN, twice), the ID and the master
# key through the program's dialogs and reaches the main window. Then the build
# folder is thrown away (as `make clean` does) and a new build starts: it finds
# the same store, asks for the same PIN only, and reaches the main window.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_private_home
unset XDG_DATA_HOME XDG_CONFIG_HOME SOFTHSM2_CONF PELLAM_TOKEN_PIN WAYLAND_DISPLAY
data="$HOME/.local/share/pellam"
e2e_start_xvfb

# Runs the build's program until its main window shows.
run_until_main_window() { e2e_run_until_main_window "$1/bin/pellam"; }

new_build() { mkdir -p "$1/bin"; e2e_place "$program" "$1/bin/pellam"; }

new_build "$work/build"
run_until_main_window "$work/build"
e2e_stop_program
for f in ondrlkey.dat token.dat ikey.chk softhsm2.conf; do
  [ -s "$data/$f" ] || { echo "no $f in $data after the first run"; ls -la "$data"; exit 1; }
done
[ -f "$HOME/.config/pellam/global.ini" ] || { echo "no global.ini in ~/.config/pellam"; exit 1; }
[ "$(ls -A "$work/build/bin")" = "pellam" ] || { echo "the first run wrote into the build folder:"; ls -A "$work/build/bin"; exit 1; }
key=$(od -An -tx1 "$data/ondrlkey.dat")

rm -rf "$work/build"
new_build "$work/build"
run_until_main_window "$work/build"
e2e_stop_program
[ "$answered" -eq 1 ] || { echo "the run after the new build answered $answered dialogs, not the PIN alone"; exit 1; }
[ "$key" = "$(od -An -tx1 "$data/ondrlkey.dat")" ] || { echo "the new build changed the identity file"; exit 1; }
echo "ok"
