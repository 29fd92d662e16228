#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Pellam need.
# Idempotent: packages already present are left alone; apt-get runs only when
# something is missing. As root it runs apt-get itself; otherwise through sudo
# when sudo is there, else it names the missing packages and stops.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ ccache mold clang libclang-rt-14-dev pkg-config
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # peer of the differential header-value tests
  libgmime-3.0-dev
  # GUI
  qt6-base-dev libxkbcommon-dev xvfb xauth x11-utils xdotool
  # libraries of the program
  libssl-dev zlib1g-dev libpcre2-dev libicu-dev icu-devtools
  # reference matcher (pcre2test, pcre2grep) for the regular-expression tests and bench
  pcre2-utils
  # the desktop opener through which files and links are opened (xdg-open)
  xdg-utils
  # reference for the date tests: python3's email.utils and the time-zone database
  python3 tzdata
  # faketime: the date-sensitive tests run at fixed dates (scripts/run-at-dates.sh)
  faketime
  # nm, objdump and c++filt make the program's symbol map; addr2line checks it
  binutils
  # content types by file extension (/etc/mime.types)
  media-types
  # reference MIME unpacker for the attachment decoding tests
  mpack
  # reference uuencode/uudecode for the transfer-encoding coder and inline-block tests
  sharutils
  # the print system's "lp", through which attachments are printed
  cups-client
  # reference quoted-printable coder for the transfer-encoding coder tests
  qprint
  # reference IDNA coder for the Punycode host-name tests
  idn2
  # reference TNEF reader for the TNEF attachment tests
  tnef
  # GNU m4, the yardstick of the template expansion benchmark
  m4
  # IMAP server the folder reconciliation tests run against (tests/peers/dovecot.sh)
  dovecot-imapd
  # POP3 server over pop3s and STLS for the TLS session tests (tests/peers/dovecot.sh pop3)
  dovecot-pop3d
  # sieve-filter, the yardstick of the filter-run benchmark (bench/filter_runs_bench.cpp)
  dovecot-sieve
  # SOCKS4 and SOCKS5 proxy without authentication for the socket tests (tests/peers/danted.sh)
  dante-server
  # SOCKS5 proxy with user name and password for the socket tests (tests/peers/microsocks.sh)
  microsocks
  # the key token: PKCS#11 declarations, the software token, pkcs11-tool for the tests
  libp11-kit-dev softhsm2 opensc
  # independent NTLM implementation that checks the NTLM logon messages
  python3-ntlm-auth
  # real peers of the HTTP client's tests: a web server with TLS and redirections, and a proxy with Basic authentication and CONNECT
  nginx-light tinyproxy-bin
  # reference ciphers and RSA for the cryptographic core and cipher stream tests
  openssl
  # gnutls-serv, the second TLS server the TLS engine is tested against (tests/peers/gnutls_serv.sh)
  gnutls-bin
  # curl, the download the TLS benchmark compares the engine with (bench/tls_download_bench.cpp)
  curl
  # getmail6, the POP3 fetcher the POP3 benchmark compares the session with (bench/pop3_fetch_bench.cpp)
  getmail6
  # isync (mbsync), the IMAP client the IMAP synchronisation benchmark compares the download with (bench/imap_sync_bench.cpp)
  isync
  # OpenPGP signatures for the secure-content tests; gpg needs its agent for
  # secret keys, and --no-install-recommends leaves the agent out
  gpg gpg-agent
  # the mail transfer agent the SMTP tests send through (tests/peers/postfix.sh)
  postfix
  # expat reads the XML values files of fill-in forms (DTDs and external entities off)
  libexpat1-dev
  # spelling in the template editor: hunspell's library and a real dictionary for its tests
  libhunspell-dev hunspell-en-us
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "Pellam needs these Debian packages, and installing them takes root:" >&2
    echo "  ${missing[*]}" >&2
    echo "Run as root: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Postfix is installed without a configuration of its own, so that it starts
# nothing by itself; the tests run private instances (tests/peers/postfix.sh).
if printf '%s\n' "${missing[@]}" | grep -qx postfix; then
  echo "postfix postfix/main_mailer_type select No configuration" | "${SUDO[@]}" debconf-set-selections
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
