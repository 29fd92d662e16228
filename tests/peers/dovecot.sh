#!/usr/bin/env bash
# Starts a private Dovecot (IMAP on 127.0.0.1) configured in a temporary
# folder, with two users (tester and tester2) whose password is "secret" and a namespace of prefix
# "INBOX." and separator ".", as many servers lay mailboxes out.
#
#   tests/peers/dovecot.sh start DIR   writes the configuration into DIR, starts
#                                      the server and prints PORT=<port>
#   tests/peers/dovecot.sh start DIR pop3
#                                      the same with POP3 too: plain POP3 with
#                                      STLS and POP3 over TLS, with a
#                                      certificate for "localhost" made in DIR
#                                      (tls_certs.sh); prints PORT=, POP3_PORT=
#                                      and POP3S_PORT=
#   tests/peers/dovecot.sh start DIR [pop3] [tls] [basic] [apop] [auth]
#                                      options combine: "tls" adds STARTTLS and
#                                      IMAP over TLS with the same certificate
#                                      (prints IMAPS_PORT= too); "basic" makes
#                                      the IMAP server announce only IMAP4rev1
#                                      basics (no UIDPLUS, IDLE, MOVE, CONDSTORE,
#                                      LITERAL+), before and after login;
#                                      "cram" offers CRAM-MD5 beside PLAIN and
#                                      LOGIN; "apop" adds the APOP and CRAM-MD5
#                                      logons; "auth" adds CRAM-MD5 and an
#                                      authentication socket for a mail
#                                      server's SASL (Postfix), printed as
#                                      AUTH_SOCKET=<path>; "slash" makes one
#                                      namespace without a prefix and with the
#                                      separator "/" in place of "INBOX.";
#                                      "tls13" accepts only TLS 1.3 handshakes
#   tests/peers/dovecot.sh stop DIR    stops the server of DIR
#   tests/peers/dovecot.sh doveadm DIR ARGS...
#                                      runs doveadm against the server of DIR
#
# The server listens only on 127.0.0.1 and runs as the calling user (as
# Dovecot's own users when called as root).
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: dovecot.sh start|stop|doveadm DIR}
dir=${2:?usage: dovecot.sh start|stop|doveadm DIR}
# The real path: a server's unprivileged processes follow no link through a
# folder they cannot enter.
if [ -d "$dir" ]; then dir=$(cd "$dir" && pwd -P); fi
shift 2
with_pop3=no
imap_tls=no
basic=no
auth_listener=no
tls13=no
mechanisms="plain login"
ns_prefix="INBOX."
ns_separator="."
if [ "$cmd" = start ]; then
  for opt in "$@"; do
    case "$opt" in
      pop3) with_pop3=yes ;;
      tls) imap_tls=yes ;;
      basic) basic=yes ;;
      cram) mechanisms="plain login cram-md5" ;;
      apop) mechanisms="plain login cram-md5 apop" ;;
      auth) auth_listener=yes ;;
      slash) ns_prefix="" ns_separator="/" ;;
      tls13) tls13=yes ;;
    esac
  done
  if [ $auth_listener = yes ]; then
    case " $mechanisms " in
      *" cram-md5 "*) ;;
      *) mechanisms="$mechanisms cram-md5" ;;
    esac
  fi
fi
conf="$dir/dovecot.conf"
# Dovecot refuses to serve mail or logins as root: as root the mail belongs
# to the package's own users.
if [ "$(id -u)" = 0 ]; then
  user=dovecot; group=dovecot; login_user=dovenull
else
  user=$(id -un); group=$(id -gn); login_user=$user
fi

. "$(cd "$(dirname "$0")" && pwd)/peer_lib.sh"

case "$cmd" in
  start)
    command -v dovecot >/dev/null || { echo "dovecot is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    mkdir -p "$dir/run" "$dir/mail" "$dir/state" "$dir/log"
    need_reachable_folder "$dir" || exit 1
    take_port port
    protocols=imap
    ssl_conf="ssl = no"
    imaps_port=0
    if [ $with_pop3 = yes ]; then
      [ -x /usr/lib/dovecot/pop3 ] || { echo "dovecot-pop3d is not installed (scripts/install-deps.sh)" >&2; exit 1; }
      take_port pop3_port
      take_port pop3s_port
      protocols="imap pop3"
    fi
    [ $imap_tls = yes ] && take_port imaps_port
    if [ $with_pop3 = yes ] || [ $imap_tls = yes ]; then
      . "$(cd "$(dirname "$0")" && pwd)/tls_certs.sh"
      make_tls_certs "$dir"
      ssl_conf="ssl = yes
ssl_cert = <$dir/rsa.crt
ssl_key = <$dir/rsa.key"
      [ $tls13 = yes ] && ssl_conf="$ssl_conf
ssl_min_protocol = TLSv1.3"
    fi
    if [ "$(id -u)" = 0 ]; then
      chmod 0755 "$dir"
      chown -R "$user:$group" "$dir/mail"
    fi
    cat > "$dir/passwd" <<PW
tester:{PLAIN}secret:$(id -u "$user"):$(id -g "$user")::$dir/mail/tester
tester2:{PLAIN}secret:$(id -u "$user"):$(id -g "$user")::$dir/mail/tester2
PW
    cat > "$conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/log/dovecot.log
$ssl_conf
first_valid_uid = 1
first_valid_gid = 1
disable_plaintext_auth = no
protocols = $protocols
listen = 127.0.0.1
default_internal_user = $user
default_internal_group = $group
default_login_user = $login_user
auth_mechanisms = $mechanisms
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $dir/passwd
}
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  prefix = $ns_prefix
  separator = $ns_separator
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $port
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $imaps_port
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service stats {
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF
    if [ $with_pop3 = yes ]; then
      cat >> "$conf" <<CONF
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3_port
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $pop3s_port
    ssl = yes
  }
}
CONF
    fi
    if [ $auth_listener = yes ]; then
      cat >> "$conf" <<CONF
service auth {
  unix_listener $dir/run/auth-mta {
    mode = 0666
  }
}
CONF
    fi
    if [ $basic = yes ]; then
      cat >> "$conf" <<CONF
imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE
CONF
    fi
    # The daemon must not keep the caller's output open. A port that another
    # process took between its choice and the start makes the daemon stop at
    # once: new ports are chosen and it starts again. The daemon reports what
    # stops it before its log is open on its standard error, kept in a file;
    # a start that ended for another reason is tried again once a second
    # later (on a loaded machine the daemon once ended before opening its log).
    started=no
    others=0
    for _ in 1 2 3 4 5; do
      if dovecot -c "$conf" </dev/null >/dev/null 2>"$dir/log/start.err"; then started=yes; break; fi
      if ! grep -qs "Address already in use" "$dir/log/dovecot.log" "$dir/log/start.err"; then
        others=$((others + 1))
        [ $others -le 1 ] || break
        sleep 1
        continue
      fi
      old_ports="$port $imaps_port ${pop3_port:-0} ${pop3s_port:-0}"
      take_port port
      [ $imap_tls = yes ] && take_port imaps_port
      if [ $with_pop3 = yes ]; then take_port pop3_port; take_port pop3s_port; fi
      set -- $old_ports
      sed -i -e "s/^    port = $1\$/    port = $port/" "$conf"
      [ "$2" != 0 ] && sed -i -e "s/^    port = $2\$/    port = $imaps_port/" "$conf"
      [ "$3" != 0 ] && sed -i -e "s/^    port = $3\$/    port = $pop3_port/" "$conf"
      [ "$4" != 0 ] && sed -i -e "s/^    port = $4\$/    port = $pop3s_port/" "$conf"
      : > "$dir/log/dovecot.log"
    done
    # The log goes with the caller's temporary folder: its end travels with the reason.
    [ $started = yes ] || { echo "dovecot did not start; its log ends:" >&2; tail -n 15 "$dir/log/dovecot.log" "$dir/log/start.err" >&2 2>/dev/null; exit 1; }
    for _ in $(seq 1 50); do
      if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; then
        echo "PORT=$port"
        [ $imap_tls = yes ] && echo "IMAPS_PORT=$imaps_port"
        [ $auth_listener = yes ] && echo "AUTH_SOCKET=$dir/run/auth-mta"
        if [ $with_pop3 = yes ]; then
          echo "POP3_PORT=$pop3_port"
          echo "POP3S_PORT=$pop3s_port"
        fi
        exit 0
      fi
      sleep 0.1
    done
    echo "dovecot did not listen on 127.0.0.1:$port; its log ends:" >&2
    tail -n 15 "$dir/log/dovecot.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$conf" ] && doveadm -c "$conf" stop 2>/dev/null || true
    ;;
  doveadm)
    exec doveadm -c "$conf" "$@"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
