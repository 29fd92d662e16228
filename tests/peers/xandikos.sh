#!/usr/bin/env bash
# Starts xandikos on 127.0.0.1 over plain HTTP with its store in a folder:
# the principal /test/ and its address book collection /test/contacts/book/,
# empty at the start. xandikos checks no login: the credentials a client
# sends are ignored.
#
#   tests/peers/xandikos.sh start DIR   starts the server and prints PORT=<port>
#   tests/peers/xandikos.sh stop DIR    stops the server of DIR
set -euo pipefail

cmd=${1:?usage: xandikos.sh start|stop DIR}
dir=${2:?usage: xandikos.sh start|stop DIR}

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    command -v xandikos >/dev/null || { echo "xandikos is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
    command -v curl >/dev/null || { echo "curl is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
    take_port port
    mkdir -p "$dir/store"
    xandikos -d "$dir/store" -l 127.0.0.1 -p "$port" --autocreate --current-user-principal /test/ \
      </dev/null >"$dir/xandikos.log" 2>&1 &
    echo $! > "$dir/xandikos.pid"
    wait_port "$port" $! || { echo "xandikos did not start; see $dir/xandikos.log" >&2; exit 1; }
    # The principal and its home set come with the first request; the book is made by an extended MKCOL.
    curl -sf -o /dev/null -X PROPFIND -H "Depth: 0" "http://127.0.0.1:$port/test/" || true
    curl -sf -o /dev/null -X MKCOL -H 'Content-Type: application/xml' --data-binary @- \
      "http://127.0.0.1:$port/test/contacts/book/" <<'XML' || { echo "xandikos did not make the address book; see $dir/xandikos.log" >&2; exit 1; }
<?xml version="1.0" encoding="utf-8"?>
<D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop>
<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>
XML
    echo "PORT=$port"
    ;;
  stop)
    stop_pid_file "$dir/xandikos.pid"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
