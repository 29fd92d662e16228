# Steps shared by the end-to-end scripts; sourced, never run by itself.
# The scripts run under `set -euo pipefail`. The running program's process id
# is kept in $pid, the virtual display's in $xpid, and the program's output in
# $work/out.txt.

# The runtime folder of this run of the script ($XDG_RUNTIME_DIR, mode 0700):
# the program's instance lock and command pipe live there, so that scripts
# running side by side, and two runs of one script over one build, never
# meet. It is made fresh here and removed at the end by e2e_cleanup or by
# e2e_remove_runtime, which a script's own clean-up calls.
# A script that starts itself again on a bus of its own
# (e2e_private_atspi_bus) keeps the folder made by its first start.
if [ -n "${PELLAM_E2E_RUNTIME:-}" ] && [ -d "$PELLAM_E2E_RUNTIME" ]; then
  e2e_runtime=$PELLAM_E2E_RUNTIME
else
  mkdir -p "${PELLAM_E2E_TMP:-${TMPDIR:-/tmp}}"
  e2e_runtime=$(mktemp -d "${PELLAM_E2E_TMP:-${TMPDIR:-/tmp}}/runtime.XXXXXX")
  chmod 0700 "$e2e_runtime"
fi
export PELLAM_E2E_RUNTIME="$e2e_runtime" XDG_RUNTIME_DIR="$e2e_runtime"
# The session bus's helpers that the program's accessibility started end up to
# a minute after the script and may write there once more (at-spi/, dconf/):
# a second removal a while later, detached from the script's output, takes
# what they left.
e2e_remove_runtime() {
  rm -rf "$e2e_runtime"
  (sleep 60; rm -rf "$e2e_runtime") </dev/null >/dev/null 2>&1 &
}
trap e2e_remove_runtime EXIT

# Under `set -e` a failing command ends the script without a word (an
# xdotool step refused by the X server, say). This says which command it was,
# on which line and in which functions, so that a failure that comes now and
# then tells its step. Only the script's own shell speaks (a failure inside a
# "$(...)" or a pipeline is the caller's to judge), and only while errexit is
# on (a `set +e` stretch expects failures).
e2e_on_error() { # STATUS LINE COMMAND
  [[ $- == *e* ]] && [ "$BASH_SUBSHELL" -eq 0 ] || return 0
  echo "e2e: a failing command ended the script (exit $1) at line $2: $3 (in: ${FUNCNAME[*]:1})" >&2
}
set -E
trap 'e2e_on_error $? $LINENO "$BASH_COMMAND"' ERR

# xdotool, with a bounded "windowfocus --sync": that step waits until the X
# server reports the window focused, and never ends when the program keeps
# the focus elsewhere (a modal window of its own takes it back). After 10 s
# the step goes on with the focus where the program put it, says so on
# stderr, and the rest of the command line (the keys) follows as its own
# command, which sends them to the focused window as the chained form does.
xdotool() {
  if [ "${1:-}" = windowfocus ] && [ "${2:-}" = --sync ] && [ $# -ge 3 ]; then
    local focus_window="$3" focus_rc=0
    shift 3
    timeout 10 xdotool windowfocus --sync "$focus_window" || focus_rc=$?
    if [ "$focus_rc" = 124 ]; then
      echo "e2e: the focus did not reach window $focus_window within 10 s; going on where the program keeps it" >&2
      focus_rc=0
    fi
    [ "$focus_rc" = 0 ] || return "$focus_rc"
    [ $# -eq 0 ] || command xdotool "$@"
    return
  fi
  if [ "${1:-}" = search ] && [ -d "$e2e_runtime" ]; then
    e2e_search_windows "$@"
    return
  fi
  command xdotool "$@"
}

# "xdotool search" walks the window tree and gives up at the first window
# that closes under it (X's BadWindow, exit 1, nothing printed), so a search
# while the program opens or closes a menu or a dialog can miss a window that
# is there, and under `set -e` a "w=$(xdotool search ...)" ends the script.
# Such a search is made again; what it found and its other messages pass on.
e2e_search_windows() {
  local err="$e2e_runtime/xdotool-search.$BASHPID" found rc try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    rc=0
    found=$(command xdotool "$@" 2>"$err") || rc=$?
    [ "$rc" != 0 ] && grep -q '^X Error of failed request: *BadWindow' "$err" || break
  done
  [ -z "$found" ] || printf '%s\n' "$found"
  [ -s "$err" ] && cat "$err" >&2
  rm -f "$err"
  return "$rc"
}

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
# their own under TMPDIR ($peers_work, see e2e_peer_folder): the servers' unprivileged processes
# cannot reach into a build tree under a home of mode 0700 (root's), and the
# peer scripts work in the folder's real path.
e2e_make_work() {
  work=$(e2e_new_folder)
  pid=""
  xpid=""
  peers_work=$(mktemp -d "${TMPDIR:-/tmp}/pellam-e2e-peers.XXXXXX")
  trap e2e_cleanup EXIT
  chmod 0755 "$peers_work"
  e2e_peer_folder dovecot
  e2e_peer_folder postfix
}

# The folder $work/NAME for a further server that drops root for a user of
# its own (a second Postfix, spamd): it leads to a folder under $peers_work,
# as $work/dovecot and $work/postfix do. The peer scripts refuse a folder in
# the build tree.
e2e_peer_folder() { # NAME
  mkdir "$peers_work/$1"
  ln -s "$peers_work/$1" "$work/$1"
}

# Whether process PID is still one this script started: its working folder
# or its command line lies in the script's folders. A process that ended
# leaves its number free, and on a busy machine another test's program soon
# takes it: a signal to a remembered number must never reach that one.
e2e_is_ours() { # PID
  local root cwd
  [ -n "$1" ] && [ -d "/proc/$1" ] || return 1
  cwd=$(readlink "/proc/$1/cwd" 2>/dev/null) || cwd=""
  for root in "${work:-}" "${first:-}" "${peers_work:-}"; do
    [ -n "$root" ] || continue
    root=$(cd "$root" 2>/dev/null && pwd -P) || continue
    case "$cwd/" in "$root"/*) return 0 ;; esac
    tr '\0' '\n' 2>/dev/null <"/proc/$1/cmdline" | grep -qF "$root" && return 0
  done
  return 1
}

# Sends SIGNAL to PID when it is still one of this script's processes
# (e2e_is_ours); answers 0 either way.
e2e_kill() { # -SIGNAL PID
  if e2e_is_ours "$2"; then kill "$1" "$2" 2>/dev/null || true; fi
  return 0
}

# Each step of the clean-up runs, whatever the one before it answered.
e2e_cleanup() {
  if [ -n "${pid:-}" ]; then e2e_kill -9 "$pid"; fi
  if [ -n "${xpid:-}" ]; then e2e_kill -TERM "$xpid"; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -n "${peers_work:-}" ]; then rm -rf "$peers_work"; fi
  e2e_remove_runtime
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

# A home folder of the test's own: $work/home, with the XDG cache, settings
# and data folders in it where a user without them set has them (the suite's
# own are in its shared home).
e2e_private_home() {
  mkdir -p "$work/home"
  export HOME="$work/home"
  unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
}

# The program copied into $work/bin, a folder of its own.
e2e_program_in_bin() {
  mkdir -p "$work/bin"
  e2e_place "$1" "$work/bin/pellam"
}

# A home folder and data and settings folders that the program must not make.
# The libraries' caches go to $work/cache: fontconfig writes its cache of the
# tests' fonts into the home of a user who cannot write the system's.
e2e_untouched_folders() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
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
# output (File, by default $work/out.txt) is shown. The program's exception
# log ($log, when set and there) must report no objects left at its end.
e2e_wait_program() {
  # A program that has not ended after E2E_EXIT_SECONDS (90) is shown with
  # the stacks of its threads and killed, so that the script fails with where
  # it hung instead of running into its limit.
  local watchdog
  (
    set +e
    # Its sleep holds none of the script's output open, and goes with it.
    sleep "${E2E_EXIT_SECONDS:-90}" </dev/null >/dev/null 2>&1 &
    local nap=$!
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    wait "$nap"
    e2e_is_ours "$pid" || exit 0
    echo "the program did not end within ${E2E_EXIT_SECONDS:-90} s; its threads:"
    command -v gdb >/dev/null && timeout 60 gdb -p "$pid" -batch -nx -ex 'thread apply all bt 30' 2>&1 | grep -v '^\[New LWP\|^\[Thread debugging' | head -400
    e2e_kill -9 "$pid"
  ) &
  watchdog=$!
  set +e
  wait "$pid"
  local code=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  set -e
  pid=""
  [ "$code" -eq 0 ] || { echo "exit code $code"; cat "${1:-$work/out.txt}"; exit 1; }
  if [ -n "${log:-}" ] && [ -f "$log" ]; then
    local leaks
    leaks=$(e2e_log_text "$log" | grep -A3 'Resource leak' || true)
    [ -z "$leaks" ] || { echo "the program left objects behind:"; echo "$leaks"; exit 1; }
  fi
}

# Ends the program $pid with SIGTERM; its exit code must be 0.
e2e_stop_program() {
  e2e_kill -TERM "$pid"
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

# The SHA-256 of each file of the folders, sorted; the flags list that
# read_inbox writes beside the messages is no message.
e2e_sums_of() {
  for d in "$@"; do (cd "$d" && find . -maxdepth 1 -type f ! -name flags.txt -print0 | xargs -0 -r sha256sum -- | cut -d' ' -f1); done | sort
}

# Starts Xvfb and points DISPLAY at it. Xvfb picks a free display number itself
# and writes it once it takes connections; kept to this machine (no TCP
# listener), and not reset when one run's program leaves before the next one
# connects.
e2e_start_xvfb() {
  for tool in Xvfb xwininfo xdotool; do command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }; done
  # The screen's frame buffer is the file $work/Xvfb_screen0 (e2e_screenshot).
  # A display number an earlier server of the test left in the file is gone
  # first: the new server's child truncates the file only once it runs.
  rm -f "$work/display.txt"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$work" -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
  xpid=$!
  for _ in $(seq 1 400); do grep -q '^[0-9]' "$work/display.txt" 2>/dev/null && break; sleep 0.05; done
  grep -q '^[0-9]' "$work/display.txt" 2>/dev/null || { echo "Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
  export DISPLAY=":$(head -1 "$work/display.txt")"
  unset QT_QPA_PLATFORM
}

# Keeps a picture of window W (the whole screen without W) as NAME.png in the
# script's output folder: $PELLAM_E2E_OUT/<script>/ (<script> is $e2e_name
# when set), which outlives $work.
e2e_screenshot() {
  local name="$1" w="${2:-}" out="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-$(basename "$0" .sh)}" geometry=""
  mkdir -p "$out"
  # Time to paint what was typed last (E2E_SHOT_NOW=1: none, for a window that soon goes).
  [ "${E2E_SHOT_NOW:-}" = 1 ] || sleep 0.3
  cp "$work/Xvfb_screen0" "$work/screen.xwd"
  if [ -n "$w" ]; then
    # A window that is gone fails the picture (a caller may allow that);
    # whether the program still runs, and what it wrote, tells why.
    if ! xwininfo -id "$w" >"$work/xwininfo.txt" 2>&1; then
      cat "$work/xwininfo.txt"
      if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
        echo "the program has ended; the end of its output:"
        tail -n 40 "$work/out.txt" 2>/dev/null || true
      else
        echo "the window $w of the picture $name is gone"
        e2e_show_logs
      fi
      return 1
    fi
    geometry=$(awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
      /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}' "$work/xwininfo.txt")
  fi
  # shellcheck disable=SC2086
  python3 "$(dirname "${BASH_SOURCE[0]}")/xwd_to_png.py" "$work/screen.xwd" "$out/$name.png" $geometry
  echo "screenshot: $out/$name.png"
}

# Whether window W is the program's main window (its window role "main").
e2e_is_main_window() { xprop -id "$1" WM_WINDOW_ROLE 2>/dev/null | grep '"main"' >/dev/null; }

# Looks the main window up again into $main_window: the one found at the
# start may have been replaced while the start ended.
e2e_find_main_window() {
  local w
  for w in $(xdotool search --onlyvisible --class pellam 2>/dev/null); do
    if e2e_is_main_window "$w"; then main_window="$w"; fi
  done
  return 0
}

# Types Text into the focused field of window W.
e2e_type_into() { xdotool windowfocus --sync "$1" type --delay 10 "$2"; }

# The first visible window whose title matches the pattern (empty for none).
e2e_window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

# Ctrl+B in the main window shows the address book window: its id goes to
# $book, and its picture is kept as SHOT (address_book unless given).
e2e_show_address_book() { # [SHOT]
  book=""
  e2e_address_book_shown() { book=$(e2e_window_named '^Address Book$'); [ -n "$book" ]; }
  xdotool windowfocus --sync "$main_window" key ctrl+b
  e2e_wait_until "Ctrl+B showed no address book window" e2e_address_book_shown
  sleep 0.5
  e2e_screenshot "${1:-address_book}" "$book"
}

# The program's visible windows other than the start-up splash and the
# message ticker's strip (which comes up by itself with unread mail), newest last.
e2e_program_windows() {
  # With E2E_ONE_PROGRAM set, only the windows of the program $pid count (a
  # test that runs two programs on one display).
  xdotool search --onlyvisible ${E2E_ONE_PROGRAM:+--all --pid "$pid"} --class pellam 2>/dev/null | while read -r id; do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep '"splash"\|"ticker"' >/dev/null || echo "$id"
  done || true
}

# The program's visible top-level windows that a test can type into, sorted:
# no start-up splash, no tray icon (a window that the tray has taken in: on
# the tests' displays, which have no window manager, every other window is a
# child of the root) and no tip of the day, which a start shows once a day and
# which may come up late on a slow machine.
e2e_top_windows() {
  e2e_program_windows | while read -r id; do if e2e_typable_window "$id"; then echo "$id"; fi; done | sort
}

# Whether window ID is a top-level window of its own (no tray icon) and not
# the tip of the day.
e2e_typable_window() { # ID
  xwininfo -tree -id "$1" 2>/dev/null | grep 'Parent window id: .*(the root window)' >/dev/null || return 1
  ! xdotool getwindowname "$1" 2>/dev/null | grep '^The Tip Of The Day' >/dev/null
}

# The program's newest visible main window, or nothing. (An "if" keeps the
# loop's status 0 when the last window is no main window: with pipefail that
# status would fail the pipeline.)
e2e_main_window_id() {
  e2e_program_windows | while read -r id; do if e2e_is_main_window "$id"; then echo "$id"; fi; done | tail -1
}

# The newest visible window of the program that is no main window and was
# not answered yet (the answered ones are in $answered_windows). Menus and
# other pop-ups (override-redirect windows) are no dialogs: a menu that is
# still closing after its entry was chosen is not taken for the dialog the
# entry opens. Nor is the tip of the day, which a start shows once a day and
# which may come up late on a slow machine, after e2e_close_tip gave up.
e2e_next_dialog() {
  e2e_program_windows | while read -r id; do
    e2e_is_main_window "$id" && continue
    xwininfo -id "$id" 2>/dev/null | grep 'Override Redirect State: yes' >/dev/null && continue
    xdotool getwindowname "$id" 2>/dev/null | grep '^The Tip Of The Day' >/dev/null && continue
    case " ${answered_windows:-} " in *" $id "*) ;; *) echo "$id" ;; esac
  done | tail -1
}

# The next dialog (e2e_next_dialog) other than EXCLUDE, printed when it is
# still shown a moment later: a window that comes and goes before the one
# awaited (a file dialog closing, a short progress form) is not taken.
e2e_shown_next_dialog() { # [EXCLUDE]
  local id
  id=$(e2e_next_dialog)
  [ -n "$id" ] && [ "$id" != "${1:-}" ] || return 1
  sleep 0.3
  xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 1
  echo "$id"
}

# The report box of a command of the address book window $book comes up:
# a window that comes and goes before it (a file dialog closing, a short
# progress form) is no report, so the window must still be shown a moment
# later. Its picture is kept as SHOT, Return answers it, and it must close.
e2e_answer_report() { # WHAT SHOT
  report=""
  e2e_report_up() { report=$(e2e_shown_next_dialog "$book") || return 1; }
  e2e_report_gone() { ! xwininfo -id "$report" 2>/dev/null | grep -q 'IsViewable'; }
  e2e_wait_until "$1 reported nothing" e2e_report_up
  sleep 0.5
  e2e_screenshot "$2" "$report"
  xdotool windowfocus --sync "$report" key Return
  e2e_wait_until "the report of $1 did not close" e2e_report_gone
}

# Answers the file dialog that comes up next (after WHAT) with PATH and waits
# until it closed.
e2e_choose_file() { # WHAT PATH
  local chooser
  e2e_dialog_up() { [ -n "$(e2e_next_dialog)" ]; }
  e2e_wait_until "$1 showed no file dialog" e2e_dialog_up
  chooser=$(e2e_next_dialog)
  sleep 0.5
  xdotool windowfocus --sync "$chooser" key ctrl+a
  e2e_type_into "$chooser" "$2"
  xdotool key Return
  e2e_chooser_gone() { ! xwininfo -id "$chooser" 2>/dev/null | grep -q 'IsViewable'; }
  e2e_wait_until "the file dialog after $1 did not close" e2e_chooser_gone
}

# The installation of a restore test, backed up: the first run sets up the
# store key, then two POP3 accounts Other and Work, Work's Inbox holding 20
# messages (kept in $work/before), go into the archive $work/backup.plk.
e2e_backed_up_installation() {
  e2e_first_run
  (cd "$work" && ./prepare_accounts --two-pop3 Other Work 20 5) || fail "preparing the accounts failed"
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = 20 ] || fail "the prepared Inbox holds $(cat "$work/inbox.txt") messages"
  mv "$work/inbox" "$work/before"
  (cd "$work" && ./prepare_accounts --backup "$work/backup.plk") || fail "the backup failed"
  [ -s "$work/backup.plk" ] || fail "no archive was written"
}

# A second working folder of its own inside the first ($first from here on):
# $work names it, with the program and its helpers placed, a MAIL folder and
# its log ($log).
e2e_second_work() {
  first="$work"
  work="$first/second"
  mkdir -p "$work/MAIL"
  e2e_place "$program" "$work/pellam"
  e2e_place "$prepare" "$work/prepare_accounts"
  e2e_place "$read_inbox" "$work/read_inbox"
  log="$work/MAIL/ex_log.txt"
}

# A "ServerInfo.INI" in FOLDER that maps DOMAIN to servers on localhost:
# PROTO (pop3 or imap) on PORT and SMTP on 2525, both with STARTTLS, the
# login name by USERMODE (user: the address's local part; email: the address).
e2e_server_preset() { # FOLDER DOMAIN PROTO PORT USERMODE
  local key
  case "$3" in pop3) key=POP ;; imap) key=IMAP ;; esac
  printf '[%s]\r\nusername=%s\r\ndefault=%s\r\n%s=localhost\r\n%sPort=%s\r\n%sTLS=STARTTLS\r\nSMTP=localhost\r\nSMTPPort=2525\r\nSMTPTLS=STARTTLS\r\n' \
    "$2" "$5" "$3" "$key" "$key" "$4" "$key" >"$1/ServerInfo.INI"
}

# The "Create New Account" wizard (window W) answered in one step, as a
# preset (e2e_server_preset) knows the address's domain: the address, the
# password (when empty, the first check asks for it) and the name; a picture SHOT
# of the wizard once its Next has become Finish, then Finish.
e2e_fill_new_account_wizard() { # W ADDRESS PASSWORD NAME [SHOT]
  local w="$1"
  # The name field has the focus; the address is two fields before it.
  xdotool windowfocus --sync "$w" key shift+Tab shift+Tab
  xdotool type --delay 10 "$2"
  xdotool key Tab
  [ -z "$3" ] || xdotool type --delay 10 "$3"
  xdotool key Tab
  xdotool type --delay 10 "$4"
  # The one-step hint comes 500 ms after the address changed.
  sleep 1
  [ -z "${5:-}" ] || e2e_screenshot "$5" "$w"
  xdotool windowfocus --sync "$w" key alt+f
}

# The password prompt of a check (window W): the password field has the
# focus, the user name field before it shows the account's address; the
# check box after it (keep the data) is ticked; a picture password_prompt.
e2e_fill_password_prompt() { # W USER PASSWORD
  local w="$1"
  xdotool windowfocus --sync "$w" key ctrl+a
  e2e_type_into "$w" "$3"
  xdotool key shift+Tab ctrl+a
  e2e_type_into "$w" "$2"
  xdotool key Tab Tab space
  e2e_screenshot password_prompt "$w"
  xdotool key Return
}

# Answers a window of a check that is no password prompt: the peer's own
# certificate is accepted once more (its first prompt kept as the picture
# certificate_prompt), the tip of the day, which a start shows once a day,
# is closed. Returns 1 for any other window with a title.
e2e_answer_check_window() { # W TITLE
  case "$2" in
    "Unknown CA Certificate"*)
      [ "${e2e_certificate_shot:-no}" = yes ] || { e2e_screenshot certificate_prompt "$1"; e2e_certificate_shot=yes; }
      xdotool windowfocus --sync "$1" key alt+o ;;
    "The Tip Of The Day"*) xdotool windowfocus --sync "$1" key Escape ;;
    "") ;;
    *) return 1 ;;
  esac
}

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
    # nor the tip of the day, which a start shows once a day beside the others,
    # nor a window whose title E2E_LEAVE_WINDOW matches (the test's own to answer).
    w=$(e2e_program_windows | while read -r id; do
      e2e_typable_window "$id" || continue
      xdotool getwindowname "$id" 2>/dev/null | grep "${E2E_LEAVE_WINDOW:-^The Tip Of The Day}" >/dev/null || echo "$id"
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
  [ -d "${work:-}/nginx" ] && tail -n 10 "$work/nginx/access.log" "$work/nginx/error.log" 2>/dev/null || true
  # A log with nothing to show must not end a script under `set -e` before
  # it tells what it waited for.
  e2e_log_text "${log:-}" 2>/dev/null | grep -v "unfilled hook\|<debug" | tail -20 || true
}

# Waits up to 15 s until CMD succeeds while the program ($pid) runs; shows the
# logs and fails with WHAT at the deadline. CMD runs anew at every try, but its
# arguments are expanded once, at the call: a value read by "$(...)" there
# never changes, so such a reading goes into a function that CMD names.
e2e_wait_until() { # WHAT CMD... (E2E_WAIT_TRIES: tries 50 ms apart, 300 unless set)
  local what="$1"
  shift
  for _ in $(seq 1 "${E2E_WAIT_TRIES:-300}"); do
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

# nginx on 127.0.0.1 serving the folder $work/nginx/www, started with the
# options of tests/peers/nginx.sh (gzip); its port is $port. From here on the
# clean-up asks the program to end and stops nginx before e2e_cleanup.
e2e_start_nginx() {
  mkdir -p "$work/nginx"
  trap e2e_cleanup_nginx EXIT
  bash "$(dirname "${BASH_SOURCE[0]}")/../peers/nginx.sh" start "$work/nginx" "$@" >"$work/nginx.txt" 2>&1 ||
    { cat "$work/nginx.txt"; fail "nginx did not start"; }
  port=$(value PORT "$work/nginx.txt")
}
e2e_cleanup_nginx() {
  [ -n "${pid:-}" ] && e2e_kill -TERM "$pid"
  [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
  bash "$(dirname "${BASH_SOURCE[0]}")/../peers/nginx.sh" stop "$work/nginx" >/dev/null 2>&1 || true
  e2e_cleanup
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
    [ -n "${pid:-}" ] && e2e_kill -9 "$pid"
    [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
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

# A mail working folder (e2e_mail_work) and a private Dovecot (POP3 with
# APOP) on 127.0.0.1 for the user tester, stopped at the end with the program
# ($pid) and the display ($xpid). Sets pop3_port, dovecot_log and maildir
# (tester's Maildir); the users named (tester when none is) get their
# Maildirs, owned by the server's user when the test runs as root.
e2e_pop3_peer() { # [USER...]
  e2e_make_work
  cleanup_pop3_peer() {
    [ -n "${pid:-}" ] && e2e_kill -TERM "$pid"
    [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
    [ -d "$work/dovecot" ] && bash "$peers/dovecot.sh" stop "$work/dovecot" >/dev/null 2>&1 || true
    e2e_cleanup
  }
  trap cleanup_pop3_peer EXIT
  e2e_mail_work
  mkdir -p "$work/dovecot"
  bash "$peers/dovecot.sh" start "$work/dovecot" pop3 apop auth >"$work/dovecot.txt" 2>&1 ||
    { cat "$work/dovecot.txt"; fail "Dovecot did not start"; }
  pop3_port=$(value POP3_PORT "$work/dovecot.txt")
  dovecot_log="$work/dovecot/log/dovecot.log"
  maildir="$work/dovecot/mail/tester/Maildir"
  local user
  for user in "${@:-tester}"; do
    mkdir -p "$work/dovecot/mail/$user/Maildir/"{new,cur,tmp}
  done
  if [ "$(id -u)" = 0 ]; then chown -R dovecot:dovecot "$work/dovecot/mail"; fi
}

# Starts the virtual display and the program in $work, and fetches with F4
# ("Get New Mail" of the current account) until the sessions retrieved N
# messages in all; fails with WHAT at the deadline.
e2e_start_and_fetch() { # N WHAT
  e2e_start_xvfb
  cd "$work"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  xdotool windowfocus --sync "$main_window"
  xdotool key --window "$main_window" F4
  e2e_wait_until "$2" e2e_retrieved_at_least "$1"
}

# A signature folder DIR for the anti-virus test library over ClamAV's: one
# ".ndb" line for the EICAR test file of testdata/antivirus.
e2e_eicar_signatures() { # DIR
  mkdir -p "$1"
  python3 - "$(dirname "${BASH_SOURCE[0]}")/../../testdata/antivirus/eicar.com" "$1/eicar.ndb" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "w").write("Pellam.Test.EICAR:0:*:" + data.hex() + "\n")
PY
}

# Whether the sessions of USER (tester by default) in $dovecot_log retrieved
# N messages or more in all.
e2e_retrieved_at_least() { # N [USER]
  [ "$(grep "pop3(${2:-tester}).*Logged out" "$dovecot_log" 2>/dev/null | sed -n 's/.*retr=\([0-9]*\)\/.*/\1/p' |
    awk '{ n += $1 } END { print n + 0 }')" -ge "$1" ]
}

# The folders of the account Work as the program stored them, one a line
# (path|class|total|unread, and for a virtual folder |pre-search flags|the
# folders it gathers from), into $work/folders.txt; the filtered folders'
# lines are printed.
e2e_filter_folders() {
  (cd "$work" && ./read_inbox --folders Work) >"$work/folders.txt" 2>"$work/folders-err.txt" ||
    { cat "$work/folders-err.txt"; fail "the folders cannot be read"; }
  grep '|TFilterMailFolder|' "$work/folders.txt" || true
}

# The folder of the account Work that the next start shows (the setting
# "Last folder" of $work/global.ini), by its path of folder names.
e2e_show_at_start() { # FOLDER
  python3 - "$work/global.ini" "$1" <<'EOF' || fail "the last folder could not be set to $1"
import sys
path, folder = sys.argv[1], sys.argv[2]
lines = open(path, encoding="latin-1").read().split("\n")
found = False
for i, line in enumerate(lines):
    for key in ("Last folder=", "Last folderAbsUTF8="):
        if line.startswith(key):
            lines[i] = key + "\\\\Work\\" + folder
            found = True
open(path, "w", encoding="latin-1").write("\n".join(lines))
sys.exit(0 if found else 1)
EOF
}

# The tip of the day that a start shows once a day is closed if it comes up
# within TRIES × 50 ms (40 by default): coming up later it would take the
# focus from the window a test types into.
e2e_close_tip() {
  local tip
  for _ in $(seq 1 "${1:-40}"); do
    tip=$(xdotool search --onlyvisible --name '^The Tip Of The Day' 2>/dev/null | head -1 || true)
    [ -n "$tip" ] && { xdotool windowfocus --sync "$tip" key Escape 2>/dev/null || true; return 0; }
    sleep 0.05
  done
}

# The working folder of a test against a private Dovecot alone, started with
# the profile words given: e2e_mail_work, the server's ports ($imap_port,
# $pop3_port, empty when the profile has none) and its log ($dovecot_log);
# the clean-up stops the server.
e2e_dovecot_work() {
  e2e_make_work
  cleanup_peers() {
    [ -n "${pid:-}" ] && e2e_kill -9 "$pid"
    [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
    [ -d "$work/dovecot" ] && bash "$peers/dovecot.sh" stop "$work/dovecot" >/dev/null 2>&1 || true
    e2e_cleanup
  }
  trap cleanup_peers EXIT
  e2e_mail_work
  mkdir -p "$work/dovecot"
  bash "$peers/dovecot.sh" start "$work/dovecot" "$@" >"$work/dovecot.txt" 2>&1 ||
    { cat "$work/dovecot.txt"; fail "Dovecot did not start"; }
  imap_port=$(value PORT "$work/dovecot.txt")
  pop3_port=$(value POP3_PORT "$work/dovecot.txt")
  dovecot_log="$work/dovecot/log/dovecot.log"
}

# Account > Account Properties... in the main window W: from the first
# entry, Up wraps to the last, and "Account Properties..." is the eighth
# from the end (Find Certificate, Inbox Analyzer, Sorting Office, Active
# Account, which shows with an account, Change Password, Account Password,
# Delete, Properties). Waits for the window of the account NAME and sets
# props to it; pictures of the menu and the window.
e2e_open_account_properties() { # W NAME
  e2e_open_menu "$1" alt+a || fail "the Account menu did not open"
  xdotool key Up Up Up Up Up Up Up Up
  e2e_screenshot account_menu
  xdotool key Return
  props=""
  for _ in $(seq 1 200); do
    props=$(xdotool search --onlyvisible --name "^Account Properties - $2\$" 2>/dev/null | tail -1 || true)
    [ -n "$props" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.05
  done
  [ -n "$props" ] || { e2e_show_logs; fail "the Account Properties window did not open"; }
  e2e_screenshot account_properties "$props"
}

# After OK in the Account Properties window of the account NAME: waits until
# it closed; one still open was refused (a picture, the logs, a failure).
e2e_account_properties_closed() { # NAME
  local title="^Account Properties - $1\$"
  for _ in $(seq 1 200); do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || break
    sleep 0.05
  done
  xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 &&
    { e2e_screenshot refused; e2e_show_logs; fail "OK left the window open"; }
  return 0
}

# After e2e_local_work: the first run, then the account Work whose Inbox
# (shown at start) holds six messages, the second, fourth and fifth deleted;
# $kept holds the sums of the three others as stored (e2e_sums_of).
e2e_deleted_inbox_work() {
  e2e_first_run
  (cd "$work" && ./prepare_accounts --mail Work 1 1 secret) || fail "preparing the account failed"
  (cd "$work" && ./prepare_accounts --deleted-inbox Work) || fail "storing the messages failed"
  e2e_show_at_start Inbox
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = 6 ] || fail "the Inbox holds $(cat "$work/inbox.txt") messages, not 6"
  mkdir -p "$work/kept"
  local n
  for n in 1 3 6; do cp "$work/inbox/$n.eml" "$work/kept/"; done
  kept=$(e2e_sums_of "$work/kept")
}

# After a compaction of that Inbox (the program ended): it holds the three
# kept messages, byte for byte, and no deleted one.
e2e_inbox_holds_kept() {
  e2e_read_back
  [ "$(cat "$work/inbox.txt")" = 3 ] || fail "the Inbox holds $(cat "$work/inbox.txt") messages after compacting, not 3"
  [ "$(e2e_sums_of "$work/inbox")" = "$kept" ] || fail "the kept messages changed"
  ! grep -q '^3$' "$work/inbox/flags.txt" || fail "a deleted message is still in the Inbox"
}

# The first start in a new working folder, which sets up the store key, and
# its end.
e2e_first_run() {
  "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
  pid=$!
  e2e_wait_for_startup "$log" 1
  e2e_stop_program
}

# Writes the messages of FOLDER (a path under the account, "Group\Feed") of
# ACCOUNT into $work/feed (emptied first) and fails unless they are COUNT.
e2e_read_feed() { # ACCOUNT FOLDER COUNT
  rm -rf "$work/feed"
  mkdir -p "$work/feed"
  (cd "$work" && ./read_inbox "$1" "$work/feed" "$2") >"$work/feed.txt" 2>"$work/feed-err.txt" ||
    { cat "$work/feed-err.txt"; fail "$2 cannot be read"; }
  [ "$(cat "$work/feed.txt")" = "$3" ] || fail "$2 holds $(cat "$work/feed.txt") messages, not $3"
}

# A private slapd (tests/peers/slapd.sh) of COUNT people in
# $peers_work/slapd ($slapd_dir), after e2e_mail_work: its port goes to
# $port and its base to $base, and the clean-up stops it.
e2e_start_slapd() { # COUNT
  e2e_slapd_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../peers" && pwd)/slapd.sh"
  slapd_dir="$peers_work/slapd"
  mkdir -p "$slapd_dir"
  trap 'bash "$e2e_slapd_script" stop "$slapd_dir" >/dev/null 2>&1 || true; e2e_cleanup' EXIT
  bash "$e2e_slapd_script" start "$slapd_dir" "$1" >"$work/slapd.txt" || fail "slapd did not start"
  port=$(value PORT "$work/slapd.txt")
  base=$(value BASE "$work/slapd.txt")
}

# On a display of its own, the program (with the environment settings given)
# up to its main window in $work, the tip of the day closed, and a picture
# main_window of it.
e2e_show_main_window() { # [NAME=VALUE]...
  e2e_start_xvfb
  cd "$work"
  e2e_run_until_main_window env QT_QPA_PLATFORM=xcb "$@" ./pellam
  e2e_close_tip 80
  e2e_screenshot main_window "$main_window"
}

# The working folder of a test that needs no peer (e2e_make_work and
# e2e_mail_work), with a clean-up that also ends the program and the display.
e2e_local_work() {
  e2e_make_work
  cleanup_local_work() {
    [ -n "${pid:-}" ] && e2e_kill -TERM "$pid"
    [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
    e2e_cleanup
  }
  trap cleanup_local_work EXIT
  e2e_mail_work
}

# Restores ARCHIVE with `pellam /RTBK:ARCHIVE` in a second working folder
# ($work/second, with a store key of its own) on the running display, takes a
# picture restored_main_window and reads its Inbox of Work back into
# $work/second/inbox (the count in $work/second/inbox.txt).
e2e_restore_elsewhere() { # ARCHIVE
  local first
  e2e_second_work
  QT_QPA_PLATFORM=offscreen e2e_first_run
  ln -s "$first/Xvfb_screen0" "$work/Xvfb_screen0"
  cd "$work"
  e2e_run_until_main_window ./pellam "/RTBK:$1"
  e2e_close_tip
  e2e_screenshot restored_main_window "$main_window"
  e2e_stop_program
  e2e_read_back
  work="$first"
  log="$work/MAIL/ex_log.txt"
  cd "$work"
}

# Presses KEYS on window W and waits for a top-level window of the program
# that was not there before (WHAT: the failure's text); its id goes to
# $new_window.
e2e_press_for_window() { # W KEYS WHAT
  e2e_do_for_window "$3" xdotool windowfocus --sync "$1" key "$2"
}

# Clicks the middle of the control NAME of the window TITLE, found over
# AT-SPI (the script runs on e2e_private_atspi_bus), and waits as
# e2e_press_for_window does.
e2e_click_for_window() { # TITLE NAME WHAT
  local at
  at=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/walk_atspi.py" point "$1" "$2") ||
    fail "no \"$2\" in the window \"$1\""
  # shellcheck disable=SC2086
  e2e_do_for_window "$3" xdotool mousemove $at click 1
}

# Runs CMD... and waits for a top-level window of the program that was not
# there before (WHAT: the failure's text); its id goes to $new_window.
e2e_do_for_window() { # WHAT CMD...
  local before what="$1"
  shift
  before=$(e2e_top_windows)
  new_window=""
  "$@"
  e2e_new_window_shown() {
    new_window=$(comm -13 <(printf '%s\n' "$before") <(e2e_top_windows) | tail -1)
    [ -n "$new_window" ]
  }
  e2e_wait_until "$what" e2e_new_window_shown
}

# ---- The event editor on a reminder of a message: the first run sets up
# the key token, the helper writes a POP3 account "Work" whose Inbox holds
# three messages (one of them tagged yellow), and the second run on the
# virtual display shows that Inbox (main_window.png). A click chooses the
# tagged message; its pop-up menu's "Remind Me > Remind Me Later..." sets up
# the reminder's open-link action in "Open Links" and then opens "Edit
# Event", whose id goes to $editor.
e2e_reminder_editor() {
  e2e_first_run
  (cd "$work" && ./prepare_accounts --tagged-inbox Work) || fail "preparing the account failed"
  sed -i 's/^\(Last folder\(AbsUTF8\)\{0,1\}\)=.*$/\1=\\\\Work\\Inbox/' "$work/global.ini"
  grep -q '^Last folder=\\\\Work\\Inbox' "$work/global.ini" || fail "the last folder could not be set"

  e2e_start_xvfb
  cd "$work"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  e2e_screenshot main_window "$main_window"
  local shot="${PELLAM_E2E_OUT:-$work/output}/${e2e_name:-$(basename "$0" .sh)}/main_window.png"
  # The tagged message's yellow row (the picture's coordinates are the window's).
  read -r row_x row_y yellow < <(python3 "$(dirname "${BASH_SOURCE[0]}")/png_colours.py" "$shot" FFFF00 |
    awk '{print $3, $4, $2}')
  [ "${yellow:-0}" -ge 2000 ] || fail "the Inbox's messages are not shown"
  read -r win_x win_y < <(xwininfo -id "$main_window" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}')
  xdotool mousemove $((win_x + row_x)) $((win_y + row_y)) click 1
  sleep 0.5

  # The pop-up menu: "&Reply" takes the letter R, so the arrows go up from the
  # end (Select All, List Tabs, Quick Search, Show, Sort By) to "Remind Me";
  # Right opens it, and its last item is "Remind Me Later...".
  editor=""
  found_editor() { editor=$(xdotool search --onlyvisible --name "^Edit Event$" 2>/dev/null | head -1 || true); [ -n "$editor" ]; }
  xdotool mousemove $((win_x + row_x)) $((win_y + row_y)) click 3
  sleep 0.5
  for _ in 1 2 3 4 5 6; do xdotool key Up; sleep 0.05; done
  xdotool key Right
  sleep 0.3
  xdotool key Up Return
  # The reminder's open-link action is set up first in its own dialog ("Open
  # Links", open_links.png), which OK closes.
  local links=""
  found_links() { links=$(xdotool search --onlyvisible --name "^Open Links" 2>/dev/null | head -1 || true); [ -n "$links" ]; }
  E2E_WAIT_TRIES=100 e2e_wait_until "Remind Me Later... opened no Open Links dialog" found_links
  e2e_screenshot open_links "$links"
  xdotool windowfocus --sync "$links" key Return 2>/dev/null || xdotool key Return
  E2E_WAIT_TRIES=100 e2e_wait_until "Remind Me Later... opened no event editor" found_editor
  sleep 0.5
}

# ---- A new message typed in the main window's editor, against the peers of
# e2e_mail_peers: the first run sets up the store key, the helper writes the
# accounts Work and Home, the second run on the virtual display opens the
# editor with Ctrl+N (its id goes to $editor), and the recipient Ann, the
# subject and a line of text are typed in (new_message_editor.png).
e2e_typed_new_message() { # SUBJECT TEXT
  # The first run sets up the store key; then the accounts.
  "$work/pellam" /STARTUP_TIMING_LOG >"$work/out.txt" 2>&1 &
  pid=$!
  e2e_wait_for_startup "$log" 1
  e2e_stop_program
  (cd "$work" && ./prepare_accounts --two-mail Work Home "$pop3_port" "$smtp_port" secret) ||
    fail "preparing the accounts failed"

  e2e_start_xvfb
  cd "$work"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  xdotool windowfocus --sync "$main_window"

  # ---- Ctrl+N opens the editor of a new message
  e2e_press_for_window "$main_window" ctrl+n "Ctrl+N opened no editor"
  editor="$new_window"
  sleep 0.5

  # ---- The recipient and the subject in their rows of the header grid (a
  # click on a row's value opens its field) and the text at the body's end.
  # The grid's rows are To, CC and Subject, 22 pixels each below the
  # toolbar; the body is below the grid.
  click_at() { xdotool mousemove --window "$editor" "$1" "$2" click 1; sleep 0.3; }
  click_at 300 67
  xdotool windowfocus --sync "$editor" type --delay 5 "ann@example.test"
  click_at 300 111
  xdotool windowfocus --sync "$editor" type --delay 5 "$1"
  click_at 300 300
  xdotool windowfocus --sync "$editor" key ctrl+Home
  xdotool windowfocus --sync "$editor" type --delay 5 "$2"
  xdotool key --window "$editor" Return
  e2e_screenshot new_message_editor "$editor"
}

# ---- Two installations synchronised through the Maintenance Centre.
# The first installation is $first, the second $first/second with its own
# runtime folder ($second_runtime); their programs $pid_first/$pid_second,
# main windows $main_first/$main_second, the data exchange folder $exchange.

# The EXIT trap of such a script: both programs, the display, the work.
e2e_sync_cleanup() {
  [ -n "${first:-}" ] && work="$first"
  [ -n "${pid_first:-}" ] && e2e_kill -TERM "$pid_first"
  [ -n "${pid_second:-}" ] && e2e_kill -TERM "$pid_second"
  [ -n "${xpid:-}" ] && e2e_kill -TERM "$xpid"
  e2e_cleanup
}

# Both programs started on the display, each up to its main window.
e2e_sync_start_pair() {
  export E2E_ONE_PROGRAM=1
  cd "$first"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
  pid_first="$pid"
  main_first="$main_window"
  cd "$first/second"
  work="$first/second"
  e2e_run_until_main_window env XDG_RUNTIME_DIR="$second_runtime" ./pellam
  e2e_close_tip
  pid_second="$pid"
  main_second="$main_window"
  work="$first"
}

e2e_sync_centre_of() { xdotool search --onlyvisible --all --pid "$1" --name '^Maintenance Centre' 2>/dev/null | head -1 || true; }

# The centre of the program PID ($centre) opened by File > Synchronise...,
# the exchange folder typed and OK pressed.
e2e_sync_open_centre() { # PID MAIN
  local pid="$1"
  e2e_open_menu "$2" alt+f || fail "the File menu did not open"
  xdotool key y
  centre_up() { [ -n "$(e2e_sync_centre_of "$pid")" ]; }
  e2e_wait_until "File > Synchronise showed no centre" centre_up
  centre=$(e2e_sync_centre_of "$pid")
  sleep 0.3
  xdotool windowfocus --sync "$centre" key ctrl+a
  e2e_type_into "$centre" "$exchange"
  xdotool windowfocus --sync "$centre" key alt+o
}

# The whole synchronisation from both windows: both centres opened, the
# numbers confirmed, every account chosen on the first side, the three steps
# run and both centres closed on their final pages. A function named by
# E2E_SYNC_SHOT is called at the waiting pages ("waiting") and the first
# side's account page ("accounts") with both centres' windows.
e2e_sync_run() {
  local shot="${E2E_SYNC_SHOT:-}"
  e2e_sync_open_centre "$pid_first" "$main_first"
  centre_first="$centre"
  e2e_sync_open_centre "$pid_second" "$main_second"
  centre_second="$centre"
  pid="$pid_first"
  two_signals() { [ "$(find "$exchange" -maxdepth 1 -name '*.bsn' | wc -l)" -ge 2 ]; }
  e2e_wait_until "the two signal files were not written" two_signals
  # The sides find each other within a few ticks of a second.
  sleep 4
  [ -n "$shot" ] && "$shot" waiting "$centre_first" "$centre_second"
  # Both confirm the other's number; the first chooses every account.
  xdotool windowfocus --sync "$centre_first" key alt+o
  xdotool windowfocus --sync "$centre_second" key alt+o
  sleep 0.5
  [ -n "$shot" ] && "$shot" accounts "$centre_first" "$centre_second"
  xdotool windowfocus --sync "$centre_first" key alt+s
  xdotool windowfocus --sync "$centre_first" key alt+o
  # Both step-2 files are there once each side exported what the other
  # lacks; each side then restores the other's within a tick. OK closes each
  # centre once it reached its final page (OK does nothing while a step runs
  # or waits).
  pl2_files() { [ "$(find "$exchange" -maxdepth 1 -name '*.PL2' | wc -l)" -ge 2 ]; }
  E2E_WAIT_TRIES=1200 e2e_wait_until "the step-2 files were not written" pl2_files
  sleep 3
  both_closed() {
    local c
    for c in "$pid_first:$centre_first" "$pid_second:$centre_second"; do
      [ -n "$(e2e_sync_centre_of "${c%%:*}")" ] && xdotool windowfocus --sync "${c#*:}" key alt+o 2>/dev/null || true
    done
    sleep 0.3
    [ -z "$(e2e_sync_centre_of "$pid_first")" ] && [ -z "$(e2e_sync_centre_of "$pid_second")" ]
  }
  E2E_WAIT_TRIES=600 e2e_wait_until "the centres did not reach their final pages" both_closed
}

# Both programs stopped, the second first.
e2e_sync_stop_pair() {
  pid="$pid_second"
  pid_second=""
  e2e_stop_program
  pid="$pid_first"
  pid_first=""
  e2e_stop_program
}

# ---- The program on the accessibility bus.
# The display, then the program in $work up to its main window, its tip
# closed; the bus is started by its first reader, before the program, so
# that the program finds it.
e2e_start_on_atspi() {
  e2e_start_xvfb
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  /usr/bin/python3 "$here/folder_rows_atspi.py" rows 1 >/dev/null 2>&1 || true
  cd "$work"
  e2e_run_until_main_window ./pellam
  e2e_close_tip
}
# The rows of the program's folder tree over the bus (folder_rows_atspi.py).
e2e_tree_rows() { /usr/bin/python3 "$here/folder_rows_atspi.py" rows "$pid" 2>/dev/null || true; }
# "X Y" of ACCOUNT's own row, and of its folder NAME (the first one of that
# name after the account's row).
e2e_account_at() { e2e_tree_rows | awk -F'\t' -v a="$1" '$3 == a && $4 ~ /^account/ { print $1; exit }'; }
e2e_folder_at() { # ACCOUNT NAME
  e2e_tree_rows | awk -F'\t' -v a="$1" -v n="$2" \
    '$3 == a && $4 ~ /^account/ { w = 1; next } $4 ~ /^account/ { w = 0 } w && $3 == n { print $1; exit }'
}
# The tree's rows without their places, and the row of ACCOUNT's folder NAME
# (the first one of that name after the account's row).
e2e_tree_names() { e2e_tree_rows | cut -f3-; }
e2e_folder_row() { # ACCOUNT NAME
  e2e_tree_names | awk -F'\t' -v a="$1" -v n="$2" \
    '$1 == a && $2 ~ /^account/ { w = 1; next } $2 ~ /^account/ { w = 0 } w && $1 == n { print; exit }'
}
# A tree row's count of WHAT ("unread", "total"), 0 when it shows none.
e2e_count_in() { # ROW WHAT
  local n
  n=$(printf '%s\n' "$1" | grep -o "[0-9]* $2" | head -1 | cut -d' ' -f1)
  echo "${n:-0}"
}
# Opens ACCOUNT's folder NAME from the tree as a user does: the account's
# row is clicked and expanded until the folder shows, then the folder's row
# is clicked until CHECK... succeeds (the list shows what the caller waits
# for); fails with WHAT. Each click waits for its state as e2e_click_until
# does, so no retry lands as a double click.
e2e_folder_opened() { # ACCOUNT NAME WHAT CHECK...
  E2E_OPEN_ACCOUNT="$1" E2E_OPEN_NAME="$2"
  local what="$3"
  shift 3
  e2e_click_until "$E2E_OPEN_ACCOUNT's $E2E_OPEN_NAME does not show in the tree" e2e_opened_account_at Right \
    e2e_opened_folder_shown
  e2e_click_until "$what" e2e_opened_folder_at "" "$@"
}
e2e_opened_account_at() { e2e_account_at "$E2E_OPEN_ACCOUNT"; }
e2e_opened_folder_at() { e2e_folder_at "$E2E_OPEN_ACCOUNT" "$E2E_OPEN_NAME"; }
e2e_opened_folder_shown() { [ -n "$(e2e_opened_folder_at)" ]; }

# Clicks the way a user does until CMD succeeds while the program ($pid)
# runs: a try runs AT (a command printing the "X Y" to click, read anew at
# every try), clicks there once, presses KEYS ("" for none) a moment later,
# and then waits for the new state to show (5 to 6 s at most) before
# the next try. So a second try never comes within the double-click interval
# of the first, whose second click would toggle the row's expansion back.
# Fails with WHAT after E2E_CLICK_TRIES tries (10 unless set).
e2e_click_until() { # WHAT AT KEYS CMD...
  local what="$1" at="$2" keys="$3" place until
  shift 3
  for _ in $(seq 1 "${E2E_CLICK_TRIES:-10}"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    place=$("$at")
    if [ -n "$place" ]; then
      # shellcheck disable=SC2086
      xdotool mousemove $place click 1
      if [ -n "$keys" ]; then
        sleep 0.3
        # shellcheck disable=SC2086
        xdotool key $keys
      fi
    fi
    until=$((SECONDS + 6))
    while [ "$SECONDS" -lt "$until" ]; do
      "$@" && return 0
      kill -0 "$pid" 2>/dev/null || fail "the program ended"
      sleep 0.1
    done
  done
  e2e_show_logs
  fail "$what"
}
