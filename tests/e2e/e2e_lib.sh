# Steps shared by the end-to-end scripts; sourced, never run by itself.
# The scripts run under `set -euo pipefail`. The running program's process id
# is kept in $pid, the virtual display's in $xpid, and the program's output in
# $work/out.txt.

# A new temporary folder. It is made under PELLAM_E2E_TMP (a folder in the
# build tree, on the build's own file system) when that is set, so that the
# program can be linked into it instead of copied.
e2e_new_folder() {
  local base="${PELLAM_E2E_TMP:-${TMPDIR:-/tmp}}"
  mkdir -p "$base"
  mktemp -d "$base/e2e.XXXXXX"
}

# Puts a built program at Dest: a hard link where the file system allows one
# (a sanitizer build is hundreds of megabytes, and several scripts run side by
# side), a copy otherwise. The program finds its working folder beside the
# path it was started by, which a hard link keeps and a symbolic link would not.
e2e_place() { ln -f "$1" "$2" 2>/dev/null || cp "$1" "$2"; }

# Makes the temporary folder $work and the clean-up that runs on every exit.
# The peers' folders $work/dovecot and $work/postfix lead to a folder of
# their own under TMPDIR ($peers_work): the servers' unprivileged processes
# cannot reach into a build tree under a home of mode 0700 (root's), and the
# peer scripts work in the folder's real path.
e2e_make_work() {
  work=$(e2e_new_folder)
  pid=""
  xpid=""
  peers_work=$(mktemp -d "${TMPDIR:-/tmp}/pellam-e2e-peers.XXXXXX")
  trap e2e_cleanup EXIT
  chmod 0755 "$peers_work"
  mkdir "$peers_work/dovecot" "$peers_work/postfix"
  ln -s "$peers_work/dovecot" "$work/dovecot"
  ln -s "$peers_work/postfix" "$work/postfix"
}

# Each step of the clean-up runs, whatever the one before it answered.
e2e_cleanup() {
  if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "${xpid:-}" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -n "${peers_work:-}" ]; then rm -rf "$peers_work"; fi
}

# The tools the test needs, servers among them: sbin joins PATH, since a
# user's PATH leaves it out where the servers sit. A missing one skips the
# test (exit 77) with its name, and fails it in CI (CI=true).
e2e_need_tools() {
  export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    [ "${CI:-}" = "true" ] && { echo "$tool is not installed (scripts/install-deps.sh)"; exit 1; }
    echo "skipped: $tool is not installed (scripts/install-deps.sh)"
    exit 77
  done
}

# A home folder of the test's own: $work/home.
e2e_private_home() {
  mkdir -p "$work/home"
  export HOME="$work/home"
}

# The program copied into $work/bin, a folder of its own.
e2e_program_in_bin() {
  mkdir -p "$work/bin"
  e2e_place "$1" "$work/bin/pellam"
}

# A home folder and data and settings folders that the program must not make.
e2e_untouched_folders() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  mkdir -p "$HOME"
}

# The exception log File (UTF-16LE) as UTF-8 text without carriage returns.
e2e_log_text() { iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; }

# The number of start-up timing lines in the exception log File.
e2e_count_startups() { e2e_log_text "$1" | grep -c 'Startup time is [0-9]' || true; }

# Waits until the exception log File holds at least Count (default 1) start-up
# timing lines of the program $pid; fails when the program ends first or the
# line does not come.
e2e_wait_for_startup() {
  local log="$1" want="${2:-1}"
  for _ in $(seq 1 200); do
    if [ "$(e2e_count_startups "$log")" -ge "$want" ]; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then echo "the program ended early"; cat "$work/out.txt"; exit 1; fi
    sleep 0.05
  done
  [ "$(e2e_count_startups "$log")" -ge "$want" ] || { echo "no start-up timing line in $log"; cat "$work/out.txt"; e2e_log_text "$log"; exit 1; }
}

# Waits until the program $pid has ended; its exit code must be 0, else its
# output (File, by default $work/out.txt) is shown.
e2e_wait_program() {
  set +e
  wait "$pid"
  local code=$?
  set -e
  pid=""
  [ "$code" -eq 0 ] || { echo "exit code $code"; cat "${1:-$work/out.txt}"; exit 1; }
}

# Ends the program $pid with SIGTERM; its exit code must be 0.
e2e_stop_program() {
  kill -TERM "$pid"
  e2e_wait_program
}

# Puts COUNT varied messages of SEED (make_messages.py) into the Maildir
# MAILDIR and keeps their CR LF form, as a server sends them, in the folder
# SENT for the comparison.
e2e_fill_maildir() {
  local maildir="$1" count="$2" seed="$3" sent="$4" gen="$work/gen/$3" f
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_messages.py" "$gen" "$count" "$seed"
  mkdir -p "$maildir/new" "$maildir/cur" "$maildir/tmp" "$sent"
  for f in "$gen/new/"*; do
    sed 's/$/\r/' "$f" >"$sent/$(basename "$f")"
    cp "$f" "$maildir/new/"
  done
  # As root the peer runs as Dovecot's own user, who must own the user's mail.
  if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$(dirname "$maildir")"; fi
  return 0
}

# The SHA-256 of each file of the folders, sorted.
e2e_sums_of() { for d in "$@"; do (cd "$d" && sha256sum -- * | cut -d' ' -f1); done | sort; }

# Starts Xvfb and points DISPLAY at it. Xvfb picks a free display number itself
# and writes it once it takes connections; kept to this machine (no TCP
# listener), and not reset when one run's program leaves before the next one
# connects.
e2e_start_xvfb() {
  for tool in Xvfb xwininfo xdotool; do command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }; done
  # The screen's frame buffer is the file $work/Xvfb_screen0 (e2e_screenshot).
  Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$work" -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
  xpid=$!
  for _ in $(seq 1 400); do [ -s "$work/display.txt" ] && break; sleep 0.05; done
  [ -s "$work/display.txt" ] || { echo "Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
  export DISPLAY=":$(head -1 "$work/display.txt")"
  unset QT_QPA_PLATFORM
}

# Keeps a picture of window W (the whole screen without W) as NAME.png in the
# script's output folder: $PELLAM_E2E_OUT/<script>/ (<script> is $e2e_name
# when set), which outlives $work.
e2e_screenshot() {
  local name="$1" w="${2:-}" out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-$(basename "$0" .sh)}" geometry=""
  mkdir -p "$out"
  # Time to paint what was typed last.
  sleep 0.3
  cp "$work/Xvfb_screen0" "$work/screen.xwd"
  if [ -n "$w" ]; then
    geometry=$(xwininfo -id "$w" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
      /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  fi
  # shellcheck disable=SC2086
  python3 "$(dirname "${BASH_SOURCE[0]}")/xwd_to_png.py" "$work/screen.xwd" "$out/$name.png" $geometry
  echo "screenshot: $out/$name.png"
}

# Whether window W is the program's main window (its window role "main").
e2e_is_main_window() { xprop -id "$1" WM_WINDOW_ROLE 2>/dev/null | grep '"main"' >/dev/null; }

# Runs the command, answers each dialog it shows with the PIN and Return, and
# waits for the main window. Sets $answered to the number of dialogs answered
# and $main_window to the main window's id.
e2e_run_until_main_window() {
  "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  answered=0
  local last=""
  for _ in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early on $DISPLAY"; cat "$work/out.txt" "$work/xvfb.txt"; exit 1; }
    local w
    # The start-up splash (window role "splash") is no dialog to answer, nor
    # is a tray icon (a window that the tray has taken in: on the tests' displays,
    # which have no window manager, every other window is a child of the root),
    # nor the tip of the day, which a start shows once a day beside the others.
    w=$(xdotool search --onlyvisible --class pellam 2>/dev/null | while read -r id; do
      xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep '"splash"' >/dev/null ||
        ! xwininfo -tree -id "$id" 2>/dev/null | grep 'Parent window id: .*(the root window)' >/dev/null ||
        xdotool getwindowname "$id" 2>/dev/null | grep '^The Tip Of The Day' >/dev/null || echo "$id"
    done | tail -1 || true)
    if [ -n "$w" ]; then
      if e2e_is_main_window "$w"; then
        main_window="$w"
        echo "main window after $answered dialogs"
        return 0
      fi
      if [ "$w" != "$last" ]; then
        sleep 0.2
        # A window that closed between the search and the focus (a short-lived
        # one, or a dialog that was already answered) is no dialog to answer:
        # the next round looks again.
        if xdotool windowfocus --sync "$w" type --delay 10 1234 2>/dev/null; then
          xdotool key Return
          answered=$((answered + 1))
          last="$w"
        fi
      fi
    fi
    sleep 0.05
  done
  echo "no main window"; cat "$work/out.txt"; exit 1
}

# What went wrong, for a failure's output: the program's windows, the ends of
# the peers' logs ($dovecot_log, $maillog) and of the program's log ($log).
e2e_show_logs() {
  for w in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do echo "window: $(xdotool getwindowname "$w")"; done
  tail -n 20 "${dovecot_log:-}" "${maillog:-}" 2>/dev/null || true
  e2e_log_text "$log" | grep -v "unfilled hook\|<debug" | tail -20
}

# Waits up to 15 s until CMD succeeds while the program ($pid) runs; shows the
# logs and fails with WHAT at the deadline.
e2e_wait_until() { # WHAT CMD...
  local what="$1"
  shift
  for _ in $(seq 1 300); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.05
  done
  e2e_show_logs
  fail "$what"
}

# Presses KEYS (alt+a) on window W and waits until the menu it opens is
# shown (a shown popup of the program's: an override-redirect window kept for
# W): a key typed before the menu takes the keyboard goes to the window below
# it, as happens when a loaded machine is slow to open the menu. W gets the
# input focus first, and again for a second and third try: a window that
# comes up meanwhile (the tip of the day) takes the focus, and the menu bar
# answers its keys only in the active window.
e2e_open_menu() { # W KEYS
  local id w try
  w=$(printf '0x%x' "$1")
  for try in 1 2 3; do
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key "$2"
    for _ in $(seq 1 120); do
      for id in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep 'Override Redirect State: yes' >/dev/null &&
          xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep "# $w\$" >/dev/null && return 0
      done
      sleep 0.05
    done
    echo "no menu shown after $2 (try $try)"
  done
  return 1
}

# ---- Runs of the program's mail checks. These use $work and the script's
# own fail.

# Runs the program with the arguments; its output goes to $work/out.txt and
# its exit code to $code. A run that does not end within 120 s fails.
e2e_run_program() {
  set +e
  (cd "$work" && timeout 120 ./pellam "$@" >"$work/out.txt" 2>&1)
  code=$?
  set -e
  [ "$code" -ne 124 ] || fail "pellam $* did not end"
}

# The stored Inbox of the account Work, read back into $work/inbox (the
# count in $work/inbox.txt).
e2e_read_back() {
  rm -rf "$work/inbox"
  mkdir -p "$work/inbox"
  (cd "$work" && ./read_inbox Work "$work/inbox") >"$work/inbox.txt" 2>"$work/inbox-err.txt" ||
    { cat "$work/inbox-err.txt"; fail "the Inbox cannot be read"; }
}

# The working folder of a test that runs mail through the program: the
# program ($program) and its helpers ($prepare, $read_inbox) placed in it, a
# portable MAIL folder, offscreen with the test PIN; $log is the exception log.
# fail prints its reason and the program's last output; value reads KEY= of a file.
e2e_mail_work() {
  e2e_place "$program" "$work/pellam"
  e2e_place "$prepare" "$work/prepare_accounts"
  e2e_place "$read_inbox" "$work/read_inbox"
  mkdir -p "$work/MAIL"
  chmod 0755 "$work"
  export QT_QPA_PLATFORM=offscreen
  export PELLAM_TOKEN_PIN=1234
  unset SOFTHSM2_CONF
  : "${XDG_RUNTIME_DIR:?the test needs a runtime folder of its own}"
  log="$work/MAIL/ex_log.txt"
  fail() { echo "$1"; [ -f "$work/out.txt" ] && cat "$work/out.txt"; exit 1; }
  value() { sed -n "s/^$1=//p" "$2" | head -1; }
}

# Runs the calling script again (with its arguments) on a session bus of its
# own, on which the accessibility bus starts; skips (77) where AT-SPI is not
# installed, and fails under CI. Call it first: "e2e_private_atspi_bus "$@"".
e2e_private_atspi_bus() {
  if [ -z "${PELLAM_E2E_PRIVATE_BUS:-}" ]; then
    e2e_need_tools dbus-run-session
    export PELLAM_E2E_PRIVATE_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
  fi
  if [ ! -x /usr/libexec/at-spi-bus-launcher ] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    [ "${CI:-}" = "true" ] && { echo "at-spi2-core or python3-pyatspi is not installed (scripts/install-deps.sh)"; exit 1; }
    echo "skipped: at-spi2-core or python3-pyatspi is not installed (scripts/install-deps.sh)"
    exit 77
  fi
}

# The working folder of a mail test (e2e_mail_work) with a private Dovecot
# (POP3 with APOP and its logon socket) and a Postfix in front of it
# delivering to the local parts Recipients ("a,b,c"); both stop at the end,
# with the program ($pid) and the display ($xpid). Sets pop3_port, socket,
# smtp_port and dovecot_log, and makes the Maildirs of tester and tester2.
e2e_mail_peers() {
  local recipients="$1"
  e2e_make_work
  cleanup_peers() {
    [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null || true
    [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null || true
    [ -d "$work/postfix" ] && bash "$peers/postfix.sh" stop "$work/postfix" >/dev/null 2>&1 || true
    [ -d "$work/dovecot" ] && bash "$peers/dovecot.sh" stop "$work/dovecot" >/dev/null 2>&1 || true
    e2e_cleanup
  }
  trap cleanup_peers EXIT
  e2e_mail_work
  mkdir -p "$work/dovecot" "$work/postfix"
  bash "$peers/dovecot.sh" start "$work/dovecot" pop3 apop auth >"$work/dovecot.txt" 2>&1 ||
    { cat "$work/dovecot.txt"; fail "Dovecot did not start"; }
  pop3_port=$(value POP3_PORT "$work/dovecot.txt")
  socket=$(value AUTH_SOCKET "$work/dovecot.txt")
  bash "$peers/postfix.sh" start "$work/postfix" "$socket" "$recipients" >"$work/postfix.txt" 2>&1 ||
    { cat "$work/postfix.txt"; fail "Postfix did not start"; }
  smtp_port=$(value SMTP_PORT "$work/postfix.txt")
  dovecot_log="$work/dovecot/log/dovecot.log"
  local user
  for user in tester tester2; do
    mkdir -p "$work/dovecot/mail/$user/Maildir/"{new,cur,tmp}
  done
}
