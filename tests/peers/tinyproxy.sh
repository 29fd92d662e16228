#!/usr/bin/env bash
# Starts tinyproxy, an HTTP proxy that asks for Basic proxy authentication
# and opens CONNECT tunnels, on 127.0.0.1 with its files in a folder.
#
#   tests/peers/tinyproxy.sh start DIR USER PASSWORD
#                                      starts the proxy and prints PORT=<port>
#   tests/peers/tinyproxy.sh stop DIR  stops the proxy of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: tinyproxy.sh start|stop DIR [USER PASSWORD]}
dir=${2:?usage: tinyproxy.sh start|stop DIR [USER PASSWORD]}
pidfile="$dir/tinyproxy.pid"

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    user=${3:?usage: tinyproxy.sh start DIR USER PASSWORD}
    pass=${4:?usage: tinyproxy.sh start DIR USER PASSWORD}
    command -v tinyproxy >/dev/null || { echo "tinyproxy is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    take_port port
    run_as=""
    if [ "$(id -u)" = 0 ]; then
      run_as="User root
Group root"
    fi
    cat > "$dir/tinyproxy.conf" <<CONF
$run_as
Port $port
Listen 127.0.0.1
Timeout 30
Allow 127.0.0.1
BasicAuth $user $pass
MaxClients 20
LogLevel Info
LogFile "$dir/tinyproxy.log"
CONF
    tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >"$dir/tinyproxy.out" 2>&1 &
    echo $! > "$pidfile"
    if wait_port "$port" $!; then
      echo "PORT=$port"
      exit 0
    fi
    echo "tinyproxy did not start; see $dir/tinyproxy.out" >&2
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
