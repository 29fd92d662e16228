#!/usr/bin/env bash
# Makes the S/MIME verdict fixtures: a CA (the key of ../cms/ca.key) that
# issues Alice and Mallory certificates for the key of ../cms/rsa.key, and
# their signatures over entity.txt, made by gpgsm and by openssl cms:
#   ca.pem, alice.pem, mallory.pem    the certificates (ten years from the run)
#   alice-gpgsm.der, mallory-gpgsm.der  SignedData with the entity, by gpgsm
#   alice-tstinfo.der                 Alice's genuine signature over the entity
#                                     declared a time-stamp token's TSTInfo
# The tests pin the verification clock inside the certificates' validity.
set -euo pipefail
cd "$(dirname "$0")"
keys=../cms
work=$(mktemp -d)
trap 'GNUPGHOME=$work/gpgsm gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
openssl req -x509 -key $keys/ca.key -days 3650 -subj "/CN=Pellam Fixture CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out ca.pem
issue() {
  printf 'keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection\nsubjectAltName=email:%s\n' \
    "$3" >"$work/$1.ext"
  openssl req -new -key $keys/rsa.key -subj "/CN=$2" -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -CA ca.pem -CAkey $keys/ca.key -set_serial "0x$4" -days 3650 \
    -extfile "$work/$1.ext" -out "$1.pem"
}
issue alice Alice alice@example.org 31
issue mallory Mallory mallory@example.org 32
printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nPay the bearer.\r\n' >entity.txt
# gpgsm with its own home: the CA trusted, no CRLs, the key from a PKCS #12 file.
export GNUPGHOME=$work/gpgsm
mkdir -m 700 "$GNUPGHOME"
echo allow-loopback-pinentry >"$GNUPGHOME/gpg-agent.conf"
echo disable-crl-checks >"$GNUPGHOME/gpgsm.conf"
echo "$(openssl x509 -in ca.pem -noout -fingerprint -sha1 | cut -d= -f2) S relax" >"$GNUPGHOME/trustlist.txt"
gpgsm --batch --import ca.pem
for who in alice mallory; do
  openssl pkcs12 -export -legacy -inkey $keys/rsa.key -in $who.pem -passout pass:pw -out "$work/$who.p12"
  echo pw | gpgsm --batch --pinentry-mode loopback --passphrase-fd 0 --import "$work/$who.p12"
  echo pw | gpgsm --batch --pinentry-mode loopback --passphrase-fd 0 --local-user "$who@example.org" \
    --include-certs 1 --sign -o "$who-gpgsm.der" entity.txt
done
openssl cms -sign -binary -nodetach -outform DER -in entity.txt -signer alice.pem -inkey $keys/rsa.key \
  -econtent_type 1.2.840.113549.1.9.16.1.4 -out alice-tstinfo.der
