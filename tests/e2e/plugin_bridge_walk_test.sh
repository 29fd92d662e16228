#!/usr/bin/env bash
# A plug-in reaches the program's data through the core bridge alone: on a
# virtual display the program's first run sets up the key token, the helper
# writes a POP3 account "Work" whose Inbox holds three messages and the
# plug-in settings naming the bridge test plug-in, and the second run loads
# it. Once the main window shows, the plug-in loads a glyph file through the
# bridge and walks every account, folder and message, writing per folder its
# full path, its message count and the subjects. Each count equals what the
# store holds for the folder, and the subjects those of the messages the
# store gives for it.
set -euo pipefail
program="$1"
prepare="${2:-}"
read_inbox="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
[ -n "$read_inbox" ] && [ -x "$read_inbox" ] || { echo "no reading helper given"; exit 1; }
plugin="${PELLAM_TEST_PLUGIN_DIR:-}/plx_bridge.so"
[ -f "$plugin" ] || { echo "skipped: the test plug-in $plugin is not built"; exit 77; }
source "$here/e2e_lib.sh"
fail() { echo "$1"; exit 1; }

e2e_need_tools Xvfb xdotool xwininfo python3
e2e_make_work
e2e_place "$program" "$work/pellam"
e2e_place "$prepare" "$work/prepare_accounts"
e2e_place "$read_inbox" "$work/read_inbox"
mkdir -p "$work/MAIL" "$work/glyphs"
cp "$here/../../testdata/plugins/bridge_glyphs.xml" "$here/../../testdata/plugins/bridge_glyphs.png" "$work/glyphs/"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
export PELLAM_TEST_BRIDGE_WALK="$work/walk.txt"
export PELLAM_TEST_BRIDGE_GLYPHS="$work/glyphs/bridge_glyphs.xml"
e2e_start_xvfb

run_until_main_window() { e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$work/pellam"; }

run_until_main_window
e2e_stop_program
[ ! -e "$PELLAM_TEST_BRIDGE_WALK" ] || fail "a plug-in ran before any was configured"
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --plugin "$plugin") || fail "writing the plug-in settings failed"

run_until_main_window
walked() { grep -qx end "$PELLAM_TEST_BRIDGE_WALK" 2>/dev/null; }
e2e_wait_until "the plug-in did not walk the accounts" walked
e2e_stop_program
cat "$PELLAM_TEST_BRIDGE_WALK"

grep -qxP 'glyphs\t0' "$PELLAM_TEST_BRIDGE_WALK" || fail "LoadGlyphs did not load the glyph file"

# What the store holds: each folder's path and total, and the subjects of
# its messages.
(cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox --folders Work) >"$work/folders.txt" 2>"$work/folders-err.txt" ||
  { cat "$work/folders-err.txt"; fail "the folders cannot be read"; }
[ -s "$work/folders.txt" ] || fail "the store lists no folder"
inbox_seen=0
while IFS='|' read -r path class total unread _; do
  [ -n "$path" ] || continue
  full="\\\\Work\\${path#\\}"
  line=$(P="$full" awk -F'\t' '$1 == ENVIRON["P"]' "$PELLAM_TEST_BRIDGE_WALK")
  [ -n "$line" ] || fail "the plug-in did not reach the folder $path"
  count=$(printf '%s\n' "$line" | cut -f2)
  [ "$count" = "$total" ] || fail "the plug-in counted $count messages in $path, the store holds $total"
  got=$(printf '%s\n' "$line" | cut -f3- | tr '\t' '\n' | sed '/^$/d' | sort)
  want=""
  # A folder without messages has no message base to read.
  if [ "$total" != 0 ]; then
    rm -rf "$work/msgs" && mkdir "$work/msgs"
    (cd "$work" && PELLAM_TOKEN_PIN=1234 ./read_inbox Work "$work/msgs" "$path") >/dev/null 2>"$work/read-err.txt" ||
      { cat "$work/read-err.txt"; fail "the messages of $path cannot be read"; }
    want=$(for f in "$work"/msgs/*.eml; do
      [ -e "$f" ] || continue
      sed -n 's/^Subject: \(.*\)\r\{0,1\}$/\1/p' "$f" | head -1 | tr -d '\r'
    done | sort)
  fi
  [ "$got" = "$want" ] || fail "the plug-in's subjects of $path were [$got], the store's [$want]"
  [ "${path#\\}" = "Inbox" ] && [ "$total" = 3 ] && inbox_seen=1
done <"$work/folders.txt"
[ "$inbox_seen" = 1 ] || fail "the Inbox with its three messages was not among the folders"
echo "ok"
