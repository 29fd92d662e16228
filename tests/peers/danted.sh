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

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    command -v danted >/dev/null || { echo "danted is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    take_port port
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
    if wait_port "$port"; then
      echo "PORT=$port"
      exit 0
    fi
    echo "danted did not start; see $dir/danted.log and $dir/danted.err" >&2
    exit 1
    ;;
  stop)
    stop_pid_file "$pidfile"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
