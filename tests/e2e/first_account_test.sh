#!/usr/bin/env bash
# A new user's first account over POP3 (first_account_run.sh).
exec bash "$(dirname "$0")/first_account_run.sh" pop3 "$@"
