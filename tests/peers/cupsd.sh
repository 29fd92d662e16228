#!/usr/bin/env bash
# Starts a private CUPS server on 127.0.0.1 with its configuration, spool,
# logs and state in a folder, and one raw queue "pellam" whose jobs land as
# files in DIR/out (one file a job, named by the job's number) through a
# small backend of our own: the server's built-in file: device writes
# nothing for a raw queue without filters, and the filters come only with
# the full print system.
#
# Runs as root (the server then drops to the "lp" user for everything but
# the backend, which it runs as root because only root may read it) or as a
# normal user (then everything runs as that user).
#
#   tests/peers/cupsd.sh start DIR   starts the server and prints PORT=<port> and QUEUE=pellam
#   tests/peers/cupsd.sh stop DIR    stops the server of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: cupsd.sh start|stop DIR}
dir=${2:?usage: cupsd.sh start|stop DIR}
pidfile="$dir/cupsd.pid"

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    command -v cupsd >/dev/null || { echo "cupsd is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
    command -v lpadmin >/dev/null || { echo "lpadmin is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    dir=$(cd "$dir" && pwd)
    root="$dir/cups"
    lib=/usr/lib/cups
    [ -d "$lib/daemon" ] || lib=$(dirname "$(dirname "$(command -v cupsd)")")/lib/cups
    mkdir -p "$root/spool/tmp" "$root/cache" "$root/state" "$root/log" "$root/ppd" "$root/bin/backend" "$dir/out"
    # The server's own helpers (cups-exec runs every backend) beside our backend.
    ln -sfn "$lib/daemon" "$root/bin/daemon"
    cat > "$root/bin/backend/pellamfile" <<'BACKEND'
#!/bin/sh
# Writes each job to the folder its device names, as a file named by the job's number.
if [ $# -eq 0 ]; then
  echo 'file pellamfile "Unknown" "Job files in a folder"'
  exit 0
fi
out=${DEVICE_URI#pellamfile:}
if [ -n "${6:-}" ]; then cat "$6"; else cat; fi > "$out/.job-$1" || exit 1
mv "$out/.job-$1" "$out/job-$1"
BACKEND
    # A backend only root may read runs as root; as a normal user the server runs it as itself.
    chmod 700 "$root/bin/backend/pellamfile"
    take_port port
    cat > "$root/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
ServerName 127.0.0.1
LogLevel info
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    user_lines=""
    # A normal user's server runs filters and backends as that user; root's drops to lp.
    [ "$(id -u)" != 0 ] && user_lines="User $(id -un)
Group $(id -gn)"
    cat > "$root/cups-files.conf" <<CONF
ServerRoot $root
ServerBin $root/bin
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/printcap
$user_lines
CONF
    cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" </dev/null >"$dir/cupsd.log" 2>&1 &
    echo $! > "$pidfile"
    if ! wait_port "$port" $!; then
      echo "cupsd did not start; see $dir/cupsd.log and $root/log/error_log" >&2
      exit 1
    fi
    if ! lpadmin -h "127.0.0.1:$port" -p pellam -E -v "pellamfile:$dir/out" >"$dir/lpadmin.log" 2>&1; then
      echo "lpadmin could not add the queue; see $dir/lpadmin.log and $root/log/error_log" >&2
      exit 1
    fi
    echo "PORT=$port"
    echo "QUEUE=pellam"
    ;;
  stop)
    stop_pid_file "$pidfile"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
