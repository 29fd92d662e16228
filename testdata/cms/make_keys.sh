#!/bin/sh
# Makes the private keys of the CMS tests' certificate authority and
# recipients (the certificates are issued from them when the tests run, so
# no date is fixed here): ca.key and rsa.key RSA 2048, ec.key P-256, ec384.key P-384.
set -e
cd "$(dirname "$0")"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out ec384.key
