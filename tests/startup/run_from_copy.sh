#!/usr/bin/env bash
# Runs a test binary from a fresh temporary folder beside it, with an empty
# MAIL/ beside it there (the program's working folder), then removes the
# folder. The binary is hard-linked into it where it can be, copied otherwise.
set -euo pipefail
binary="$1"
shift
work=$(mktemp -d "$(dirname "$binary")/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -f "$binary" "$work/" 2>/dev/null || cp "$binary" "$work/"
mkdir -p "$work/MAIL"
"$work/$(basename "$binary")" "$@"
