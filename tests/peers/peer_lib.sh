#!/usr/bin/env bash
# What the peer scripts share (sourced): a free port of 127.0.0.1, the wait
# for a server to accept connections, and stopping a server by its pid file.

# A port of 127.0.0.1 that nothing holds now, taken below the system's range
# of ports for outgoing connections: a server starts a moment after the
# choice, and a connection that another test opens in between could take a
# port of that range. Without such room, any free port.
free_port() { # [PORT...]: ports that must not be chosen
  python3 -c '
import random, socket, sys
taken = {int(p) for p in sys.argv[1:] if p.isdigit()}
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
# pid as $2 the wait ends as soon as that process has ended, so that a
# server that could not bind its port (another one took it in between) is
# not mistaken for whatever now listens there.
wait_port() {
  for _ in $(seq 300); do
    if [ -n "${2:-}" ] && ! pid_running "$2"; then
      return 1
    fi
    if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" 2>/dev/null; then
      [ -z "${2:-}" ] || pid_running "$2" || return 1
      return 0
    fi
    sleep 0.1
  done
  return 1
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
