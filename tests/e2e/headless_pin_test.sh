#!/usr/bin/env bash
# A start without a display and without PELLAM_TOKEN_PIN cannot ask for the
# key token's PIN: it says so on standard error and exits with 1, on the first
# run (the PIN of a new token) and on a later one (the PIN of the store).
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
# The program from a folder of its own, in the default layout of a user's home.
e2e_private_home
e2e_program_in_bin "$program"
unset XDG_DATA_HOME XDG_CONFIG_HOME SOFTHSM2_CONF PELLAM_TOKEN_PIN DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
data="$HOME/.local/share/pellam"

expect_cannot_ask() {
  local what="$1"
  set +e
  timeout 60 "$work/bin/pellam" >"$work/out.txt" 2>"$work/err.txt"
  local code=$?
  set -e
  [ "$code" -eq 1 ] || { echo "$what: exit code $code"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
  grep -q "no display to ask for the key token's PIN" "$work/err.txt" ||
    { echo "$what: standard error was:"; cat "$work/err.txt"; exit 1; }
}

expect_cannot_ask "first run"
[ ! -s "$data/ondrlkey.dat" ] || { echo "an identity was made without a PIN"; exit 1; }

# A run that has the PIN sets the store up; a later run without it cannot open it.
PELLAM_TOKEN_PIN=1234 "$work/bin/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$data/ex_log.txt"
e2e_stop_program
[ -s "$data/ondrlkey.dat" ] || { echo "no identity file in $data"; exit 1; }
expect_cannot_ask "later run"
echo "ok"
