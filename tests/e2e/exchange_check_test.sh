#!/usr/bin/env bash
# An Exchange account checked from the main window on a virtual display. With
# global.ini's "MapiProviderLibrary" naming the scripted provider of
# tests/mapi_fake (its mailbox given by PELLAM_MAPI_FAKE_SCRIPT), "Check Mail"
# (F4) runs the account's Exchange task: it creates the account's profile,
# logs on, opens the store, writes its protocol log and logs the logon in the
# account log, and receives the mailbox's messages: the Inbox's into the
# account's Inbox, a sub-folder's into a local folder made for it. A second
# check, in a new run of the program, fetches nothing again. Without a
# provider library the check ends with the error of the missing library and
# a summary of 0 messages.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e_lib.sh"

e2e_need_tools xdotool Xvfb python3 iconv
provider="${PELLAM_TEST_MAPI_DIR:?the test needs the scripted provider}/mapi_fake_full.so"
[ -f "$provider" ] || { echo "the scripted provider $provider is not built"; exit 1; }

e2e_make_work
e2e_mail_work
e2e_first_run
(cd "$work" && ./prepare_accounts --exchange Exchange mail.example.org jane) ||
  fail "preparing the Exchange account failed"

cat >"$work/mailbox.txt" <<'EOF'
store
prop 3400000B 1
prop 340D0003 0x30021
prop 35E00102 root
end
inbox
prop 3001001E Inbox
end
message m1
prop 0FF90102 rk-m1
prop 300B0102 sk-m1
stream 66590102 From: Ann <ann@example.org>\r\nTo: jane@example.org\r\nSubject: First from Exchange\r\nMessage-ID: <m1@example.org>\r\n\r\nThe first body.\r\n
end
message m2
prop 0FF90102 rk-m2
prop 300B0102 sk-m2
prop 001A001E IPM.Note
prop 0037001F Second from Exchange
prop 0C1F001F bob@example.org
prop 1000001F The second body.
end
message m3
prop 0FF90102 rk-m3
prop 300B0102 sk-m3
stream 66590102 From: Carl <carl@example.org>\r\nSubject: Project news\r\nMessage-ID: <m3@example.org>\r\n\r\nNews.\r\n
end
folder INBOX-ENTRY root
prop 3001001F Inbox
prop 3613001F IPF.Note
prop 36020003 2
prop 360A000B 0
contains m1
contains m2
end
folder projects root
prop 3001001F Projects
prop 3613001F IPF.Note
prop 36020003 1
prop 360A000B 0
contains m3
end
EOF
export PELLAM_MAPI_FAKE_SCRIPT="$work/mailbox.txt"

# Names LIBRARY as the provider in the section General of global.ini.
set_provider() { # LIBRARY
  python3 - "$work/global.ini" "$1" <<'PY' || fail "the provider could not be named in global.ini"
import sys
path, library = sys.argv[1], sys.argv[2]
# The program writes the value back under the key's UTF-8 form, which a read prefers.
keys = ("MapiProviderLibrary=", "MapiProviderLibraryAbsUTF8=")
lines = [l for l in open(path, encoding="latin-1").read().split("\n") if not l.startswith(keys)]
at = next((i for i, l in enumerate(lines) if l.strip() == "[General]"), None)
if at is None:
    lines = ["[General]"] + lines
    at = 0
lines.insert(at + 1, "MapiProviderLibrary=" + library)
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY
}

protocol_log() { find "$work/MAIL" -name account_exchange.log | head -1; }
protocol_text() { local f; f=$(protocol_log); [ -n "$f" ] && e2e_log_text "$f"; }
# The sessions the protocol log has seen to their end.
sessions_ended() { protocol_text | grep -c "Finalized!" || true; }
account_log() { (cd "$work" && ./read_inbox --log Exchange) || fail "the account log cannot be read"; }

check_mail() { # SESSIONS SHOT
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" F4
  ended() { [ "$(sessions_ended)" -ge "$1" ]; }
  e2e_wait_until "Check Mail did not run the Exchange task to its end" ended "$1"
  sleep 1
  e2e_find_main_window
  e2e_screenshot "$2" "$main_window"
  e2e_stop_program
}

# ---- with the scripted provider
set_provider "$provider"
e2e_start_xvfb
cd "$work"
check_mail 1 exchange_check
protocol_text | grep -q "Logged on with profile \"Pellam jane@mail_example_org\"" ||
  { protocol_text; fail "the protocol log does not show the logon"; }
protocol_text | grep -q "Store support mask: ANSI_OK, ATTACH_OK, ENTRYID_UNIQUE." ||
  { protocol_text; fail "the protocol log does not show the store"; }
[ "$(head -c 2 "$(protocol_log)" | od -An -tx1 | tr -d ' \n')" = "fffe" ] ||
  fail "the protocol log does not begin with the byte-order mark"
account_log >"$work/account-log.txt"
grep -q 'connected to the Exchange server "mail.example.org" as user "jane"' "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not show the logon"; }
grep -q "connection finished - 3 messages received" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not show the session's end"; }
# The messages are in the account's folders, read from the program's own store.
mkdir -p "$work/inbox" "$work/projects" "$work/inbox-again"
inbox_count=$(./read_inbox Exchange "$work/inbox") || fail "the Exchange account's Inbox cannot be read"
[ "$inbox_count" = 2 ] || fail "the Inbox holds $inbox_count messages, not the 2 of the Exchange Inbox"
grep -q "^Subject: First from Exchange" "$work/inbox/1.eml" "$work/inbox/2.eml" ||
  fail "the Inbox lacks the message stored in its Internet form"
grep -q "Second from Exchange" "$work/inbox/1.eml" "$work/inbox/2.eml" ||
  fail "the Inbox lacks the message converted from its properties"
projects_count=$(./read_inbox Exchange "$work/projects" Projects) ||
  fail "the local folder of the Exchange folder Projects cannot be read"
[ "$projects_count" = 1 ] && grep -q "^Subject: Project news" "$work/projects/1.eml" ||
  fail "the local folder Projects does not hold the Exchange folder's message"

# ---- a second check, in a new run, fetches nothing again
check_mail 2 exchange_check_again
account_log >"$work/account-log.txt"
grep -q "connection finished - 0 messages received" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the second check fetched messages again"; }
inbox_count=$(./read_inbox Exchange "$work/inbox-again") || fail "the Exchange account's Inbox cannot be read"
[ "$inbox_count" = 2 ] || fail "after the second check the Inbox holds $inbox_count messages"

# ---- without a provider library
set_provider "$work/no-such-provider.so"
check_mail 3 exchange_no_provider
account_log >"$work/account-log.txt"
grep -q "Error loading MAPI Library" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not show the missing library"; }
grep -qF "The MAPI provider library \"$work/no-such-provider.so\" could not be loaded: $work/no-such-provider.so: cannot open shared object file" "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not give the loader's reason"; }
grep -qF 'The setting "MapiProviderLibrary" (global.ini, section General) names the library.' "$work/account-log.txt" ||
  { cat "$work/account-log.txt"; fail "the account log does not name the setting of the library"; }
[ "$(grep -c "connection finished - 0 messages received" "$work/account-log.txt")" = 2 ] ||
  { cat "$work/account-log.txt"; fail "the check without a provider did not end with its summary"; }
echo "the Exchange account's Check Mail receives through the provider, once, and reports a missing one"
