#!/usr/bin/env bash
# Runs a test binary from a copy in a fresh temporary folder with an empty
# MAIL/ beside it (the program's working folder), then removes the folder.
set -euo pipefail
binary="$1"
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/"
mkdir -p "$work/MAIL"
"$work/$(basename "$binary")" "$@"
