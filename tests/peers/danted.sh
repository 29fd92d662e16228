#!/usr/bin/env bash
# Starts a private Dante SOCKS server (SOCKS4 and SOCKS5, no authentication)
# configured in a temporary folder, listening on 127.0.0.1 and relaying to
# addresses of the loopback network only.
#
#   tests/peers/danted.sh start DIR   writes the configuration into DIR, starts
#                                     the server and prints PORT=<port>
#   tests/peers/danted.sh stop DIR    stops the server of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: danted.sh start|stop DIR}
dir=${2:?usage: danted.sh start|stop DIR}
conf="$dir/danted.conf"
pidfile="$dir/danted.pid"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

case "$cmd" in
  start)
    command -v danted >/dev/null || { echo "danted is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    port=$(free_port)
    user=$(id -un)
    [ "$(id -u)" = 0 ] && user=nobody
    cat > "$conf" <<CONF
logoutput: $dir/danted.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.unprivileged: $user
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
}
socks pass {
  from: 127.0.0.0/8 to: 127.0.0.0/8
  command: connect
  protocol: tcp
}
socks block {
  from: 0.0.0.0/0 to: 0.0.0.0/0
}
CONF
    danted -f "$conf" -p "$pidfile" -N 1 -D </dev/null >/dev/null 2>>"$dir/danted.err"
    for _ in $(seq 1 50); do
      if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; then
        echo "PORT=$port"
        exit 0
      fi
      sleep 0.1
    done
    echo "danted did not start; see $dir/danted.log and $dir/danted.err" >&2
    exit 1
    ;;
  stop)
    if [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
