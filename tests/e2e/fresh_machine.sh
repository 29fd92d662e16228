#!/usr/bin/env bash
# A manual check, not run by ctest: a new user's first hour on a minimal
# Debian bookworm system. It makes the system with debootstrap (minbase, plus
# make and git alone), clones this checkout into it and, as root without sudo,
# runs `make test` and then the make-run end-to-end test, which starts the
# built program under Xvfb as `make run` does and reaches the main window
# after the PIN set-up. Needs root, debootstrap and a Debian mirror.
#
#   sudo tests/e2e/fresh_machine.sh /var/tmp/pellam-chroot [mirror]
set -euo pipefail
root="${1:?usage: fresh_machine.sh FOLDER [MIRROR]}"
mirror="${2:-http://deb.debian.org/debian}"
checkout="$(cd "$(dirname "$0")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap missing (apt-get install debootstrap)"; exit 1; }

[ -d "$root/usr" ] || debootstrap --variant=minbase --include=make,git bookworm "$root" "$mirror"
rm -rf "$root/root/pellam"
git clone --quiet "$checkout" "$root/root/pellam"
for d in proc sys dev dev/pts; do mountpoint -q "$root/$d" || mount --bind "/$d" "$root/$d"; done
trap 'for d in dev/pts dev sys proc; do umount "$root/$d" 2>/dev/null || true; done' EXIT

# No sudo in the new system: the installer runs apt-get itself as root.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c '
  set -e
  cd /root/pellam
  ! command -v sudo
  make test
  cd build && ctest -R e2e.make_run_test --output-on-failure
'
echo "fresh machine: ok"
