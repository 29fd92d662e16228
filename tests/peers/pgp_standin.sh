#!/usr/bin/env bash
# A stand-in for the PGP command-line program (none exists for Debian): it
# writes its arguments, one a line, and the pass phrase it read from the
# descriptor PGPPASSFD names into $PGP_STANDIN_LOG, then makes the output
# the options ask for. $PGP_STANDIN_EXIT is its exit code (0 by default);
# with PGP_STANDIN_NO_OUTPUT set it writes no output file.
set -u
log=${PGP_STANDIN_LOG:-/dev/null}
: >"$log"
for a in "$@"; do printf '%s\n' "$a" >>"$log"; done
if [ -n "${PGPPASSFD:-}" ]; then
  printf 'pass=%s\n' "$(cat <&"$PGPPASSFD")" >>"$log"
fi
echo "stand-in for pgp" >&2
code=${PGP_STANDIN_EXIT:-0}
mode=none in= out= keyout=
args=("$@")
for ((i = 0; i < $#; i++)); do
  case "${args[i]}" in
    -sa|-sea|-ea) mode=encode; [ "${args[i]}" = -ea ] || in=${args[i+1]} ;;
    -ka) mode=import ;;
    -kxa) mode=export; keyout=${args[i+2]} ;;
    -u) [ $mode = none ] && mode=decrypt ;;
    -o) out=${args[i+1]} ;;
    -@) { printf 'list:\n'; cat "${args[i+1]}"; } >>"$log" ;;
  esac
done
[ $mode = encode ] && [ -z "$in" ] && in=${args[2]}
[ $mode = decrypt ] && in=${args[1]}
if [ -z "${PGP_STANDIN_NO_OUTPUT:-}" ]; then
  case $mode in
    encode) { printf -- '-----BEGIN PGP MESSAGE-----\r\n\r\n'; cat "$in"; printf -- '-----END PGP MESSAGE-----\r\n'; } >"$out" ;;
    decrypt) { printf 'plain of '; cat "$in"; } >"$out" ;;
    export) printf -- '-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nkey\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n' >"$keyout" ;;
  esac
fi
case $mode in
  none) echo "Good signature." ;;
  import) echo "Key imported." ;;
esac
exit "$code"
