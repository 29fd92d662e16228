#!/usr/bin/env bash
# What the test suite must leave alone in the user's home folder, before and
# after the tests (the fixture "home" of the suite):
#
#   home_listing.sh record FILE    writes the listing to FILE
#   home_listing.sh compare FILE   fails, naming what changed, when the
#                                  listing differs from FILE
#
# The listing holds the files the suite's programs would write there (Qt's
# file-dialog history, Mesa's shader cache, the program's settings and data
# folders) with their sizes and modification times; only these, since other
# programs of the user may write elsewhere in the home meanwhile.
set -euo pipefail
cmd=${1:?usage: home_listing.sh record|compare FILE}
file=${2:?usage: home_listing.sh record|compare FILE}
home=${HOME:?HOME is not set}

listing() {
  local config="${XDG_CONFIG_HOME:-$home/.config}" cache="${XDG_CACHE_HOME:-$home/.cache}"
  local data="${XDG_DATA_HOME:-$home/.local/share}" p
  for p in "$config/QtProject.conf" "$config/QtProject" "$cache/mesa_shader_cache" "$config/pellam" "$data/pellam"; do
    if [ -e "$p" ] || [ -L "$p" ]; then
      find "$p" -printf '%p %y %s %T@\n' 2>/dev/null | sort
    else
      echo "$p absent"
    fi
  done
}

case "$cmd" in
  record) listing >"$file" ;;
  compare)
    [ -f "$file" ] || { echo "no listing $file: home.before did not run"; exit 1; }
    if ! diff -u "$file" <(listing); then
      echo "the tests changed the home folder $home (lines with - before, + after)"
      exit 1
    fi
    echo "the home folder $home is as it was"
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
