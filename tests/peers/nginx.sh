#!/usr/bin/env bash
# Starts nginx on 127.0.0.1 with its configuration, files and pid file in a
# folder: plain HTTP and HTTPS (a self-signed certificate for "localhost"
# from tls_certs.sh), serving DIR/www, with the redirection /moved to
# /file.bin and the file file.bin of 200000 bytes. Files ending in .xml are
# sent as text/xml without a charset, .rss as application/rss+xml with
# charset=utf-8; the option gzip compresses both for a client that asks.
#
#   tests/peers/nginx.sh start DIR [gzip]   starts the server and prints PORT=<port> and TLS_PORT=<port>
#   tests/peers/nginx.sh stop DIR    stops the server of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: nginx.sh start|stop DIR}
dir=${2:?usage: nginx.sh start|stop DIR}
gzip_lines=""
[ "${3:-}" = gzip ] && gzip_lines="gzip on; gzip_min_length 0; gzip_types text/xml application/rss+xml;"
pidfile="$dir/nginx.pid"

. "$(dirname "$0")/peer_lib.sh"
. "$(dirname "$0")/tls_certs.sh"

case "$cmd" in
  start)
    command -v nginx >/dev/null || { echo "nginx is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    make_tls_certs "$dir"
    mkdir -p "$dir/www" "$dir/tmp"
    head -c 200000 /dev/urandom > "$dir/www/file.bin"
    user_line=""
    [ "$(id -u)" = 0 ] && user_line="user root;"
    # A port that another server took between its choice and nginx's start
    # ends nginx at once ("Address already in use"): new ports are chosen and
    # it starts again. Waiting on the port alone would take whatever listens
    # there for this nginx.
    for _ in 1 2 3 4 5; do
      take_port port
      take_port tls_port
      cat > "$dir/nginx.conf" <<CONF
$user_line
  daemon off;
  worker_processes 1;
  pid $pidfile;
  error_log $dir/error.log;
  events { worker_connections 64; }
  http {
    access_log $dir/access.log;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    default_type application/octet-stream;
    # A types block replaces nginx's built-in map: it keeps those (html, gif, jpg) beside the feeds'.
    types { text/html html; image/gif gif; image/jpeg jpg; text/xml xml; application/rss+xml rss; }
    charset_types application/rss+xml;
    $gzip_lines
    server {
      listen 127.0.0.1:$port;
      listen 127.0.0.1:$tls_port ssl;
      server_name localhost;
      ssl_certificate $dir/rsa.crt;
      ssl_certificate_key $dir/rsa.key;
      root $dir/www;
      location = /moved { return 302 /file.bin; }
      location ~ \.rss\$ { charset utf-8; }
    }
  }
CONF
      : > "$dir/error.log"
      nginx -p "$dir" -c "$dir/nginx.conf" </dev/null >"$dir/nginx.log" 2>&1 &
      echo $! > "$pidfile.start"
      if wait_port "$port" $! && wait_port "$tls_port" $!; then
        echo "PORT=$port"
        echo "TLS_PORT=$tls_port"
        exit 0
      fi
      grep -q "Address already in use" "$dir/error.log" "$dir/nginx.log" 2>/dev/null || break
    done
    echo "nginx did not start; see $dir/nginx.log and $dir/error.log" >&2
    exit 1
    ;;
  stop)
    stop_pid_file "$pidfile.start"
    stop_pid_file "$pidfile"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
