#!/usr/bin/env bash
# A manual check, not run by ctest: a new user's first hour on a minimal
# Debian bookworm system. It makes the system with debootstrap (minbase, plus
# make and git alone) and clones this checkout into the home folder of a
# normal user made inside it. Then:
#   1. as root without sudo, `make run`: it installs only the program's
#      packages and builds only the program, which (with no display in the
#      system) says so and ends;
#   2. as root, `make test`: it installs the test packages (the servers among
#      them) and passes every test, the end-to-end ones with the program
#      under Xvfb included; no server of the test packages is enabled as a
#      service or running afterwards;
#   3. as the normal user, with a PATH without sbin, `make test` over the
#      packages root installed: it passes too.
# Needs root, debootstrap and a Debian mirror. JOBS sets the build's jobs.
#
#   sudo tests/e2e/fresh_machine.sh /var/tmp/pellam-chroot [mirror]
set -euo pipefail
root="${1:?usage: fresh_machine.sh FOLDER [MIRROR]}"
mirror="${2:-http://deb.debian.org/debian}"
jobs="${JOBS:-$(nproc)}"
checkout="$(cd "$(dirname "$0")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap missing (apt-get install debootstrap)"; exit 1; }

[ -d "$root/usr" ] || debootstrap --variant=minbase --include=make,git bookworm "$root" "$mirror"
user=newcomer
home="/home/$user"
chroot "$root" id "$user" >/dev/null 2>&1 || chroot "$root" useradd --create-home --shell /bin/bash "$user"
rm -rf "$root$home/pellam"
git clone --quiet "$checkout" "$root$home/pellam"
for d in proc sys dev dev/pts; do mountpoint -q "$root/$d" || mount --bind "/$d" "$root/$d"; done
trap 'for d in dev/pts dev sys proc; do umount "$root/$d" 2>/dev/null || true; done' EXIT

as_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin JOBS="$jobs" bash -c "set -e; cd $home/pellam; $1"
}

# The processes running inside the new system, by name.
running_in_system() {
  local pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$(readlink -f "$root")" ] && cat "$pid/comm" 2>/dev/null
  done
  return 0
}

# 1. The program alone. No sudo in the new system: the installer runs apt-get itself.
as_root '! command -v sudo'
as_root 'make run JOBS=$JOBS' > "$root/make-run.log" 2>&1 || true
grep -q "no display" "$root/make-run.log" || { echo "make run did not reach the program's start:"; tail -n 30 "$root/make-run.log"; exit 1; }
[ -x "$root$home/pellam/build/bin/pellam" ] || { echo "make run built no program"; exit 1; }
for p in dovecot-core postfix nginx-common dante-server xvfb libgtest-dev; do
  if chroot "$root" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "make run installed $p, a package of the tests"; exit 1
  fi
done
tests_built=$(find "$root$home/pellam/build" -maxdepth 1 -name '*_tests' -type f | wc -l)
[ "$tests_built" -eq 0 ] || { echo "make run built $tests_built test binaries"; exit 1; }
echo "make run: the program's packages and the program only"

# 2. The tests as root.
as_root 'make test JOBS=$JOBS'
enabled=$(ls "$root/etc/systemd/system/multi-user.target.wants" "$root/etc/systemd/system/sockets.target.wants" 2>/dev/null |
  grep -E '^(dovecot|postfix|nginx|danted)' || true)
[ -z "$enabled" ] || { echo "services left enabled: $enabled"; exit 1; }
servers=$(running_in_system | grep -E '^(dovecot|master|nginx|danted|tinyproxy|microsocks)$' || true)
[ -z "$servers" ] || { echo "servers left running: $servers"; exit 1; }
echo "make test as root: passed, no server enabled or running"

# 3. The tests as the normal user, over root's packages and build.
chroot "$root" chown -R "$user:$user" "$home/pellam"
chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="$home" USER="$user" PATH=/usr/local/bin:/usr/bin:/bin \
  JOBS="$jobs" bash -c "set -e; cd $home/pellam; make test JOBS=\$JOBS"
echo "make test as $user: passed"
echo "fresh machine: ok"
