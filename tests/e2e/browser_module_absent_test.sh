#!/usr/bin/env bash
# Without the browser-hosted view's module, or with one that cannot be
# loaded, the program starts and shows an HTML message in its own viewer
# even where the user picked the browser-hosted view; a module that cannot
# be loaded is reported once in the exception log, with the reason.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_make_work
source "$here/browser_view_lib.sh"
browser_view_place "$program" "$prepare"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
browser_view_prepare
browser_view_choose 1
log="$work/bin/MAIL/ex_log.txt"
refusals() { e2e_log_text "$log" | grep -c 'browser-hosted HTML view is not available' || true; }

# No module at all: nothing to report.
browser_view_run
browser_view_shows_message no_module
browser_view_mapped libQt6WebEngine && { echo "the browser engine was mapped without its module"; exit 1; }
e2e_stop_program
[ "$(refusals)" = 0 ] || { echo "a missing module was reported"; exit 1; }

# A program built without the browser-hosted view looks for no module.
if [ "${PELLAM_WEBVIEW_LOADER:-}" != 1 ]; then
  echo "ok (this build has no browser-hosted view: no module is looked for)"
  exit 0
fi

# A module that is no library: the own viewer, and one line with the reason.
printf 'not a library\n' >"$webview_module_path"
browser_view_run
browser_view_shows_message broken_module
e2e_stop_program
[ "$(refusals)" = 1 ] || { echo "a module that cannot be loaded was reported $(refusals) times, once wanted"; exit 1; }
e2e_log_text "$log" | grep 'browser-hosted HTML view is not available' | grep -q 'pellam_webview.so' ||
  { echo "the report does not name the module"; exit 1; }
echo "ok"
