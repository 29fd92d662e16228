# The whole-program tests' allow-list of unfilled hook slots. An entry is
# "Table.Slot|owner" or "Table.*|owner" (every slot of the table).

# Whether SLOT is what PATTERN ("Table.Slot" or "Table.*") names.
e2e_hook_entry_matches() { # PATTERN SLOT
  [ "$2" = "$1" ] || { [ "${1%.\*}" != "$1" ] && [ "${2%%.*}" = "${1%.\*}" ]; }
}

# The called slots (a list separated by blanks) that no entry allows.
e2e_unallowed_hook_calls() { # CALLED ENTRY...
  local called="$1" slot entry ok
  shift
  for slot in $called; do
    ok=""
    for entry in "$@"; do
      if e2e_hook_entry_matches "${entry%%|*}" "$slot"; then ok=1; break; fi
    done
    [ -n "$ok" ] || echo "$slot"
  done
}

# The entries that no called slot matches: their slots are filled now (or
# no longer called), and the entries must go.
e2e_stale_hook_entries() { # CALLED ENTRY...
  local called="$1" slot entry used
  shift
  for entry in "$@"; do
    used=""
    for slot in $called; do
      if e2e_hook_entry_matches "${entry%%|*}" "$slot"; then used=1; break; fi
    done
    [ -n "$used" ] || echo "${entry%%|*}"
  done
}
