#!/usr/bin/env bash
# Starts `openssl s_server` on 127.0.0.1 with an RSA and an ECDSA certificate
# made in a temporary folder.
#
#   tests/peers/openssl_s_server.sh start DIR [S_SERVER OPTIONS...]
#       makes the keys in DIR, starts the server in DIR (so -WWW serves the
#       files of DIR) and prints PORT=<port>; the options follow -accept, the
#       certificates and keys (for example -tls1_2 -groups X25519:P-256 -rev)
#   tests/peers/openssl_s_server.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tls_certs.sh"
cmd=${1:?usage: openssl_s_server.sh start|stop DIR [options]}
dir=${2:?usage: openssl_s_server.sh start|stop DIR [options]}
shift 2
case "$cmd" in
  start)
    command -v openssl >/dev/null || { echo "openssl is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    make_tls_certs "$dir"
    take_port port
    cd "$dir"
    openssl s_server -accept "127.0.0.1:$port" -cert rsa.crt -key rsa.key -dcert ec.crt -dkey ec.key \
      -quiet "$@" </dev/null >"$dir/s_server.log" 2>&1 &
    echo $! > "$dir/s_server.pid"
    if ! wait_port "$port" $!; then
      cat "$dir/s_server.log" >&2
      stop_pid_file "$dir/s_server.pid"
      exit 1
    fi
    echo "PORT=$port"
    ;;
  stop)
    stop_pid_file "$dir/s_server.pid"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
