#!/usr/bin/env bash
# What the peer scripts share (sourced): a free port of 127.0.0.1, the wait
# for a server to accept connections, and stopping a server by its pid file.

# A port of 127.0.0.1 that nothing holds now, taken below the system's range
# of ports for outgoing connections: a server starts a moment after the
# choice, and a connection that another test opens in between could take a
# port of that range. Without such room, any free port.
#
# A chosen port is claimed for five minutes by a file named after it in the
# temporary folder's "pellam-port-claims": until its server has bound it, the
# port is free to every other choice, and two tests of a parallel run that
# chose it both started servers on it, one of which failed with "Address
# already in use". The folder is shared by every user's runs (sticky, as the
# temporary folder is); a claim that cannot be written does not hold the
# choice back.
free_port() { # [PORT...]: ports that must not be chosen
  python3 -c '
import os, random, socket, sys, tempfile, time
taken = {int(p) for p in sys.argv[1:] if p.isdigit()}
claims = os.path.join(tempfile.gettempdir(), "pellam-port-claims")
try:
    os.mkdir(claims)
    os.chmod(claims, 0o1777)
except FileExistsError:
    pass
except OSError:
    claims = None

def claim(port):
    if claims is None:
        return True
    path = os.path.join(claims, str(port))
    try:
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o666))
        return True
    except FileExistsError:
        try:
            if time.time() - os.stat(path).st_mtime < 300:
                return False
            os.utime(path)
            return True
        except OSError:
            return False
    except OSError:
        return True

try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except (OSError, ValueError, IndexError):
    low = 32768
for port in random.sample(range(20000, low), min(50, max(low - 20000, 0))) + [0] * 20:
    if port in taken:
        continue
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    else:
        if s.getsockname()[1] in taken:
            continue
        if port and not claim(port):
            continue
        print(s.getsockname()[1])
        break
    finally:
        s.close()
' "$@"
}

# Sets the variable NAME to a free port that no earlier take_port of this
# script handed out: a server's second port is not yet bound when the next
# one is chosen, and two of its listeners on one port keep it from starting.
taken_ports=""
take_port() { # NAME
  local chosen
  # shellcheck disable=SC2086
  chosen=$(free_port $taken_ports)
  taken_ports="$taken_ports $chosen"
  printf -v "$1" '%s' "$chosen"
}

# Waits until something accepts connections on 127.0.0.1:$1, at most 30 s:
# a Python server under a full test run can take seconds to come up. With a
# pid as $2 the wait ends as soon as that process has ended, and the port
# counts only once that process or one of its children listens on it: a
# server that could not bind its port (another one took it in between)
# keeps trying for seconds, and whatever listens there meanwhile is not it.
wait_port() {
  for _ in $(seq 300); do
    if [ -n "${2:-}" ] && ! pid_running "$2"; then
      return 1
    fi
    if [ -n "${2:-}" ]; then
      port_listened_by "$1" "$2" && return 0
    elif python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Whether process $2 or one of its descendants holds a socket listening on TCP
# port $1 (IPv4 or IPv6), read from /proc.
port_listened_by() {
  python3 - "$1" "$2" <<'PY' 2>/dev/null
import os, sys
port, top = int(sys.argv[1]), sys.argv[2]
inodes = set()
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    try:
        rows = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for row in rows:
        f = row.split()
        if len(f) > 9 and f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port:
            inodes.add("socket:[%s]" % f[9])
if not inodes:
    sys.exit(1)
children = {}
for p in os.listdir("/proc"):
    if p.isdigit():
        try:
            stat = open("/proc/%s/stat" % p).read()
        except OSError:
            continue
        children.setdefault(stat.rsplit(")", 1)[1].split()[1], []).append(p)
todo, seen = [top], set()
while todo:
    p = todo.pop()
    if p in seen:
        continue
    seen.add(p)
    todo.extend(children.get(p, []))
    try:
        fds = os.listdir("/proc/%s/fd" % p)
    except OSError:
        continue
    for fd in fds:
        try:
            if os.readlink("/proc/%s/fd/%s" % (p, fd)) in inodes:
                sys.exit(0)
        except OSError:
            pass
sys.exit(1)
PY
}

# Whether process $1 still runs. A server started in the background outlives
# the script that started it and is reaped by the system's first process,
# which can take seconds: until then it is a zombie, which `kill -0` still
# finds, so a zombie counts as ended.
pid_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# Stops the process of pid file $1 and waits up to 3 s for it to end.
stop_pid_file() {
  local f=$1 pid
  if [ -f "$f" ]; then
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do pid_running "$pid" || break; sleep 0.05; done
    rm -f "$f"
  fi
}

# Fails when folder $1, where a server that drops root for a user of its
# own (Postfix, Dovecot, spamd) keeps its files, lies in the build tree of
# the end-to-end tests (PELLAM_E2E_TMP): on a checkout under a home of mode
# 0700 (root's) that user cannot reach it. A test makes such a folder with
# e2e_peer_folder (tests/e2e/e2e_lib.sh), under the temporary folder.
need_reachable_folder() { # DIR
  [ -n "${PELLAM_E2E_TMP:-}" ] && [ -d "$PELLAM_E2E_TMP" ] && [ -d "$1" ] || return 0
  local real tree
  real=$(cd "$1" && pwd -P)
  tree=$(cd "$PELLAM_E2E_TMP" && pwd -P)
  case "$real/" in
    "$tree"/*)
      echo "the server's folder $real lies in the build tree, which the server's own user may not reach: make it with e2e_peer_folder" >&2
      return 1 ;;
  esac
}
