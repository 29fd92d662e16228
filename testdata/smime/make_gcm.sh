#!/bin/sh
# Makes the AES-GCM envelopes of the content loader's tests with openssl:
#   gcm-rcpt.pem    a certificate for the key ../cms/rsa.key (valid a century;
#                   decryption does not look at dates) whose S/MIME
#                   capabilities list AES-256-GCM
#   gcm128.der      AuthEnvelopedData (DER) of gcm-entity.txt, AES-128-GCM
#   gcm256.der      the same with AES-256-GCM
set -e
cd "$(dirname "$0")"
printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nSealed with GCM.\r\n' >gcm-entity.txt
cnf=$(mktemp)
trap 'rm -f "$cnf"' EXIT
printf '[req]\ndistinguished_name=dn\nx509_extensions=ext\n[dn]\n[ext]\n%s\n%s\n%s\n' \
  'keyUsage=keyEncipherment' 'extendedKeyUsage=emailProtection' \
  '1.2.840.113549.1.9.15=DER:30:0D:30:0B:06:09:60:86:48:01:65:03:04:01:2E' >"$cnf"
openssl req -new -x509 -config "$cnf" -key ../cms/rsa.key -subj '/CN=GCM Reader/emailAddress=gcm@example.org' \
  -set_serial 0x2E -days 36500 -out gcm-rcpt.pem
for bits in 128 256; do
  openssl cms -encrypt -aes-$bits-gcm -binary -outform DER -in gcm-entity.txt -out gcm$bits.der gcm-rcpt.pem
done
