#!/usr/bin/env bash
# A restore and the checks after it, against nginx (the feed) and Dovecot
# (POP3 and IMAP) on 127.0.0.1: an installation of a feed account of one
# feed, a POP3 account that leaves its mail on the server and an IMAP
# account, all checked by "pellam /CHECKALL", is backed up; the feed and the
# mailbox gain items and messages and a check stores them.
# - Restored into the same homes, the next check stores nothing: the counts
#   stay, no message is there twice.
# - Restored into fresh homes of the same accounts, the folders hold what
#   the archive held, and the next check stores only what came after it.
set -euo pipefail
program="$1"
prepare="$2"
read_inbox="$4"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
source "$here/e2e_lib.sh"

e2e_need_tools dovecot nginx python3

# POP3 from one Dovecot, IMAP from another without TLS (POP3's brings
# STARTTLS to IMAP too), both with the same messages.
e2e_dovecot_work pop3 apop
maildir="$work/dovecot/mail/tester/Maildir"
mkdir "$peers_work/imap-dovecot"
ln -s "$peers_work/imap-dovecot" "$work/imap-dovecot"
bash "$peers/dovecot.sh" start "$work/imap-dovecot" >"$work/imap-dovecot.txt" 2>&1 ||
  { cat "$work/imap-dovecot.txt"; fail "the IMAP Dovecot did not start"; }
imap_port=$(value PORT "$work/imap-dovecot.txt")
imap_maildir="$work/imap-dovecot/mail/tester/Maildir"
e2e_start_nginx
trap 'for d in dovecot imap-dovecot; do bash "$peers/dovecot.sh" stop "$work/$d" >/dev/null 2>&1 || true; done
  e2e_cleanup_nginx' EXIT
fill() { # COUNT SEED
  e2e_fill_maildir "$maildir" "$1" "$2" "$work/sent/1"
  e2e_fill_maildir "$imap_maildir" "$1" "$2" "$work/sent/2"
}
feed="$work/nginx/www/news.xml"

# The feed of items 1 to COUNT, each with an identifier of its own.
write_feed() { # COUNT
  python3 - "$feed" "$1" <<'EOF'
import sys
items = "".join(
    f"<item><title>Item {n}</title><guid>item-{n}</guid><description>Text {n}</description></item>\n"
    for n in range(1, int(sys.argv[2]) + 1))
open(sys.argv[1], "w").write(
    '<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0"><channel><title>News</title>\n'
    + items + "</channel></rss>\n")
EOF
}

# Fails unless ACCOUNT's FOLDER holds COUNT messages, none of them twice.
holds() { # ACCOUNT FOLDER COUNT
  rm -rf "$work/read"
  mkdir -p "$work/read"
  (cd "$work" && ./read_inbox "$1" "$work/read" "$2") >"$work/read.txt" 2>"$work/read-err.txt" ||
    { cat "$work/read-err.txt"; fail "$1 $2 cannot be read"; }
  [ "$(cat "$work/read.txt")" = "$3" ] || fail "$1 $2 holds $(cat "$work/read.txt") messages, not $3 ($phase)"
  local twice
  twice=$(e2e_sums_of "$work/read" | uniq -d | wc -l)
  [ "$twice" = 0 ] || fail "$1 $2 holds $twice messages twice ($phase)"
}
counts() { # FEED POP3 IMAP
  holds News "Feed 1" "$1"
  holds Work Inbox "$2"
  holds Mail Inbox "$3"
}
check_all() {
  e2e_run_program /CHECKALL
  [ "$code" -eq 0 ] || fail "/CHECKALL ended with $code ($phase)"
}
accounts() {
  (cd "$work" && ./prepare_accounts --three-kinds News "http://127.0.0.1:$port/news.xml" Work "$pop3_port" \
    Mail "$imap_port" secret) || fail "preparing the accounts failed"
}

e2e_first_run
accounts
write_feed 12
fill 20 1
phase="first check"
check_all
counts 12 20 20
(cd "$work" && ./prepare_accounts --backup "$work/backup.plk") || fail "the backup failed"

write_feed 15
fill 5 2
phase="check after the backup"
check_all
counts 15 25 25

# ---- the same homes
(cd "$work" && ./prepare_accounts --restore "$work/backup.plk") || fail "the restore into the same homes failed"
phase="restored into the same homes"
counts 15 25 25
phase="check after the restore into the same homes"
check_all
counts 15 25 25

# ---- fresh homes
rm -rf "$work/MAIL/News" "$work/MAIL/Work" "$work/MAIL/Mail"
accounts
(cd "$work" && ./prepare_accounts --restore "$work/backup.plk") || fail "the restore into fresh homes failed"
phase="restored into fresh homes"
counts 12 20 20
phase="check after the restore into fresh homes"
check_all
counts 15 25 25
phase="a further check"
check_all
counts 15 25 25
echo "restored into the same and into fresh homes, the checks fetched nothing twice"
