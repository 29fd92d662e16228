#!/usr/bin/env bash
# Makes the TLS test peers' keys and self-signed certificates in a folder
# (sourced by openssl_s_server.sh and gnutls_serv.sh): rsa.key/rsa.crt
# (RSA 2048) and ec.key/ec.crt (ECDSA P-256), both for the name "localhost".
make_tls_certs() {
  local dir=$1
  [ -f "$dir/ec.crt" ] && return 0
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/rsa.key" -out "$dir/rsa.crt" -days 2 \
    -subj "/CN=localhost" >/dev/null 2>&1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/ec.key" -out "$dir/ec.crt" \
    -days 2 -subj "/CN=localhost" >/dev/null 2>&1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until something accepts connections on 127.0.0.1:$1 (at most 10 s).
wait_port() {
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

stop_pid_file() {
  local f=$1
  if [ -f "$f" ]; then
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  fi
}
