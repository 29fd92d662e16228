#!/usr/bin/env bash
# Starts a private Postfix on 127.0.0.1 with its configuration, queue and
# mail in a temporary folder: SMTP with STARTTLS on one port and SMTP over
# TLS on another (a certificate for "localhost" from tls_certs.sh), logons
# through the SASL socket of a Dovecot (tests/peers/dovecot.sh ... auth), and
# the domain example.test delivered by the virtual agent into one Maildir per
# recipient under DIR/vmail/<local part>/. Only logged-on clients may send.
# The STARTTLS port offers PLAIN, LOGIN and CRAM-MD5, the TLS port only PLAIN.
#
#   tests/peers/postfix.sh start DIR AUTH_SOCKET RECIPIENTS [rcptlimit=N]
#        RECIPIENTS is a comma-separated list of local parts of example.test;
#        prints SMTP_PORT=, SMTPS_PORT= and MAILLOG=<file>
#   tests/peers/postfix.sh stop DIR
#
# Postfix's master runs as root (the tests run as root in CI); mail is
# delivered as the user "nobody".
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: postfix.sh start|stop DIR ...}
dir=${2:?usage: postfix.sh start|stop DIR ...}
# The real path: a server's unprivileged processes follow no link through a
# folder they cannot enter.
if [ -d "$dir" ]; then dir=$(cd "$dir" && pwd -P); fi
etc="$dir/etc"

. "$(cd "$(dirname "$0")" && pwd)/peer_lib.sh"

case "$cmd" in
  start)
    auth_socket=${3:?AUTH_SOCKET missing}
    recipients=${4:?RECIPIENTS missing}
    rcpt_limit=1000
    for opt in "${@:5}"; do
      case "$opt" in
        rcptlimit=*) rcpt_limit=${opt#rcptlimit=} ;;
      esac
    done
    command -v postfix >/dev/null || { echo "postfix is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    [ "$(id -u)" = 0 ] || { echo "a private postfix needs root" >&2; exit 1; }
    mkdir -p "$etc" "$dir/queue" "$dir/data" "$dir/vmail"
    need_reachable_folder "$dir" || exit 1
    chmod 0755 "$dir"
    . "$(cd "$(dirname "$0")" && pwd)/tls_certs.sh"
    make_tls_certs "$dir"
    chmod 0644 "$dir/rsa.key"
    take_port port
    take_port tls_port
    uid=$(id -u nobody)
    gid=$(id -g nobody)
    : > "$etc/vmailbox"
    IFS=, read -ra locals <<< "$recipients"
    for l in "${locals[@]}"; do
      echo "$l@example.test $l/" >> "$etc/vmailbox"
    done
    chown -R "$uid:$gid" "$dir/vmail"
    chown postfix "$dir/data"
    cat > "$etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
mail_owner = postfix
setgid_group = postdrop
myhostname = localhost
mydomain = localdomain
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.2/32
relayhost =
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
smtpd_banner = \$myhostname ESMTP test
smtpd_recipient_limit = $rcpt_limit
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $auth_socket
smtpd_tls_cert_file = $dir/rsa.crt
smtpd_tls_key_file = $dir/rsa.key
smtpd_tls_security_level = may
smtpd_tls_auth_only = no
virtual_mailbox_domains = example.test
virtual_mailbox_base = $dir/vmail
virtual_mailbox_maps = texthash:$etc/vmailbox
virtual_minimum_uid = 1
virtual_uid_maps = static:$uid
virtual_gid_maps = static:$gid
alias_maps =
alias_database =
biff = no
message_size_limit = 20480000
CONF
    write_master_cf() {
      cat > "$etc/master.cf" <<CONF
127.0.0.1:$port inet n - n - - smtpd
127.0.0.1:$tls_port inet n - n - - smtpd -o smtpd_tls_wrappermode=yes -o smtpd_sasl_mechanism_filter=plain
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CONF
    }
    write_master_cf
    postfix -c "$etc" check >/dev/null 2>&1 || true
    # A port that another process took between its choice and the start
    # stops the master at once: new ports are chosen and it starts again.
    started=no
    for _ in 1 2 3 4 5; do
      if out=$(postfix -c "$etc" start </dev/null 2>&1); then started=yes; break; fi
      grep -q "Address already in use" "$dir/maillog" 2>/dev/null || break
      take_port port
      take_port tls_port
      write_master_cf
      : > "$dir/maillog"
    done
    if [ $started = no ]; then
      echo "postfix did not start: $out" >&2
      tail -n 15 "$dir/maillog" >&2 2>/dev/null || true
      exit 1
    fi
    for _ in $(seq 1 100); do
      if python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2); socket.create_connection(('127.0.0.1',$tls_port),0.2)" 2>/dev/null; then
        echo "SMTP_PORT=$port"
        echo "SMTPS_PORT=$tls_port"
        echo "MAILLOG=$dir/maillog"
        exit 0
      fi
      sleep 0.1
    done
    echo "postfix did not listen on 127.0.0.1:$port and $tls_port; its log ends:" >&2
    tail -n 15 "$dir/maillog" >&2 2>/dev/null || true
    exit 1
    ;;
  stop)
    [ -f "$etc/main.cf" ] && postfix -c "$etc" stop >/dev/null 2>&1 || true
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
