# Shared steps of the browser-hosted view's tests: the program in $work/bin
# with its portable MAIL folder, the browser module where the program looks
# for it ($work/lib/pellam/, under the folder above the program's), and one
# POP3 account whose Inbox holds one HTML message, shown at each start.

webview_module_path="$work/lib/pellam/pellam_webview.so"

fail() { echo "$*"; exit 1; }

# Places the program, the preparing helper and (with a path) the module.
browser_view_place() { # PROGRAM PREPARE [MODULE]
  mkdir -p "$work/bin/MAIL" "$work/lib/pellam"
  e2e_place "$1" "$work/bin/pellam"
  e2e_place "$2" "$work/bin/prepare_accounts"
  [ -z "${3:-}" ] || e2e_place "$3" "$webview_module_path"
}

browser_view_run() {
  e2e_run_until_main_window env QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    QT_QUICK_BACKEND=software "$work/bin/pellam"
}

# The first start sets up the key token; then the account with its message
# is written and made the folder every start shows.
browser_view_prepare() {
  browser_view_run
  e2e_stop_program
  printf 'From: Sender <sender@example.test>\r\nTo: Tester <tester@example.test>\r\nSubject: See you at noon\r\n' >"$work/plain.eml"
  printf 'Date: Mon, 1 Jun 2026 10:00:00 +0000\r\nMessage-ID: <plain@example.test>\r\n' >>"$work/plain.eml"
  printf 'MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n' >>"$work/plain.eml"
  cat "$here/../../testdata/render/no_colours.html" >>"$work/plain.eml"
  (cd "$work/bin" && PELLAM_TOKEN_PIN=1234 ./prepare_accounts --html-inboxes Plain ../plain.eml News ../plain.eml) ||
    { echo "preparing the accounts failed"; exit 1; }
  local ini="$work/bin/global.ini"
  [ -f "$ini" ] || { echo "no global.ini after the first run"; exit 1; }
  grep -q '^Last folder' "$ini" || printf 'Last folder=\n' >>"$ini"
  sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Plain\\Inbox/' "$ini"
  grep -q '^Last folder=\\\\Plain\\Inbox' "$ini" || { echo "the last folder could not be set"; exit 1; }
}

# Chooses the browser-hosted view for HTML (1) or the program's own (0).
browser_view_choose() { # 0|1
  local own=$((1 - $1)) f
  f=$(grep -l '^UsePellamHtmlViewer=' "$work/bin"/*.ini 2>/dev/null | head -1 || true)
  if [ -n "$f" ]; then
    sed -i "s/^UsePellamHtmlViewer=.*/UsePellamHtmlViewer=$own/" "$f"
  else
    printf '[Viewer]\r\nUsePellamHtmlViewer=%s\r\n' "$own" >>"$work/bin/global.ini"
  fi
}

# Whether the running program has mapped a file whose name matches PATTERN.
browser_view_mapped() { grep -q "$1" "/proc/$pid/maps" 2>/dev/null; }

# The message's text is read in the message view, and stands out on the screen.
browser_view_shows_message() { # SHOT
  /usr/bin/python3 "$here/html_view_check.py" "$work/Xvfb_screen0" "Hello, see you at noon." 150 ||
    { e2e_screenshot "$1" "$main_window"; e2e_log_text "$work/bin/MAIL/ex_log.txt" | tail -20
      echo "the message is not shown as a reader sees it"; exit 1; }
  e2e_screenshot "$1" "$main_window"
}
