#!/usr/bin/env bash
# A manual check, not run by ctest: a new user's first hour on a minimal
# Debian bookworm system. It makes the system with debootstrap (minbase, plus
# make and git alone; no development package, libfontconfig-dev among them),
# gives it the /etc/hosts every installed Debian system has, and clones this
# checkout's branch into root's home (mode 0700, as Debian makes it) and into
# the home folder of a normal user made inside it. Then:
#   1. as root without sudo, `make run` on a virtual display of this machine:
#      it installs only the program's packages, builds only the program, and
#      the program shows its first-run dialogs (the new PIN twice, the Pellam
#      ID and its name) up to the account wizard;
#   2. as root, `make test-deps`: no server of the test packages is enabled as
#      a service, running, or listening; then `make test` in root's checkout:
#      every test passes (the package check and the end-to-end tests whose
#      servers run as their own users among them), none skipped but for the
#      build's configuration, root's home is left as it was, and no server is
#      left running;
#   3. as the normal user, with a PATH without sbin, `make test` in the
#      user's own checkout over the packages root installed (the builds share
#      a compiler cache): it passes too, the tests that need root skipped.
# Each check prints PASS or FAIL and each stage its time; the logs go to
# LOGS (by default FOLDER.logs, beside the system). The first failed check
# ends the run. Needs root, debootstrap, a Debian mirror (by default the first
# one this machine's own apt sources name), and on this machine
# Xvfb, xdotool and xwininfo for the display. JOBS sets the build's jobs
# (the builds run at nice 10); the system is left in FOLDER, its mounts taken
# away.
#
#   sudo JOBS=6 tests/e2e/fresh_machine.sh /var/tmp/pellam-chroot [mirror]
#
# Bash reads the whole of the braces below before it runs them, so that an
# edit of the checkout during the run does not change the running script.
{
set -euo pipefail
root="${1:?usage: fresh_machine.sh FOLDER [MIRROR]}"
root="$(mkdir -p "$root" && cd "$root" && pwd)"
# The first package mirror of this machine's apt sources: "deb" lines of the
# one-line format, "URIs:" fields of the deb822 one; the security archive is
# not a whole distribution.
machine_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/ && $i !~ /\]$/) { print $i; break } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f"
  done
  return 0
}
mirror="${2:-$(machine_mirror | grep -v -- '-security' | grep -v '/security' | head -n 1)}"
[ -n "$mirror" ] || { echo "no mirror given and none in this machine's apt sources"; exit 1; }
jobs="${JOBS:-$(nproc)}"
logs="${LOGS:-$root.logs}"
checkout="$(cd "$(dirname "$0")/../.." && pwd)"
branch="$(git -C "$checkout" rev-parse --abbrev-ref HEAD)"
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 1; }
for tool in debootstrap Xvfb xdotool xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing on this machine (apt-get install debootstrap xvfb xdotool x11-utils)"; exit 1; }
done
mkdir -p "$logs"

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; exit 1; }
stage_start=0
stage() { stage_start=$(date +%s); echo "== $*"; }
stage_end() { echo "   ($* took $(( $(date +%s) - stage_start )) s)"; }

mounted=()
xpid=""
cleanup() {
  # Whatever the tests started in the system and left behind.
  for p in $(pids_in_system); do kill -9 "$p" 2>/dev/null || true; done
  [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; }
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true; done
  return 0
}
trap cleanup EXIT

# The processes whose root is the new system.
pids_in_system() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
# Their names.
running_in_system() { local p; for p in $(pids_in_system); do cat "/proc/$p/comm" 2>/dev/null; done; return 0; }

# The sockets of the system's processes that listen on an address other than
# loopback (TCP) or are bound to one (UDP), as "program address:port". The
# system shares this machine's network, so only its own processes count.
listening_in_system() {
  python3 - "$root" <<'EOF'
import ipaddress, os, sys
root = sys.argv[1]
def addr(hexaddr):
    h, port = hexaddr.split(":")
    raw = bytes.fromhex(h)
    if len(raw) == 4:
        ip = ipaddress.IPv4Address(raw[::-1])
    else:
        ip = ipaddress.IPv6Address(b"".join(raw[i:i + 4][::-1] for i in range(0, 16, 4)))
        if ip.ipv4_mapped:
            ip = ip.ipv4_mapped
    return ip, int(port, 16)
socks = {}
for name, state in (("tcp", "0A"), ("tcp6", "0A"), ("udp", "07"), ("udp6", "07")):
    with open("/proc/net/" + name) as f:
        for line in f.readlines()[1:]:
            c = line.split()
            if c[3] == state:
                socks[c[9]] = addr(c[1])
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        if os.readlink("/proc/%s/root" % pid) != root:
            continue
        comm = open("/proc/%s/comm" % pid).read().strip()
        for fd in os.listdir("/proc/%s/fd" % pid):
            link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
            if link.startswith("socket:["):
                hit = socks.get(link[8:-1])
                if hit and not hit[0].is_loopback:
                    print("%s %s:%d" % (comm, hit[0], hit[1]))
    except OSError:
        pass
EOF
}

# The peers' system services enabled in the system: the links of the
# targets, and systemctl's answer where the system has systemctl.
enabled_services() {
  local units="dovecot.service dovecot.socket postfix.service nginx.service danted.service tinyproxy.service"
  ls "$root/etc/systemd/system/"*.wants 2>/dev/null | grep -E '^(dovecot|postfix|nginx|danted|tinyproxy)' || true
  if [ -x "$root/usr/bin/systemctl" ] || [ -x "$root/bin/systemctl" ]; then
    local u
    for u in $units; do
      [ -e "$root/lib/systemd/system/$u" ] || continue
      chroot "$root" systemctl is-enabled --quiet "$u" 2>/dev/null && echo "$u"
    done
  fi
  return 0
}

# No peer service enabled, none running, nothing listening beyond loopback.
check_no_servers() {
  local when="$1" enabled servers listening
  enabled=$(enabled_services)
  [ -z "$enabled" ] || fail "$when: services enabled: $enabled"
  pass "$when: no peer service enabled"
  servers=$(running_in_system | grep -E '^(dovecot|master|postfix|nginx|danted|tinyproxy|microsocks|pickup|qmgr)$' || true)
  [ -z "$servers" ] || fail "$when: servers running: $servers"
  pass "$when: no server running"
  listening=$(listening_in_system)
  [ -z "$listening" ] || fail "$when: listening beyond loopback: $listening"
  pass "$when: nothing listens on a non-loopback address"
}

# Runs a command in the system as root at nice 10, output to the log Name.
as_root() {
  local log="$1"; shift
  nice -n 10 chroot "$root" /usr/bin/env -i HOME=/root USER=root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CCACHE_DIR="$ccache_dir" CCACHE_UMASK=000 JOBS="$jobs" ${DISPLAY:+DISPLAY=$DISPLAY} \
    bash -c "cd $root_checkout && $*" >"$logs/$log" 2>&1
}

# The tests that a make test log lists as skipped, one line each: "name:
# reason", the reason from the tests' whole output (GoogleTest's reason, or an
# end-to-end script's "skipped:" line). Tests named DISABLED_ (children that a
# test starts itself) are listed as not run too, and are no skips.
skipped_tests() {
  python3 - "$1" "$root$2/build/Testing/Temporary/LastTest.log" <<'EOF'
import re, sys
summary = open(sys.argv[1], errors="replace").read()
names = re.findall(r"^\s*\d+ - (\S+) \(Skipped\)$", summary, re.M)
text = open(sys.argv[2], errors="replace").read()
blocks = {}
for block in re.split(r"\n-{58}\n\n", text):
    name = re.search(r"^\d+/\d+ Testing: (\S+)", block, re.M)
    if name:
        blocks[name.group(1)] = block
for n in names:
    block = blocks.get(n, "")
    reason = re.search(r": Skipped\n(.*)", block) or re.search(r"^skipped: (.*)", block, re.M)
    print("%s: %s" % (n, reason.group(1) if reason else "no reason given"))
EOF
}

# The summary of a make test log and its skipped tests. A skip fails the
# check unless its reason is the build's configuration ("in this build": a
# test of the sanitizer build) or matches the pattern Allowed (for a normal
# user, the tests that need root).
check_test_log() {
  local who="$1" log="$logs/$2" checkout="$3" allowed="${4:-}" summary skipped wrong
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
  echo "   ctest: ${summary:-no summary}"
  skipped=$(skipped_tests "$log" "$checkout")
  [ -z "$skipped" ] || printf '%s\n' "$skipped" | sort | sed 's/^/   skipped: /'
  wrong=$(printf '%s\n' "$skipped" | grep -v -E "in this build\$${allowed:+|$allowed}" | grep . || true)
  [ -z "$wrong" ] || fail "$who: $(printf '%s\n' "$wrong" | wc -l) tests skipped"
  pass "$who: no test skipped but for the build's configuration${allowed:+ or \"$allowed\"}"
}

home=/home/newcomer
root_checkout=/root/pellam
# One compiler cache for both builds, so that the user's build of the same
# sources is mostly taken from root's.
ccache_dir=/var/cache/pellam-ccache

# ---- 0. The system
stage "the system"
if [ ! -x "$root/usr/bin/make" ]; then
  debootstrap --variant=minbase --include=make,git bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { tail -n 20 "$logs/debootstrap.log"; fail "debootstrap"; }
fi
# debootstrap writes no /etc/hosts; the installer and every image do, and
# "localhost" is found through it.
[ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
chroot "$root" id newcomer >/dev/null 2>&1 || chroot "$root" useradd --create-home --shell /bin/bash newcomer
# The minimal system has none of the libraries' development packages: the
# installer's lists bring them (a fresh machine once stopped at configure
# for want of libfontconfig-dev).
if chroot "$root" dpkg-query -W -f='${Status}' libfontconfig-dev 2>/dev/null | grep -q "install ok installed"; then
  fail "the minimal system has libfontconfig-dev already"
fi
pass "the minimal system has no libfontconfig-dev"
chmod 0700 "$root/root"
mkdir -p "$root$ccache_dir"
chmod 1777 "$root$ccache_dir"
for c in "$root_checkout" "$home/pellam"; do
  rm -rf "${root:?}$c"
  git clone --quiet --branch "$branch" "$checkout" "$root$c"
done
chroot "$root" chown -R newcomer:newcomer "$home/pellam"
echo "   $(git -C "$root$root_checkout" log -1 --format='%h %s')"
mount_in() { mountpoint -q "$root/$2" || { mount "${@:3}" "$1" "$root/$2"; mounted+=("$root/$2"); }; }
unmount_last() { umount "${mounted[-1]}"; unset 'mounted[-1]'; }
mount_in proc proc -t proc
mount_in /dev/pts dev/pts --bind
mount_in tmpfs dev/shm -t tmpfs -o mode=1777
stage_end "the system"

# ---- 1. make run as root, on a display of this machine
stage "make run as root"
as_root sudo.log '! command -v sudo' || fail "the system has sudo"
chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$logs/packages-before.txt"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$logs/display.txt" >"$logs/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 1 100); do [ -s "$logs/display.txt" ] && break; sleep 0.1; done
[ -s "$logs/display.txt" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$logs/display.txt")"
mkdir -p "$root/tmp/.X11-unix"
mount_in /tmp/.X11-unix tmp/.X11-unix --bind
as_root make-run.log 'make run JOBS=$JOBS' &
make_pid=$!

# The program's visible windows, the start-up splash left out.
program_windows() {
  xdotool search --onlyvisible --class pellam 2>/dev/null | while read -r id; do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep '"splash"' >/dev/null || echo "$id"
  done || true
}
# Each dialog gets the PIN (and Yes, the default button, through Return)
# until the account wizard shows.
reached=no
answered=""
dialogs=()
built_at=""
while kill -0 "$make_pid" 2>/dev/null; do
  [ -n "$built_at" ] || ! grep -q 'Linking CXX executable bin/pellam' "$logs/make-run.log" 2>/dev/null || built_at=$(date +%s)
  w=$(program_windows | tail -1)
  if [ -n "$w" ]; then
    sleep 0.3
    title=$(xdotool getwindowname "$w" 2>/dev/null || true)
    # A window answered already (by its id and title) waits to close.
    case "$answered" in *"|$w $title|"*) continue ;; esac
    [ -n "$title" ] || continue
    dialogs+=("$title")
    case "$title" in
      "Create New Account"*) reached=yes; break ;;
    esac
    if xdotool windowfocus --sync "$w" type --delay 10 1234 2>/dev/null; then
      xdotool key Return
      answered="$answered|$w $title|"
    fi
  fi
  sleep 0.2
done
for p in $(pids_in_system); do
  if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = pellam ]; then kill "$p" 2>/dev/null || true; fi
done
wait "$make_pid" 2>/dev/null || true
unmount_last
kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; xpid=""
unset DISPLAY
[ -z "$built_at" ] || echo "   the program built and linked after $((built_at - stage_start)) s"
printf '   dialog: %s\n' "${dialogs[@]}"
[ $reached = yes ] || { tail -n 30 "$logs/make-run.log"; fail "make run did not reach the account wizard"; }
pass "make run reached the first-run dialogs up to the account wizard"
[ -x "$root$root_checkout/build/bin/pellam" ] || fail "make run built no program"
built=$(find "$root$root_checkout/build" \( -name '*_tests' -o -name '*_bench' -o -name '*_fuzz' \) -type f -perm -u+x | wc -l)
[ "$built" -eq 0 ] || fail "make run built $built test, benchmark or fuzz binaries"
echo "   build folder: $(du -sh "$root$root_checkout/build" | cut -f1)"
pass "make run built the program only"
chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$logs/packages-after-run.txt"
# The packages of the tests alone, as the installer lists them: make run
# asks for none, and none of the servers or test frameworks comes in as a
# dependency (a reference tool may: libicu-dev brings icu-devtools).
test_only=$(bash -c "source <(sed -n '/^PROGRAM_PACKAGES=(/,/^)/p; /^TEST_PACKAGES=(/,/^)/p' '$checkout/scripts/install-deps.sh');
  comm -23 <(printf '%s\n' \"\${TEST_PACKAGES[@]}\" | sort -u) <(printf '%s\n' \"\${PROGRAM_PACKAGES[@]}\" | sort -u)")
asked=$(sed -n 's/^Installing: //p' "$logs/make-run.log" | tr ' ' '\n' | sort -u)
wrong=$(comm -12 <(printf '%s\n' "$test_only") <(printf '%s\n' "$asked"))
[ -z "$wrong" ] || fail "make run asked for packages of the tests: $wrong"
servers_and_frameworks="dante-server dovecot-core microsocks nginx-common postfix tinyproxy-bin libbenchmark-dev libgmock-dev libgtest-dev xvfb"
wrong=$(comm -12 <(printf '%s\n' $servers_and_frameworks | sort) "$logs/packages-after-run.txt")
[ -z "$wrong" ] || fail "make run installed packages of the tests: $wrong"
echo "   make run asked for $(printf '%s\n' "$asked" | grep -c .) packages; $(comm -13 "$logs/packages-before.txt" "$logs/packages-after-run.txt" | wc -l) were installed"
pass "make run installed no package of the tests"
stage_end "make run"

# ---- 2. make test as root
stage "make test-deps as root"
as_root test-deps.log 'make test-deps' || { tail -n 30 "$logs/test-deps.log"; fail "make test-deps"; }
check_no_servers "after the test packages' install"
stage_end "make test-deps"

stage "make test as root"
as_root make-test-root.log 'make test JOBS=$JOBS' || { grep -E 'tests failed|\(Failed\)|\(SEGFAULT\)|\(Timeout\)|\*\*\*' "$logs/make-test-root.log" | tail -n 60; tail -n 5 "$logs/make-test-root.log"; fail "make test as root"; }
pass "make test as root"
check_test_log "make test as root" make-test-root.log "$root_checkout"
grep -q "home.after .*Passed" "$logs/make-test-root.log" || fail "make test as root: the home check did not pass"
pass "make test as root left root's home as it was"
check_no_servers "after make test as root"
stage_end "make test as root"

# ---- 3. make test as the normal user, with a PATH without sbin
stage "make test as newcomer"
nice -n 10 chroot --userspec=newcomer:newcomer "$root" /usr/bin/env -i HOME="$home" USER=newcomer LANG=C.UTF-8 \
  PATH=/usr/local/bin:/usr/bin:/bin CCACHE_DIR="$ccache_dir" CCACHE_UMASK=000 JOBS="$jobs" \
  bash -c "cd $home/pellam && make test JOBS=\$JOBS" >"$logs/make-test-user.log" 2>&1 ||
  { grep -E 'tests failed|\(Failed\)|\(SEGFAULT\)|\(Timeout\)|\*\*\*' "$logs/make-test-user.log" | tail -n 60; tail -n 5 "$logs/make-test-user.log"; fail "make test as newcomer"; }
pass "make test as newcomer"
check_test_log "make test as newcomer" make-test-user.log "$home/pellam" "needs root"
check_no_servers "after make test as newcomer"
stage_end "make test as newcomer"
echo "fresh machine: every check passed"
exit
}
