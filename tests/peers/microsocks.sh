#!/usr/bin/env bash
# Starts microsocks, a SOCKS5 server that asks for a user name and password,
# on 127.0.0.1 with its pid file in a temporary folder.
#
#   tests/peers/microsocks.sh start DIR USER PASSWORD
#                                      starts the server and prints PORT=<port>
#   tests/peers/microsocks.sh stop DIR stops the server of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: microsocks.sh start|stop DIR [USER PASSWORD]}
dir=${2:?usage: microsocks.sh start|stop DIR [USER PASSWORD]}
pidfile="$dir/microsocks.pid"

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    user=${3:?usage: microsocks.sh start DIR USER PASSWORD}
    pass=${4:?usage: microsocks.sh start DIR USER PASSWORD}
    command -v microsocks >/dev/null || { echo "microsocks is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    take_port port
    microsocks -i 127.0.0.1 -p "$port" -u "$user" -P "$pass" </dev/null >"$dir/microsocks.log" 2>&1 &
    echo $! > "$pidfile"
    if wait_port "$port" $!; then
      echo "PORT=$port"
      exit 0
    fi
    echo "microsocks did not start; see $dir/microsocks.log" >&2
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
