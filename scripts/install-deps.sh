#!/usr/bin/env bash
# Installs the Debian packages Pellam needs.
#
#   scripts/install-deps.sh          what building and running the program needs (make run)
#   scripts/install-deps.sh --test   that, and what the tests need beside it (make test):
#                                    the test frameworks, the servers the tests start,
#                                    Xvfb and the reference tools
#
# Idempotent: packages already present are left alone; apt-get runs only when
# something is missing. As root it runs the commands itself; otherwise through
# sudo when sudo is there, else it prints the commands for root and stops.
#
# The test servers (Dovecot, Postfix, nginx, dante, CUPS) are installed for the
# tests' private instances only (tests/peers/ starts them on 127.0.0.1 in
# temporary folders): they are installed under a policy-rc.d that forbids
# starting services, and the units of the server packages this run installs
# are disabled, so that none runs or starts at boot.
set -euo pipefail

with_tests=no
for arg in "$@"; do
  case "$arg" in
    --test) with_tests=yes ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

PROGRAM_PACKAGES=(
  # toolchain
  cmake ninja-build g++ ccache mold pkg-config
  # lld links the program with its functions in start-up order
  lld
  # python3 runs the build's generators and writes the symbol map; nm,
  # objdump and c++filt of binutils read the program for it
  python3 binutils
  # the built-in glyphs are drawn from the Breeze icon theme at build time
  breeze-icon-theme librsvg2-bin python3-pil
  # GUI
  qt6-base-dev libxkbcommon-dev
  # the browser-hosted HTML view (Qt WebEngine; the build leaves the view out without it)
  qt6-webengine-dev
  # the engine's window lists the machine's font families through fontconfig
  libfontconfig-dev
  # system-wide hot keys: key grabs on the X11 root window through xcb
  libxcb1-dev libxcb-keysyms1-dev
  # the password dialogs' Caps Lock and layout indicator: Xlib's keyboard extension
  libx11-dev
  # libraries of the program
  libssl-dev zlib1g-dev libpcre2-dev libicu-dev
  # the system's trusted roots, which also fill the address books' root certificate book
  ca-certificates
  # expat reads the XML values files of fill-in forms (DTDs and external entities off)
  libexpat1-dev
  # libxml2 reads RSS and Atom feeds (namespaces; no DTD, no entities)
  libxml2-dev
  # spelling: hunspell's library and a dictionary
  libhunspell-dev hunspell-en-us
  # the key token: PKCS#11 declarations and the software token
  libp11-kit-dev softhsm2
  # the image decoders: PNG, JPEG (libjpeg62-turbo, API 6.2) and GIF
  libpng-dev libjpeg62-turbo-dev libgif-dev
  # the desktop opener through which files and links are opened (xdg-open)
  xdg-utils
  # the time-zone database of the date functions
  tzdata
  # content types by file extension (/etc/mime.types)
  media-types
  # the print system's "lp", through which attachments are printed
  cups-client
)

TEST_PACKAGES=(
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # clang and its runtime for the fuzz targets (make fuzz)
  clang libclang-rt-14-dev
  # the display of the end-to-end tests and the tools that drive it
  xvfb xauth x11-utils xdotool x11-xkb-utils
  # file gives xdg-open the type of the attachment the mail walk opens
  file
  # ClamAV's library under the test anti-virus library (no daemon, no signatures downloaded)
  libclamav-dev
  # clamscan, the yardstick of the virus check benchmark (bench/av_check_bench.cpp); its database
  # is the benchmark's own signature file, freshclam never runs (its service is disabled below)
  clamav
  # debootstrap makes the minimal system of the fresh-machine check (tests/e2e/fresh_machine.sh)
  debootstrap
  # a system tray on the virtual display, for the tray icon of the main window
  trayer
  # an assistive-technology client that reads the tree/list control over
  # AT-SPI on a private D-Bus session (tests/peers/atspi_session.sh)
  at-spi2-core python3-pyatspi dbus-daemon
  # xclip reads and writes the clipboard beside the program in the clipboard tests
  xclip
  # pdfinfo and pdftotext read the PDF files the viewer prints
  poppler-utils
  # faketime: the date-sensitive tests run at fixed dates (scripts/run-at-dates.sh)
  faketime
  # peer of the differential header-value tests
  libgmime-3.0-dev
  # peers of the HTML parser benchmark: gumbo and libxml2's HTML parser (libxml2-dev is a program package)
  libgumbo-dev
  # peer of the layout benchmark
  liblitehtml-dev
  # reference matcher (pcre2test, pcre2grep) for the regular-expression tests and bench
  pcre2-utils
  # ICU's uconv, the reference of the charset converter tests
  icu-devtools
  # the Unicode character database, from which scripts/gen-char-tables makes the editor's tables
  unicode-data
  # pkcs11-tool for the key token tests
  opensc
  # reference MIME unpacker for the attachment decoding tests
  mpack
  # zbarimg decodes the QR codes the encoder makes; qrencode gives the version it picks for the same text
  zbar-tools qrencode
  # the hunspell command as the spelling tests' oracle, and a German dictionary beside the English one
  hunspell hunspell-de-de
  # reference uuencode/uudecode for the transfer-encoding coder and inline-block tests
  sharutils
  # unrtf reads the layout's RTF export back in its tests
  unrtf
  # reference quoted-printable coder for the transfer-encoding coder tests
  qprint
  # reference IDNA coder for the Punycode host-name tests
  idn2
  # reference TNEF reader for the TNEF attachment tests
  tnef
  # reference decoders and scalers of the image tests and benchmark: djpeg and
  # cjpeg, ImageMagick, Pillow, gifsicle
  libjpeg-turbo-progs imagemagick python3-pil gifsicle
  # GNU m4, the yardstick of the template expansion benchmark
  m4
  # IMAP server the folder reconciliation tests run against (tests/peers/dovecot.sh)
  dovecot-imapd
  # POP3 server over pop3s and STLS for the TLS session tests (tests/peers/dovecot.sh pop3)
  dovecot-pop3d
  # sieve-filter, the yardstick of the filter-run benchmark (bench/filter_runs_bench.cpp)
  dovecot-sieve
  # notmuch, indexed mail search over a Maildir: the yardstick of the search benchmark (bench/search_bench.cpp)
  notmuch
  # SOCKS4 and SOCKS5 proxy without authentication for the socket tests (tests/peers/danted.sh)
  dante-server
  # SOCKS5 proxy with user name and password for the socket tests (tests/peers/microsocks.sh)
  microsocks
  # independent NTLM implementation that checks the NTLM logon messages
  python3-ntlm-auth
  # the CardDAV server of the address books' synchronisation tests (tests/peers/radicale.sh; the module, without the radicale package's system service)
  python3-radicale
  # a second CardDAV server for the same synchronisation tests (tests/peers/xandikos.sh)
  xandikos
  # real peers of the HTTP client's tests: a web server with TLS and redirections, and a proxy with Basic authentication and CONNECT
  nginx-light tinyproxy-bin
  # the spam tests' peers (tests/peers/spamd.sh): SpamAssassin's daemon, which the scoring plug-in asks,
  # and the learner the feedback teaches (no service; its word list lives in a temporary folder)
  spamd spamassassin spamc bogofilter
  # reference ciphers and RSA for the cryptographic core and cipher stream tests,
  # and openssl cms / openssl smime as the S/MIME peer
  openssl
  # an independent CMS encoder: the CompressedData fixtures of the S/MIME tests (testdata/cms/make_compressed.py)
  python3-asn1crypto
  # dateutil's rrule, the oracle of the repeat rules' reference table (scripts/gen-rrule-reference.py)
  python3-dateutil
  # gnutls-serv, the second TLS server the TLS engine is tested against (tests/peers/gnutls_serv.sh)
  gnutls-bin
  # curl, the download the TLS benchmark compares the engine with (bench/tls_download_bench.cpp)
  curl
  # getmail6, the POP3 fetcher the POP3 benchmark compares the session with (bench/pop3_fetch_bench.cpp)
  getmail6
  # mpop, the POP3 fetcher the POP3 benchmark compares the program's check with (bench/pop3_fetch_bench.cpp)
  mpop
  # eatmydata, which runs the POP3 benchmark's program check and mpop also without fsync (bench/pop3_fetch_bench.cpp)
  eatmydata
  # netcat, whose port check the account probe benchmark compares the wizard's probes with (bench/account_probe_bench.cpp)
  netcat-openbsd
  # isync (mbsync), the IMAP client the IMAP synchronisation benchmark compares the download with (bench/imap_sync_bench.cpp)
  isync
  # neomutt under tmux, the terminal client the message list benchmark opens the same Maildir with (bench/msglist_bench.cpp)
  neomutt tmux
  # OpenPGP signatures for the secure-content tests; gpg needs its agent for
  # secret keys, and --no-install-recommends leaves the agent out
  gpg gpg-agent
  # sqop and sqv (Sequoia), independent readers and writers of what the GnuPG host makes and reads
  sqop sqv
  # gpgsm, the second S/MIME peer: it signs the S/MIME verdict fixtures (testdata/smime/make_verdicts.sh)
  gpgsm
  # pgpdump, a second independent reader of the OpenPGP engine's packets
  pgpdump
  # zstd, with which tar packs the files the backup benchmark compares the archive with (bench/backup_bench.cpp)
  zstd
  # the mail transfer agent the SMTP tests send through (tests/peers/postfix.sh)
  postfix
  # the print server whose private queue takes a real print job (tests/peers/cupsd.sh)
  cups-daemon
  # the directory server the directory client's tests and benchmark run against
  # (tests/peers/slapd.sh), and ldapsearch, the client it is compared with
  slapd ldap-utils
  # python3-ldap's LDIF parser reads what the address books' LDIF export writes, and the LDIF benchmark's yardstick
  python3-ldap
  # python3-vobject reads the vCards the address books write and writes cards they read (addrbook/book_vcard_test.cpp)
  python3-vobject
  # python3-crcmod checks the CRC-32C routines (foundation/name_hashes_test.cpp)
  python3-crcmod
  # more fonts than the tests use, which scripts/tests-with-more-fonts.sh puts
  # beside the tests' own faces (testdata/fonts/): a picture test must not
  # change with the fonts a machine has
  fonts-noto-core fonts-noto-mono fonts-urw-base35 fonts-droid-fallback fonts-liberation2
)

# The system services that the packages of the test servers bring, by the
# package that holds the unit files. Only units of packages this run
# installs are disabled: a server the machine's owner set up stays as it was.
# scripts/check-service-units (a test) holds the table to what the packages
# ship: every service, socket, path, timer and init script.
SERVICE_UNITS=(
  "dovecot-core dovecot.service dovecot.socket"
  "postfix postfix.service postfix-resolvconf.service postfix-resolvconf.path"
  "nginx-common nginx.service"
  "dante-server danted.service"
  "cups-daemon cups.service cups.socket cups.path"
  "slapd slapd.service"
  "spamd spamd.service"
  "spamassassin spamassassin-maintenance.service spamassassin-maintenance.timer"
  "clamav-freshclam clamav-freshclam.service clamav-freshclam-once.service clamav-freshclam-once.timer"
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep "install ok installed" >/dev/null; }

wanted=("${PROGRAM_PACKAGES[@]}")
[ $with_tests = yes ] && wanted+=("${TEST_PACKAGES[@]}")
missing=()
for p in "${wanted[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# The commands for root, one line each: run as they stand, or printed for a
# user without root or sudo.
commands=()
if printf '%s\n' "${missing[@]}" | grep -x postfix >/dev/null; then
  # Postfix without a configuration of its own: it asks nothing and listens nowhere.
  commands+=("echo 'postfix postfix/main_mailer_type select No configuration' | debconf-set-selections")
fi
# No service starts while the packages are unpacked and configured.
policy=no
if [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=yes
  commands+=("printf '#!/bin/sh\\nexit 101\\n' > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d")
fi
commands+=("apt-get update -qq")
commands+=("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing[*]}")
[ $policy = yes ] && commands+=("rm -f /usr/sbin/policy-rc.d")
if [ $with_tests = yes ]; then
  for row in "${SERVICE_UNITS[@]}"; do
    read -ra fields <<< "$row"
    installed "${fields[0]}" && continue
    # systemctl disables a unit with or without a running systemd. Without
    # systemd the links the package made are taken away by its own helper
    # (init-system-helpers), which runs only for the package it is named.
    # A server with an init script only (bookworm's slapd) has its boot
    # links in /etc/rc?.d, which update-rc.d turns off. A disabled unit
    # stays disabled on upgrades.
    commands+=("for u in ${fields[*]:1}; do if [ -e /lib/systemd/system/\$u ]; then if command -v systemctl >/dev/null; then systemctl disable --quiet \$u; else DPKG_MAINTSCRIPT_PACKAGE=${fields[0]} deb-systemd-helper disable \$u; fi; elif [ -x /etc/init.d/\${u%.service} ]; then update-rc.d \${u%.service} disable >/dev/null 2>&1; fi; done")
  done
  # spamassassin's install imports its update keys with a key agent of the
  # spam daemon's user, which stays behind: it is ended.
  if printf '%s\n' "${missing[@]}" | grep -x 'spamd\|spamassassin' >/dev/null; then
    commands+=("if id debian-spamd >/dev/null 2>&1; then pkill -u debian-spamd -x gpg-agent || true; fi")
  fi
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "Pellam needs these Debian packages, and installing them takes root:" >&2
    echo "  ${missing[*]}" >&2
    echo "Run these commands as root (su -), then run make again:" >&2
    for c in "${commands[@]}"; do echo "  $c" >&2; done
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
cleanup() { [ $policy = yes ] && "${SUDO[@]}" rm -f /usr/sbin/policy-rc.d; return 0; }
trap cleanup EXIT
for c in "${commands[@]}"; do
  "${SUDO[@]}" bash -c "$c"
done
