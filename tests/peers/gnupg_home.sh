#!/usr/bin/env bash
# Makes a GnuPG home for the OpenPGP tests in folder $1 (created 0700):
# Ann <ann@example.org> and Carl <carl@example.org> without a pass phrase,
# Bob <bob@example.org> with the pass phrase "bob pass". Beside the keys
# it leaves each one's certificate (ann.cert, bob.cert, carl.cert) and the
# secret keys of Ann and Carl (ann.key, carl.key) for the other OpenPGP
# programs the tests compare with. "stop" as $2 ends the home's agent.
set -euo pipefail
home=$1
export GNUPGHOME=$home
if [ "${2:-}" = stop ]; then
  gpgconf --kill gpg-agent 2>/dev/null || true
  exit 0
fi
mkdir -p "$home"
chmod 700 "$home"
# A fixed protection count (no calibration when Bob's key is made); the
# agent keeps no pass phrase, so the program's own cache is what is tested.
printf 's2k-count 65536\nallow-loopback-pinentry\ndefault-cache-ttl 0\nmax-cache-ttl 0\n' >"$home/gpg-agent.conf"
# The home's agent is started here: it returns once its socket listens, so
# no gpg run depends on how long a loaded machine takes to start one for it
# (gpg gives up after a few seconds).
gpg-agent --homedir "$home" --daemon >/dev/null 2>"$home/agent.txt" ||
  { echo "the agent did not start: $(cat "$home/agent.txt")" >&2; exit 1; }
# What gpg says goes to the caller only when a step fails.
gen() {
  local said
  said=$(gpg --batch --pinentry-mode loopback --passphrase "$2" --quick-gen-key "$1" future-default default never 2>&1) ||
    { echo "making the key of $1 failed: $said" >&2; return 1; }
}
gen 'Ann <ann@example.org>' ''
gen 'Bob <bob@example.org>' 'bob pass'
gen 'Carl <carl@example.org>' ''
for who in ann bob carl; do gpg --batch --export "<$who@example.org>" >"$home/$who.cert"; done
for who in ann carl; do gpg --batch --export-secret-keys "<$who@example.org>" >"$home/$who.key"; done
