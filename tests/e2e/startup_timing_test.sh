#!/usr/bin/env bash
# Starts the program in a temporary folder with "/STARTUP_TIMING_LOG", waits
# for the start-up timing line in the exception log, ends it with SIGTERM and
# expects a clean exit after the shutdown stage ran.
set -euo pipefail
program="$1"
work=$(mktemp -d)
trap 'if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# The working directory is MAIL/ beside the program, so the program runs from a copy.
cp "$program" "$work/pellam"
mkdir -p "$work/MAIL"
export QT_QPA_PLATFORM=offscreen
# A run without a display answers the key token's PIN prompts from here (tests only).
export PELLAM_TOKEN_PIN=1234
unset SOFTHSM2_CONF

"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!

log="$work/MAIL/ex_log.txt"
as_text() { iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null | tr -d '\r'; }
for _ in $(seq 1 200); do
  if [ -f "$log" ] && as_text | grep 'Startup time is [0-9]' >/dev/null; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then echo "the program ended early"; cat "$work/out.txt"; exit 1; fi
  sleep 0.05
done
as_text | grep 'Startup time is [0-9]' >/dev/null || { echo "no start-up timing line"; as_text; exit 1; }

# The log starts with the UTF-16LE byte-order mark.
[ "$(head -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = "fffe" ] || { echo "no byte-order mark"; exit 1; }

kill -TERM "$pid"
set +e
wait "$pid"
code=$?
set -e
pid=""
[ "$code" -eq 0 ] || { echo "exit code $code"; cat "$work/out.txt"; exit 1; }

# The shutdown stage ran: its first step of the program's own start-up unit
# wrote its name to the timing log after the message loop ended.
as_text | grep ':FreePipeThread$' >/dev/null || { echo "the shutdown stage did not run"; as_text; exit 1; }
# Steps appear in stage order: a start-up step before the timing line, the
# shutdown steps after it (two carry the name FreePipeThread: the start-up
# threads' and the command pipe's).
order=$(as_text | grep -nE ':(CheckPellamCommandLineOptions|Startup time is [0-9]+|FreePipeThread)$' | cut -d: -f1 | tr '\n' ' ')
echo "order: $order"
set -- $order
[ "$#" -eq 4 ] && [ "$1" -lt "$2" ] && [ "$2" -lt "$3" ] && [ "$3" -lt "$4" ] || { echo "stages out of order"; as_text; exit 1; }
echo "ok"
