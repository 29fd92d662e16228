#!/usr/bin/env bash
# The allow-list check of the whole-program hook test on its own, without the
# program: a called slot that no entry allows is reported, and so is an entry
# that no called slot matches (its slot is filled now).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/hook_allow_list.sh"

failed=0
# Called slots | entries (";" between them) | unallowed | stale
cases=(
  "A.x|A.x=owner (23)|||"
  "A.x B.y|A.*=owner (23);B.y=owner (24)|||"
  "A.x B.y|A.x=owner (23)|B.y||"
  "|A.x=owner (23)||A.x|"
  "A.x|A.x=owner (23);B.*=owner (24)||B.*|"
  "A.x|A.xy=owner (23)|A.x|A.xy|"
  "AB.x|A.*=owner (23)|AB.x|A.*|"
  "A.x||A.x||"
)
for c in "${cases[@]}"; do
  IFS='|' read -r called entries want_unallowed want_stale _ <<<"$c"
  list=()
  if [ -n "$entries" ]; then
    IFS=';' read -r -a raw <<<"$entries"
    for e in "${raw[@]}"; do list+=("${e%%=*}|${e#*=}"); done
  fi
  got_unallowed=$(e2e_unallowed_hook_calls "$called" ${list[@]+"${list[@]}"} | tr '\n' ' ' | sed 's/ $//')
  got_stale=$(e2e_stale_hook_entries "$called" ${list[@]+"${list[@]}"} | tr '\n' ' ' | sed 's/ $//')
  if [ "$got_unallowed" != "$want_unallowed" ] || [ "$got_stale" != "$want_stale" ]; then
    echo "case '$c': unallowed '$got_unallowed' (want '$want_unallowed'), stale '$got_stale' (want '$want_stale')"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "ok"
exit "$failed"
