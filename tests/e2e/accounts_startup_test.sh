#!/usr/bin/env bash
# Starts the program with a working directory that holds two accounts: a
# first run sets up the store key, the helper writes an account list of three
# entries whose middle folder is missing, and the second run must load the
# two accounts, run the model's steps in stage and priority order and store
# and free the model at shutdown.
set -euo pipefail
program="$1"
prepare="${2:-}"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work

# The working directory is MAIL/ beside the program, so both run from copies.
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen
# A run without a display answers the key token's PIN prompts from here (tests only).
export PELLAM_TOKEN_PIN=1234
unset SOFTHSM2_CONF

log="$work/MAIL/ex_log.txt"
as_text() { e2e_log_text "$log"; }

# One run until its start-up ends, then SIGTERM; the exit code must be 0.
run_once() {
  "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
  pid=$!
  e2e_wait_for_startup "$log" "$1"
  e2e_stop_program
}

run_once 1
(cd "$work" && ./prepare_accounts) || { echo "preparing the accounts failed"; exit 1; }
[ -f "$work/MAIL/USERDEPT.ENI" ] || { echo "no account list written"; exit 1; }
grep -q "Alpha" "$work/MAIL/USERDEPT.ENI" && { echo "the account list is not enciphered"; exit 1; }
: >"$log"
run_once 1

second=$(as_text)
echo "$second" | grep ':LoadUsersDepotData Count=3$' >/dev/null || { echo "the account list was not read"; echo "$second"; exit 1; }
echo "$second" | grep ':LoadSettings Alpha$' >/dev/null || { echo "account Alpha not loaded"; echo "$second"; exit 1; }
echo "$second" | grep ':LoadSettings Beta$' >/dev/null || { echo "account Beta not loaded"; echo "$second"; exit 1; }
if echo "$second" | grep 'LoadSettings Gone' >/dev/null; then echo "the missing folder made an account"; exit 1; fi

# Each step's name is written when it ends: the order of the names is the
# order the steps ran in.
steps='InitRecords|CheckRootUser|StartupUsers|CheckWDir|Startup time is [0-9]+|StoreBeforeFinalize|FinalizeUserGroups|FinalizeRecords'
order=$(echo "$second" | grep -oE ":($steps)$" | sed 's/^://; s/Startup time is [0-9]*/Startup/' | tr '\n' ' ')
echo "order: $order"
[ "$order" = "InitRecords CheckRootUser StartupUsers CheckWDir Startup StoreBeforeFinalize FinalizeUserGroups FinalizeRecords " ] ||
  { echo "steps out of order"; echo "$second"; exit 1; }
# Inside the steps: the main settings in "InitRecords", the account list in
# "StartupUsers", the workplace settings stored in "StoreBeforeFinalize" (the
# running program may store them before, too: the day's birthday check does,
# so stores in a row count once).
inner=$(echo "$second" | grep -oE ':(Config_LoadSettings|InitRecords|LoadUsersDepotData Count=3|StartupUsers|StoreWorkplaceSettingsEx - Finish|StoreBeforeFinalize)$' | uniq | tr '\n' ' ')
[ "$inner" = ":Config_LoadSettings :InitRecords :LoadUsersDepotData Count=3 :StartupUsers :StoreWorkplaceSettingsEx - Finish :StoreBeforeFinalize " ] ||
  { echo "step contents out of order: $inner"; exit 1; }
[ -f "$work/global.ini" ] || { echo "global.ini not stored"; exit 1; }
echo "ok"
