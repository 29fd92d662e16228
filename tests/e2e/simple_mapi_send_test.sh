#!/usr/bin/env bash
# Another program sends mail through the running program with Simple MAPI:
# a program in C linked with libpellam-mapi.so ($PELLAM_MAPI_SEND), on a
# virtual display, against a private Dovecot (the account's logon) and
# Postfix on 127.0.0.1. One account, Work (as "tester"):
# - MAPISendMail without the dialog flag, with two attachments, answers 0 and
#   Postfix delivers the message to Ann with its subject, its note and both
#   attachments byte for byte;
# - with the dialog flag the message editor opens with the message, and the
#   program waits for it: Send in the editor stores the message, and 0 is
#   what the program gets back once the editor has closed.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot doveadm postfix xdotool Xvfb python3
[ "$(id -u)" = 0 ] || { echo "skipped: a private Postfix needs root (its master runs as root)"; exit 77; }
mapi_send="${PELLAM_MAPI_SEND:?the test needs the Simple MAPI test program}"

e2e_mail_peers tester,tester2,ann
delivered="$work/postfix/vmail/ann/new"

# The first run sets up the store key; then the account.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
(cd "$work" && ./prepare_accounts --mail Work "$pop3_port" "$smtp_port" secret) || fail "preparing the account failed"

e2e_start_xvfb
cd "$work"
e2e_run_until_main_window ./pellam
e2e_close_tip
socket="$XDG_RUNTIME_DIR/pellam/simplemapi"
socket_there() { [ -S "$socket" ]; }
e2e_wait_until "the program does not listen for Simple MAPI calls" socket_there

# Two attachments: random bytes and a text of two lines (line ends of this
# system, as a Maildir keeps them).
python3 - "$work/data.bin" "$work/notes.txt" <<'PY'
import random, sys
open(sys.argv[1], "wb").write(bytes(random.Random(11).getrandbits(8) for _ in range(40 * 1024)))
open(sys.argv[2], "wb").write(b"first line\nsecond line 100%\n")
PY

# Checks the message delivered as number N (1-based, in arrival order):
# subject, note and the attachments named after the files, byte for byte.
check_delivered() { # N SUBJECT NOTE FILE...
  local n="$1" subject="$2" note="$3"
  shift 3
  delivered_n() { [ "$(ls "$delivered" 2>/dev/null | wc -l)" -ge "$n" ]; }
  e2e_wait_until "message $n was not delivered" delivered_n
  local copy
  copy="$delivered/$(ls -tr "$delivered" | sed -n "${n}p")"
  local out="${PELLAM_E2E_OUT:-$work/output}/$(basename "$0" .sh)"
  mkdir -p "$out"
  cp "$copy" "$out/delivered_$n.eml"
  python3 - "$copy" "$subject" "$note" "$@" <<'PY' || fail "message $n differs from what was sent"
import email, email.policy, os, sys
msg = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
subject, note, files = sys.argv[2], sys.argv[3], sys.argv[4:]
ok = True
if msg["Subject"] != subject:
    print("subject:", msg["Subject"]); ok = False
if "ann@example.test" not in str(msg["To"]):
    print("to:", msg["To"]); ok = False
body = msg.get_body(preferencelist=("plain",))
if body is None or note not in body.get_content():
    print("body:", body and body.get_content()); ok = False
parts = {p.get_filename(): p.get_payload(decode=True) for p in msg.iter_attachments()}
for f in files:
    name = os.path.basename(f)
    if parts.get(name) != open(f, "rb").read():
        print("attachment", name, "differs or is missing; attachments:", list(parts)); ok = False
sys.exit(0 if ok else 1)
PY
}

# ---- Without the dialog flag the message goes out at once.
subject1='Figures of 50% for "you"'
note1='See the two files, 100% as they are.'
"$mapi_send" Work ann@example.test "$subject1" "$note1" "$work/data.bin" "$work/notes.txt" \
  >"$work/mapi_send.txt" 2>&1 || { cat "$work/mapi_send.txt"; fail "MAPISendMail without the dialog failed"; }
grep -qx "MAPILogon 0 100" "$work/mapi_send.txt" || { cat "$work/mapi_send.txt"; fail "the logon did not answer session 100"; }
check_delivered 1 "$subject1" "$note1" "$work/data.bin" "$work/notes.txt"

# ---- With the dialog flag the editor opens; its Send is the answer.
subject2="Through the editor"
note2="Sent from the editor."
before=$(e2e_top_windows)
"$mapi_send" --dialog Work ann@example.test "$subject2" "$note2" "$work/notes.txt" >"$work/mapi_dialog.txt" 2>&1 &
dialog_pid=$!
editor_shown() {
  editor=$(comm -13 <(printf '%s\n' "$before") <(e2e_top_windows) | tail -1)
  [ -n "$editor" ]
}
e2e_wait_until "MAPISendMail with the dialog flag opened no editor" editor_shown
sleep 1
kill -0 "$dialog_pid" 2>/dev/null || { cat "$work/mapi_dialog.txt"; fail "the program did not wait for the editor"; }
xdotool windowfocus --sync "$editor" key ctrl+Return
dialog_done() { ! kill -0 "$dialog_pid" 2>/dev/null; }
e2e_wait_until "the program got no answer after the editor sent the message" dialog_done
wait "$dialog_pid" || { cat "$work/mapi_dialog.txt"; fail "MAPISendMail with the dialog did not answer 0"; }
grep -qx "MAPISendMail 0" "$work/mapi_dialog.txt" || { cat "$work/mapi_dialog.txt"; fail "no answer 0 for the editor's send"; }
check_delivered 2 "$subject2" "$note2" "$work/notes.txt"
echo "ok"
