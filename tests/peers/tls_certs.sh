#!/usr/bin/env bash
# Makes the TLS test peers' keys and self-signed certificates in a folder
# (sourced by openssl_s_server.sh and gnutls_serv.sh): rsa.key/rsa.crt
# (RSA 2048), ec.key/ec.crt (ECDSA P-256) and ec384.key/ec384.crt (ECDSA
# P-384), all for the name "localhost".
. "$(dirname "${BASH_SOURCE[0]}")/peer_lib.sh"

make_tls_certs() {
  local dir=$1
  [ -f "$dir/ec384.crt" ] && return 0
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/rsa.key" -out "$dir/rsa.crt" -days 2 \
    -subj "/CN=localhost" >/dev/null 2>&1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/ec.key" -out "$dir/ec.crt" \
    -days 2 -subj "/CN=localhost" >/dev/null 2>&1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout "$dir/ec384.key" \
    -out "$dir/ec384.crt" -days 2 -subj "/CN=localhost" >/dev/null 2>&1
}
