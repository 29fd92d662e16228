#!/usr/bin/env bash
# A new user's first account over IMAP with STARTTLS, 300 messages
# (first_account_run.sh).
exec bash "$(dirname "$0")/first_account_run.sh" imap "$@"
