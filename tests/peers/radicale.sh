#!/usr/bin/env bash
# Starts Radicale (the python3-radicale module, without a system service) on
# 127.0.0.1 with its configuration, storage, user file and certificate in a
# folder: one server on plain HTTP and one over TLS (a self-signed
# certificate for "localhost" from tls_certs.sh, DIR/rsa.crt) on the same
# storage. The user "test" (password "secret") owns the address book
# collection /test/book/, empty at the start, and one more empty address
# book /test/NAME/ for each NAME given after DIR.
#
#   tests/peers/radicale.sh start DIR [NAME...]   starts the servers and prints PORT=<port> and TLS_PORT=<port>
#   tests/peers/radicale.sh stop DIR    stops the servers of DIR
set -euo pipefail

cmd=${1:?usage: radicale.sh start|stop DIR}
dir=${2:?usage: radicale.sh start|stop DIR}

. "$(dirname "$0")/peer_lib.sh"
. "$(dirname "$0")/tls_certs.sh"

write_config() {  # FILE PORT SSL
  cat > "$1" <<CONF
[server]
hosts = 127.0.0.1:$2
ssl = $3
certificate = $dir/rsa.crt
key = $dir/rsa.key
max_content_length = 200000000
[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
[rights]
type = owner_only
[storage]
filesystem_folder = $dir/collections
[logging]
level = warning
[web]
type = none
CONF
}

# The Debian module sits in the system's Python, which a Python of the user's
# own (pyenv, a virtual environment) earlier on PATH does not see.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

case "$cmd" in
  start)
    "$py" -c 'import radicale' 2>/dev/null ||
      { echo "Radicale is not installed (python3-radicale; scripts/install-deps.sh --test)" >&2; exit 1; }
    make_tls_certs "$dir"
    echo "test:secret" > "$dir/users"
    for name in book "${@:3}"; do
      case "$name" in
        *[!a-z0-9_-]* | "") echo "not a book name: $name" >&2; exit 2 ;;
      esac
      book="$dir/collections/collection-root/test/$name"
      mkdir -p "$book"
      echo '{"tag": "VADDRESSBOOK"}' > "$book/.Radicale.props"
    done
    # A port chosen free can be taken by another test's server before this
    # one binds it: the pair starts again on other ports.
    for _ in 1 2 3; do
      take_port port
      take_port tls_port
      write_config "$dir/plain.conf" "$port" False
      write_config "$dir/tls.conf" "$tls_port" True
      "$py" -m radicale --config "$dir/plain.conf" </dev/null >"$dir/plain.log" 2>&1 &
      echo $! > "$dir/plain.pid"
      "$py" -m radicale --config "$dir/tls.conf" </dev/null >"$dir/tls.log" 2>&1 &
      echo $! > "$dir/tls.pid"
      if wait_port "$port" "$(cat "$dir/plain.pid")" && wait_port "$tls_port" "$(cat "$dir/tls.pid")"; then
        echo "PORT=$port"
        echo "TLS_PORT=$tls_port"
        exit 0
      fi
      stop_pid_file "$dir/plain.pid"
      stop_pid_file "$dir/tls.pid"
    done
    echo "Radicale did not start; see $dir/plain.log and $dir/tls.log" >&2
    exit 1
    ;;
  stop)
    stop_pid_file "$dir/plain.pid"
    stop_pid_file "$dir/tls.pid"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
