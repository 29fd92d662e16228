#!/usr/bin/env bash
# Makes the OpenPGP verdict fixtures with gpg, all at a fixed moment in 2021
# (--faked-system-time), so that each verdict holds whenever the tests run:
#   keys.asc        the public keys the reader has: Dora, Rita, Eric, Sam,
#                   Una, Mallory and the reader Rhea (not Zed's)
#   rita.rev        the revocation of Rita's key
#   ownertrust.txt  the reader trusts every key but Una's ultimately
#   rhea.sec.asc    the reader's secret key (no pass phrase)
#   *.asc           the messages: clear-signed by each signer, Mallory's text
#                   sent as Dora's, Sam's signature valid two days, Eric's key
#                   valid two days (both long expired), and text signed and
#                   encrypted to Rhea by each signer and by the stranger Zed;
#                   bad.asc is Dora's with its text changed after signing
#   *.sig           detached text-mode signatures of part.txt (a PGP/MIME
#                   signed part) by each signer; bad.sig is Dora's over
#                   another text
#   Peer's key: Rhea certified its user ID <peer@example.org>; Peer then
#   added <pother@example.org> himself, which the reader sees at unknown
#   validity. Peer signs by fingerprint, so gpg names no signer's user ID.
set -euo pipefail
cd "$(dirname "$0")"
home=$(mktemp -d)
trap 'GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$home"' EXIT
export GNUPGHOME=$home
at=20210301T120000
g() { gpg --batch --no-tty --faked-system-time "$at!" --pinentry-mode loopback --passphrase '' "$@"; }
for who in Dora Rita Sam Una Mallory Zed Rhea Peer; do
  g --quick-gen-key "$who <${who,,}@example.org>" ed25519 sign never 2>/dev/null
done
g --quick-gen-key 'Eric <eric@example.org>' ed25519 sign 2d 2>/dev/null
fpr() { gpg --batch --with-colons --fingerprint "<$1@example.org>" | awk -F: '/^fpr/{print $10; exit}'; }
g --quick-add-key "$(fpr rhea)" cv25519 encr never 2>/dev/null
g --default-cert-level 3 --local-user '<rhea@example.org>' --quick-sign-key "$(fpr peer)" 2>/dev/null
g --quick-add-uid '<peer@example.org>' 'Peer Other <pother@example.org>' 2>/dev/null
signer() { if [ "$1" = peer ]; then fpr peer; else echo "<$1@example.org>"; fi; }
expiry() { if [ "$1" = sam ]; then echo --default-sig-expire 2d; fi; }
text() { printf 'From %s: the meeting is at nine.\n' "$1"; }
printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nThe meeting is at nine.\r\n' >part.txt
for who in dora rita eric sam una mallory peer zed; do
  # shellcheck disable=SC2046
  text "$who" | g --clearsign $(expiry $who) --local-user "$(signer $who)" >"$who.asc"
  # shellcheck disable=SC2046
  g --armor --textmode --detach-sign $(expiry $who) --local-user "$(signer $who)" <part.txt >"$who.sig"
  # shellcheck disable=SC2046
  text "$who" | g --armor --sign --encrypt $(expiry $who) --local-user "$(signer $who)" \
    --recipient '<rhea@example.org>' >"$who-to-rhea.asc"
done
sed 's/at nine/at ten/' dora.asc >bad.asc
printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nThe meeting is at ten.\r\n' |
  g --armor --textmode --detach-sign --local-user '<dora@example.org>' >bad.sig
# Rita's key is revoked after she signed: the revocation gpg made with the
# key, without the colon that keeps it from being imported by mistake.
sed 's/^:-----BEGIN/-----BEGIN/' "$home/openpgp-revocs.d/$(fpr rita).rev" >rita.rev
gpg --batch --armor --export '<dora@example.org>' '<rita@example.org>' '<eric@example.org>' '<sam@example.org>' \
  '<una@example.org>' '<mallory@example.org>' '<rhea@example.org>' '<peer@example.org>' >keys.asc
gpg --batch --armor --export-secret-keys '<rhea@example.org>' >rhea.sec.asc
: >ownertrust.txt
for who in dora rita eric sam mallory rhea; do echo "$(fpr $who):6:" >>ownertrust.txt; done
