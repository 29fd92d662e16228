#!/usr/bin/env bash
# A first start without a display cannot show the new-account wizard: a
# check of all accounts on a fresh profile says that no account is set up and
# exits with 1 instead of waiting on a window nobody sees. The time-out below
# only keeps a hang from holding the suite.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_private_home
e2e_program_in_bin "$program"
# The first start's wizard is met as a user meets it; the key token's PIN is
# given, so the wizard is the only window the start would need.
unset PELLAM_TEST_FIRST_ACCOUNT PELLAM_TEST_LOGIN SOFTHSM2_CONF DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen PELLAM_TOKEN_PIN=1234

set +e
timeout 30 "$work/bin/pellam" /CHECKALL >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
[ "$code" -ne 124 ] || { echo "the first start without a display did not end"; cat "$work/err.txt"; exit 1; }
[ "$code" -eq 1 ] || { echo "exit code $code"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
grep -qx "no account is set up: start Pellam once on a display to create one" "$work/err.txt" ||
  { echo "standard error was:"; cat "$work/err.txt"; exit 1; }
echo "ok"
