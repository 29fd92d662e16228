#!/usr/bin/env bash
# Checks from the command line without a display (the offscreen platform)
# whose connection cannot be secured, and one that goes on in clear:
# - POP3 over TLS to openssl s_server with a certificate of no trusted root:
#   nobody can answer a trust question, so the check fails at once with the
#   reason and exit 1 (not after the prompt's time-out of minutes); so does
#   an IMAP check over TLS to the same server;
# - STLS to a server that does not offer it: the check is done, and a line
#   says that the connection went unencrypted;
# - STLS to a Dovecot that accepts only TLS 1.3: the handshake ends without
#   an alert, the check fails with exit 1 and says what that likely means,
#   and the messages stay on the server.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools openssl dovecot python3

e2e_make_work
script_pid=""
cleanup_peers() {
  [ -n "$script_pid" ] && kill "$script_pid" 2>/dev/null || true
  [ -d "$work/s_server" ] && bash "$peers/openssl_s_server.sh" stop "$work/s_server" >/dev/null 2>&1 || true
  [ -d "$work/dovecot" ] && bash "$peers/dovecot.sh" stop "$work/dovecot" >/dev/null 2>&1 || true
  e2e_cleanup
}
trap cleanup_peers EXIT
e2e_mail_work
[ "$QT_QPA_PLATFORM" = offscreen ] || fail "the test runs the program without a display"

# The first run sets up the store key; then the account.
"$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
pid=$!
e2e_wait_for_startup "$log" 1
e2e_stop_program
pid=""

# ---- POP3 over TLS with a certificate of no trusted root
mkdir -p "$work/s_server"
bash "$peers/openssl_s_server.sh" start "$work/s_server" >"$work/s_server.txt" 2>&1 ||
  { cat "$work/s_server.txt"; fail "openssl s_server did not start"; }
tls_port=$(value PORT "$work/s_server.txt")
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret && ./prepare_accounts --receive-tls Work 2 "$tls_port") ||
  fail "preparing the account failed"
e2e_run_program /CHECK Work
[ "$code" -eq 1 ] || fail "the check of an untrusted server ended with $code"
grep -E "^Work: check failed: .*could not be put to the user: The program runs without a display" \
  "$work/out.txt" >/dev/null || fail "no line with the account and the reason"

# ---- IMAP over TLS to the same server: the check ends at its error too,
# with the account, the reason and exit 1
(cd "$work" && ./prepare_accounts --imap Work "$tls_port" secret && ./prepare_accounts --receive-tls Work 2 "$tls_port") ||
  fail "preparing the IMAP account failed"
e2e_run_program /CHECK Work
[ "$code" -eq 1 ] || fail "the IMAP check of an untrusted server ended with $code"
grep -E "^Work: check failed: The TLS handshake with the IMAP server localhost on port $tls_port failed: Unknown CA$" \
  "$work/out.txt" >/dev/null || { cat "$work/out.txt"; fail "no line with the IMAP account and the reason"; }
bash "$peers/openssl_s_server.sh" stop "$work/s_server" >/dev/null 2>&1 || true

# ---- STLS asked for, not offered: in clear, and said so
cat >"$work/clear.script" <<'EOF'
S +OK ready <1.2@test>
C CAPA
S +OK
S USER
S .
C APOP tester [0-9a-f]{32}
S +OK in
C STAT
S +OK 0 0
C QUIT
S +OK bye
EOF
python3 "$peers/imap_script_peer.py" "$work/clear.script" >"$work/clear.txt" 2>&1 &
script_pid=$!
for _ in $(seq 1 100); do grep -q '^PORT=' "$work/clear.txt" && break; sleep 0.05; done
clear_port=$(value PORT "$work/clear.txt")
[ -n "$clear_port" ] || fail "the scripted server did not start"
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret && ./prepare_accounts --receive-tls Work 1 "$clear_port") ||
  fail "preparing the account failed"
e2e_run_program /CHECK Work
[ "$code" -eq 0 ] || fail "the check in clear ended with $code"
grep -qx "Work: check done, 0 new messages" "$work/out.txt" || fail "no line for the check"
[ "$(grep -c "^Work: the server does not offer STARTTLS: the connection went unencrypted$" "$work/out.txt")" -eq 1 ] ||
  fail "not one line saying that the check went on in clear"
wait "$script_pid" || fail "the scripted server saw another exchange"
script_pid=""

# ---- STLS to a Dovecot of only TLS 1.3
bash "$peers/dovecot.sh" start "$work/dovecot" pop3 apop tls13 >"$work/dovecot.txt" 2>&1 ||
  { cat "$work/dovecot.txt"; fail "Dovecot did not start"; }
pop3_port=$(value POP3_PORT "$work/dovecot.txt")
maildir="$work/dovecot/mail/tester/Maildir"
mkdir -p "$maildir/new" "$maildir/cur" "$maildir/tmp"
for n in 1 2 3; do
  printf 'From: a@example.test\r\nSubject: kept %s\r\n\r\nbody\r\n' "$n" >"$maildir/new/$n.e2e"
done
[ "$(id -u)" = 0 ] && chown -R dovecot:dovecot "$work/dovecot/mail"
(cd "$work" && ./prepare_accounts --mail Work 1 1 secret && ./prepare_accounts --receive-tls Work 1 "$pop3_port") ||
  fail "preparing the account failed"
e2e_run_program /CHECK Work
[ "$code" -eq 1 ] || fail "the check of a server of only TLS 1.3 ended with $code"
grep -F "Work: check failed: " "$work/out.txt" |
  grep -qF "the server closed the connection during the TLS handshake; it may accept only TLS 1.3 or other ciphers" ||
  fail "no line saying why the handshake ended"
! grep -q "Success" "$work/out.txt" || fail "a failure reads as a success"
[ "$(find "$maildir" -type f -name '*.e2e*' | wc -l)" -eq 3 ] || fail "messages left the server"
echo "TLS command-line checks passed"
