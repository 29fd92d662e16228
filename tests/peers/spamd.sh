#!/usr/bin/env bash
# Starts SpamAssassin's spamd on 127.0.0.1 with its configuration and pid
# file in a folder: the packaged rules with local checks only (no network
# tests, no Bayes learning), so that a message scores the same on every run.
#
#   tests/peers/spamd.sh start DIR   starts the daemon and prints PORT=<port>
#   tests/peers/spamd.sh stop DIR    stops the daemon of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: spamd.sh start|stop DIR}
dir=${2:?usage: spamd.sh start|stop DIR}
# The daemon's children, which run as another user, are given the folder's
# real path: a link to it may lie where that user cannot go.
if [ -d "$dir" ]; then dir=$(cd "$dir" && pwd -P); fi
pidfile="$dir/spamd.pid"

. "$(dirname "$0")/peer_lib.sh"

case "$cmd" in
  start)
    command -v spamd >/dev/null || { echo "spamd is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
    # The site configuration folder replaces the system's: the plug-in
    # loaders (.pre) come from the package, the settings are ours. Its
    # children scan as another user, who must read it.
    mkdir -p "$dir/site"
    need_reachable_folder "$dir" || exit 1
    for pre in /etc/spamassassin/*.pre; do cp "$pre" "$dir/site/"; done
    cat > "$dir/site/local.cf" <<CONF
use_bayes 0
bayes_auto_learn 0
skip_rbl_checks 1
dns_available no
CONF
    chmod 755 "$dir" "$dir/site"
    chmod 644 "$dir"/site/*
    take_port port
    # A session of its own: the end of the caller's session must not reach the daemon.
    setsid spamd --listen="127.0.0.1:$port" --siteconfigpath="$dir/site" --pidfile="$pidfile" -L -x \
      --max-children=4 --syslog="$dir/spamd.log" </dev/null >"$dir/spamd.err" 2>&1 &
    if ! wait_port "$port" $!; then
      echo "spamd did not start:" >&2
      tail -20 "$dir/spamd.err" "$dir/spamd.log" >&2 || true
      exit 1
    fi
    # The pid file comes after the port: stop needs it.
    for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.1; done
    [ -s "$pidfile" ] || { echo "spamd wrote no pid file" >&2; exit 1; }
    echo "PORT=$port"
    ;;
  stop)
    stop_pid_file "$pidfile"
    ;;
  *)
    echo "usage: spamd.sh start|stop DIR" >&2
    exit 2
    ;;
esac
