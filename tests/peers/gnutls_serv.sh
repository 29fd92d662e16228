#!/usr/bin/env bash
# Starts `gnutls-serv --echo` on 127.0.0.1 with an RSA and an ECDSA
# certificate made in a temporary folder. gnutls-serv has no option for its
# listening address, so a small preloaded library binds it to the loopback.
#
#   tests/peers/gnutls_serv.sh start DIR PRIORITY [CERT KEY]   prints PORT=<port>
#       with CERT and KEY (PEM files; CERT may hold the chain) the server
#       presents only that certificate
#   tests/peers/gnutls_serv.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/tls_certs.sh"
cmd=${1:?usage: gnutls_serv.sh start|stop DIR [PRIORITY]}
dir=${2:?usage: gnutls_serv.sh start|stop DIR [PRIORITY]}
case "$cmd" in
  start)
    priority=${3:-NORMAL:-VERS-ALL:+VERS-TLS1.2}
    command -v gnutls-serv >/dev/null || { echo "gnutls-serv is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    make_tls_certs "$dir"
    certs=(--x509certfile "$dir/rsa.crt" --x509keyfile "$dir/rsa.key"
      --x509certfile "$dir/ec.crt" --x509keyfile "$dir/ec.key")
    if [ $# -ge 5 ]; then certs=(--x509certfile "$4" --x509keyfile "$5"); fi
    cc -shared -fPIC -O2 -o "$dir/bind_loopback.so" "$here/bind_loopback.c" -ldl
    take_port port
    LD_PRELOAD="$dir/bind_loopback.so" gnutls-serv --echo -a -p "$port" --priority "$priority" \
      "${certs[@]}" </dev/null >"$dir/gnutls.log" 2>&1 &
    echo $! > "$dir/gnutls.pid"
    if ! wait_port "$port" $!; then
      cat "$dir/gnutls.log" >&2
      stop_pid_file "$dir/gnutls.pid"
      exit 1
    fi
    echo "PORT=$port"
    ;;
  stop)
    stop_pid_file "$dir/gnutls.pid"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
