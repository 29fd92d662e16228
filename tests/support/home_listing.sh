#!/usr/bin/env bash
# What the test suite must leave alone in the user's real home folder, before
# and after the tests (the fixture "home" of the suite, and CI around its
# whole run):
#
#   home_listing.sh record FILE    writes the listing to FILE
#   home_listing.sh compare FILE   fails, naming what changed, when the
#                                  listing differs from FILE
#
# The listing holds the files the suite's programs would write there (Qt's
# file-dialog history, Mesa's shader cache, the program's settings and data
# folders) with their sizes and modification times; only these, since other
# programs of the user may write elsewhere in the home meanwhile. The real
# home is the password entry's (where Mesa writes without XDG_CACHE_HOME),
# and $HOME and the XDG folders of the caller when they are set: the tests
# themselves run with a home and XDG folders of their own, which this
# script is never given.
set -euo pipefail
cmd=${1:?usage: home_listing.sh record|compare FILE}
file=${2:?usage: home_listing.sh record|compare FILE}

# The folders to look in, one a line, without repeats.
places() {
  local homes=() h config cache data
  h=$(getent passwd "$(id -u)" | cut -d: -f6 || true)
  [ -n "$h" ] && homes+=("$h")
  [ -n "${HOME:-}" ] && homes+=("$HOME")
  for h in "${homes[@]}"; do
    echo "$h/.config/QtProject.conf"
    echo "$h/.config/QtProject"
    echo "$h/.cache/mesa_shader_cache"
    echo "$h/.config/pellam"
    echo "$h/.local/share/pellam"
  done
  config="${XDG_CONFIG_HOME:-}" cache="${XDG_CACHE_HOME:-}" data="${XDG_DATA_HOME:-}"
  if [ -n "$config" ]; then
    echo "$config/QtProject.conf"
    echo "$config/QtProject"
    echo "$config/pellam"
  fi
  [ -n "$cache" ] && echo "$cache/mesa_shader_cache"
  [ -n "$data" ] && echo "$data/pellam"
  return 0
}

listing() {
  local p
  places | awk '!seen[$0]++' | while IFS= read -r p; do
    if [ -e "$p" ] || [ -L "$p" ]; then
      find "$p" -printf '%p %y %s %T@\n' 2>/dev/null | sort
    else
      echo "$p absent"
    fi
  done
}

case "$cmd" in
  # Written whole under another name first: two ctest runs of one build
  # share the file, and one may compare while the other records.
  record) listing >"$file.$$" && mv -f "$file.$$" "$file" ;;
  compare)
    [ -f "$file" ] || { echo "no listing $file: it was not recorded before"; exit 1; }
    if ! diff -u "$file" <(listing); then
      echo "the user's home was changed (lines with - before, + after)"
      exit 1
    fi
    echo "the user's home is as it was"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
