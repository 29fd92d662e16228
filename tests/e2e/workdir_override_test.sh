#!/usr/bin/env bash
# The switch --workdir= and the setting "Working Directory" of global.ini take
# the place of the default working directory: the store is set up where they
# name, and nothing goes to ~/.local/share/pellam.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_private_home
e2e_program_in_bin "$program"
export QT_QPA_PLATFORM=offscreen PELLAM_TOKEN_PIN=1234
unset XDG_DATA_HOME XDG_CONFIG_HOME SOFTHSM2_CONF

# One run until its start-up ends in the folder Dir, then SIGTERM; exit code 0.
run_in() {
  local dir="$1"; shift
  rm -f "$dir/ex_log.txt"  # the timing line of an earlier run must not count
  "$work/bin/pellam" /STARTUP_TIMING_LOG "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  e2e_wait_for_startup "$dir/ex_log.txt"
  e2e_stop_program
  [ -s "$dir/ondrlkey.dat" ] || { echo "no identity file in $dir"; exit 1; }
}

# A relative switch is taken from the current folder.
(cd "$work" && run_in "$work/by switch" "--workdir=by switch")
mkdir -p "$HOME/.config/pellam"
printf '[General]\r\nWorking Directory=%s\r\n' "$work/by setting" >"$HOME/.config/pellam/global.ini"
run_in "$work/by setting"
# The switch wins over the setting.
run_in "$work/by switch" "--workdir=$work/by switch"
[ ! -e "$HOME/.local/share/pellam" ] || { echo "the default folder was used"; ls -A "$HOME/.local/share/pellam"; exit 1; }
echo "ok"
