#!/usr/bin/env bash
# --help, -h and --version answer on standard output and exit with 0 without
# starting the program: no display is needed and no folder is made.
set -euo pipefail
program="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_make_work
e2e_untouched_folders
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

run() {
  set +e
  timeout 30 "$program" "$@" >"$work/out.txt" 2>"$work/err.txt"
  local code=$?
  set -e
  [ "$code" -eq 0 ] || { echo "$*: exit code $code"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
  [ ! -s "$work/err.txt" ] || { echo "$*: standard error was:"; cat "$work/err.txt"; exit 1; }
}

run --help
help=$(cat "$work/out.txt")
echo "$help" | head -1 | grep '^Usage: pellam' >/dev/null || { echo "no usage line"; echo "$help"; exit 1; }
for switch in -h --help --version --workdir=FOLDER /STARTUP_TIMING_LOG /Reg:NAME /DELAY /LOGIPRESOLVER \
    /NO_GETADDRINFO /NOIKEYPOLL /POP3FORCETOP /DISABLE_NTLM_SELF_TEST /REMOVE_ALL_PLUGINS /TESTASLR; do
  echo "$help" | grep -F -- "$switch" >/dev/null || { echo "--help does not name $switch"; exit 1; }
done
# Every command of the switch table, and the start-up switches read elsewhere,
# on a line of its own with what it does.
for switch in /TERMINATE /EXIT /SMARTEXIT /ACTIVATE /MIN /LDIFNOUTF /CHECKALL /SENDALL /SEND /CHECK /MAIL \
    /IMPORT /EXPORT /CARDFILE /LDIFIMPORT /LDIFEXPORT /FOCUS /REFRESHAB /SIMULATE_DEP_MODE: /SIMULATE_EXCEPTION: \
    /GETPROCESSID: /OPEN: /O: mailto: /ADD /REFILTER /OP: /MsgID: /URL: PLvars:values /IMAPTRACE \
    /BATCH /LOGIN /LNG= /DEDUPIGNOREMSGID /DEDUPIGNORETOMSGID; do
  echo "$help" | grep -E -- "^  $switch([^ ]| [^ ]+)* +[a-zA-Z(].{8,}" >/dev/null ||
    { echo "--help has no line of $switch with what it does"; echo "$help"; exit 1; }
done
run -h
[ "$(cat "$work/out.txt")" = "$help" ] || { echo "-h differs from --help"; exit 1; }
# The first switch of its kind answers, wherever it stands.
run /STARTUP_TIMING_LOG --help
[ "$(cat "$work/out.txt")" = "$help" ] || { echo "--help after another switch differs"; exit 1; }

run --version
grep -qE '^Pellam [0-9]+\.[0-9]+\.[0-9]+$' "$work/out.txt" || { echo "version line:"; cat "$work/out.txt"; exit 1; }
[ "$(wc -l <"$work/out.txt")" -eq 1 ] || { echo "more than the version line"; cat "$work/out.txt"; exit 1; }

[ ! -e "$XDG_DATA_HOME" ] && [ ! -e "$XDG_CONFIG_HOME" ] || { echo "the program started: a folder was made"; exit 1; }
echo "ok"
