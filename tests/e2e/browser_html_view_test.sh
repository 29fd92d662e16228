#!/usr/bin/env bash
# The browser-hosted HTML view is a module that the program loads the first
# time it shows a browser view. On a virtual display, with one HTML message
# shown at each start: while the program's own viewer shows HTML, a start
# maps neither the module nor the browser engine; once the user picks the
# browser-hosted view, the same start loads the module, the engine draws the
# message in its own process and the reader sees its text.
set -euo pipefail
program="$1"
prepare="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$prepare" ] && [ -x "$prepare" ] || { echo "no preparing helper given"; exit 1; }
module="${PELLAM_WEBVIEW_MODULE:-}"
[ -n "$module" ] && [ -f "$module" ] || { echo "this build has no browser-hosted view"; exit 77; }
source "$here/e2e_lib.sh"

e2e_private_atspi_bus "$@"
e2e_make_work
source "$here/browser_view_lib.sh"
browser_view_place "$program" "$prepare" "$module"
unset SOFTHSM2_CONF PELLAM_TOKEN_PIN
e2e_start_xvfb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
browser_view_prepare

# The program's own viewer: the module stays on disk.
browser_view_choose 0
browser_view_run
browser_view_shows_message own_view
if browser_view_mapped pellam_webview || browser_view_mapped libQt6WebEngine; then
  echo "a start without a browser view mapped the browser module or engine"; exit 1
fi
e2e_stop_program

# The browser-hosted view: the module and the engine come with the message.
browser_view_choose 1
browser_view_run
e2e_wait_until "the browser module was not loaded" browser_view_mapped pellam_webview.so
e2e_wait_until "the browser engine was not loaded" browser_view_mapped libQt6WebEngineCore
# The engine draws pages in a process of its own, a child of the program.
engine_child() { pgrep -P "$pid" -f QtWebEngineProcess >/dev/null; }
e2e_wait_until "the browser engine drew no page" engine_child
/usr/bin/python3 "$here/browser_view_check.py" "$work/Xvfb_screen0" 150 ||
  { e2e_screenshot browser_view "$main_window"; echo "the browser view does not show the message"; exit 1; }
e2e_screenshot browser_view "$main_window"
e2e_stop_program
if e2e_log_text "$work/bin/MAIL/ex_log.txt" | grep -q 'browser-hosted HTML view is not available'; then
  echo "the module was reported as not loadable"; exit 1
fi
echo "ok"
