#!/usr/bin/env bash
# `player -get` beside OpenSSH's `ssh -s tivra` making the same exchange (the
# same request line, a throw-away login key, the host key checked strictly,
# no configuration), interleaved run by run, the clients pinned to one core
# and the server to another. Two servers, one after the other:
#   1. the bundled demo reader (libssh's server);
#   2. a real OpenSSH sshd that this script starts, answering with recorded
#      pages of about 1 KiB, 64 KiB and 512 KiB (the scale table).
# ssh runs with its defaults and forced to the player's exchange
# (ecdh-sha2-nistp384, aes128-gcm, an ssh-ed25519 host key). ssh turns on
# TCP_NODELAY only after the login, so its wall time carries a Nagle stall
# of about 40 ms; it also runs with a small preloaded shim that sets
# TCP_NODELAY at connect, and the wall-time goal is taken against that.
#
#   bench/fetch_vs_ssh.sh [BUILD_DIR]         default: build/default
#   RUNS=100 CLIENT_CORE=1 SERVER_CORE=2 bench/fetch_vs_ssh.sh
#
# Goals: CPU (user + system) of a small page at most 0.1x ssh's default
# against sshd and at most 0.6x ssh forced to the same exchange; wall at most
# 0.8x ssh without its Nagle stall; a page of about 550 KB at most 1.2x the
# CPU of a small one. Needs port 4242 free (the player's compiled-in
# endpoint). The sshd part needs root: it installs openssh-server if
# missing, and adds the system user "tivra" (the player's fixed login name)
# if there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-100}
cores=$(nproc)
client_core=${CLIENT_CORE:-$((cores > 2 ? 1 : 0))}
server_core=${SERVER_CORE:-$((cores > 2 ? 2 : cores - 1))}
player=$build/app/player
reader=$build/demo-reader/demo-reader
host_key=$build/demo-reader-host-key
for needed in "$player" "$reader" "$host_key"; do
  [ -e "$needed" ] || { echo "fetch_vs_ssh: $needed is missing; build the player and demo-reader first" >&2; exit 1; }
done
endpoint=$(sed -n 's/^READER_ENDPOINT:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$endpoint" = 127.0.0.1:4242 ] || { echo "fetch_vs_ssh: the player is built for $endpoint, not 127.0.0.1:4242" >&2; exit 1; }
port=4242

with_sshd=yes
if [ "$(id -u)" -ne 0 ]; then
  echo "fetch_vs_ssh: not root, so no sshd part (it needs a system user and sshd's privilege separation)"
  with_sshd=no
elif ! [ -x /usr/sbin/sshd ]; then
  echo "fetch_vs_ssh: installing openssh-server"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends openssh-server >/dev/null
fi

# sshd refuses an AuthorizedKeysCommand or host key below a folder that
# others may write to, such as /tmp.
if [ "$with_sshd" = yes ]; then work=$(mktemp -d /run/player-bench.XXXXXX); else work=$(mktemp -d); fi
chmod 755 "$work"
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

wait_for_server() {
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || { echo "fetch_vs_ssh: the server did not start" >&2; return 1; }
    sleep 0.05
  done
  return 1
}

ssh-keygen -q -t ed25519 -N "" -C bench -f "$work/id"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$host_key.pub")" >"$work/known_hosts"
request() { printf '{"tivra":1,"method":"get","host":"127.0.0.1:%s","path":"%s"}\n' "$port" "$1"; }
request / >"$work/request-small"
request /pages >"$work/request-64k"
request /guestbook >"$work/request-512k"

# The preloaded shim: TCP_NODELAY on every socket that connects.
cat >"$work/nodelay.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return real(fd, address, length);
}
EOF
cc -O2 -shared -fPIC -o "$work/nodelay.so" "$work/nodelay.c" -ldl

# Recorded answers for sshd: a German page with links, about 1 KiB, 64 KiB
# and 512 KiB of main text.
/usr/bin/python3 - "$work" <<'EOF'
import json, sys
words = ("Willkommen im Dorf, hier gibt es Grüße aus der Mühle und "
         "[die Seiten](/pages) \\[kein Link\\] über „Kräuter“ und Käse.\n").split(" ")
def page(size):
    # Whole words up to the size in bytes (the limit of a main text is
    # 524,288 bytes).
    text, length, i = [], 0, 0
    while length + len(words[i % len(words)].encode()) + 1 <= size:
        text.append(words[i % len(words)]); length += len(text[-1].encode()) + 1; i += 1
    main = " ".join(text)
    return json.dumps({"tivra": 1, "status": "ok", "type": "page",
                       "data": {"title": "Seite", "blocks": {"main": main}}}, ensure_ascii=False)
for name, size in (("small", 1024), ("64k", 65536), ("512k", 524288)):
    with open(f"{sys.argv[1]}/answer-{name}.json", "w", encoding="utf-8") as out:
        out.write(page(size) + "\n")
EOF
cat >"$work/answer" <<EOF
#!/bin/sh
# One request line in, the recorded answer for its path out.
read -r line
case "\$line" in
  *'"path":"/pages"'*) exec cat $work/answer-64k.json ;;
  *'"path":"/guestbook"'*) exec cat $work/answer-512k.json ;;
  *) exec cat $work/answer-small.json ;;
esac
EOF
chmod 755 "$work/answer"

ssh_base=(ssh -F none -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$work/known_hosts"
  -o GlobalKnownHostsFile=/dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i "$work/id" -p "$port")
ssh_forced=(-o KexAlgorithms=ecdh-sha2-nistp384 -o Ciphers=aes128-gcm@openssh.com -o HostKeyAlgorithms=ssh-ed25519)

# measure TITLE NAME=COMMAND... : each command as "stdin-file|argv words";
# the clients inherit the client core from the measuring process.
measure() {
  local title=$1; shift
  taskset -c "$client_core" /usr/bin/python3 - "$runs" "$title" "$work/nodelay.so" "$@" <<'EOF'
import os, statistics, subprocess, sys, time

runs, title, shim = int(sys.argv[1]), sys.argv[2], sys.argv[3]
clients = []
for client in sys.argv[4:]:
    name, rest = client.split("=", 1)
    stdin, argv = rest.split("|", 1)
    env = dict(os.environ)
    if name.endswith("nodelay"):
        env["LD_PRELOAD"] = shim
    clients.append((name, stdin or os.devnull, argv.split(" "), env))

def once(stdin, argv, env):
    with open(stdin, "rb") as given:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"fetch_vs_ssh: {' '.join(argv)} failed")
    return wall, usage.ru_utime + usage.ru_stime

for name, stdin, argv, env in clients:  # each makes the whole exchange once before timing
    once(stdin, argv, env)
walls = {name: [] for name, *_ in clients}
cpus = {name: [] for name, *_ in clients}
for run in range(runs):
    # The order turns each run, so that no client always follows another.
    for name, stdin, argv, env in clients[run % len(clients):] + clients[:run % len(clients)]:
        wall, cpu = once(stdin, argv, env)
        walls[name].append(wall)
        cpus[name].append(cpu)
print(f"\n{title}: medians of {runs} interleaved runs        wall ms    CPU ms")
for name, *_ in clients:
    print(f"  {name:40s} {statistics.median(walls[name]) * 1000:8.2f}  {statistics.median(cpus[name]) * 1000:8.2f}")
with open(os.environ["RESULTS"], "a") as results:
    for name, *_ in clients:
        results.write(f"{title} {name} {statistics.median(walls[name]) * 1000:.3f} {statistics.median(cpus[name]) * 1000:.3f}\n")
EOF
}

export RESULTS=$work/results
: >"$RESULTS"
player_small="player -get /=|$player -get /"
ssh_clients() {  # NAME-SUFFIX REQUEST-FILE
  echo "ssh $1=$2|${ssh_base[*]} -s tivra@127.0.0.1 tivra"
  echo "ssh $1 nodelay=$2|${ssh_base[*]} -s tivra@127.0.0.1 tivra"
  echo "ssh forced $1=$2|${ssh_base[*]} ${ssh_forced[*]} -s tivra@127.0.0.1 tivra"
  echo "ssh forced $1 nodelay=$2|${ssh_base[*]} ${ssh_forced[*]} -s tivra@127.0.0.1 tivra"
}

echo "fetch_vs_ssh: clients on core $client_core, server on core $server_core, $runs runs"
taskset -c "$server_core" "$reader" -listen "127.0.0.1:$port" -hostkey "$host_key" >"$work/reader.log" 2>&1 &
server_pid=$!
wait_for_server
mapfile -t demo_ssh < <(ssh_clients small "$work/request-small")
measure demo "$player_small" "${demo_ssh[@]}"
stop_server

if [ "$with_sshd" = yes ]; then
  if ! id tivra >/dev/null 2>&1; then
    echo "fetch_vs_ssh: adding the system user tivra for sshd"
    useradd --system --no-create-home --home-dir /nonexistent --shell /bin/sh tivra
  fi
  # sshd without PAM refuses a locked account; "*" unlocks it without a password.
  [ "$(getent shadow tivra | cut -d: -f2)" = "*" ] || usermod -p '*' tivra
  cp "$host_key" "$work/host_key"
  chmod 600 "$work/host_key"
  mkdir -p /run/sshd
  # Any offered key is admitted, as the reader admits any throw-away key.
  cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile none
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile none
AuthorizedKeysCommand /usr/bin/echo %t %k
AuthorizedKeysCommandUser nobody
Subsystem tivra $work/answer
LogLevel ERROR
MaxStartups 100:30:200
EOF
  taskset -c "$server_core" /usr/sbin/sshd -D -e -f "$work/sshd_config" >"$work/sshd.log" 2>&1 &
  server_pid=$!
  wait_for_server
  mapfile -t sshd_ssh < <(ssh_clients small "$work/request-small")
  measure "sshd" "$player_small" "${sshd_ssh[@]}"
  measure sshd-scale "$player_small" "player -get /pages (64 KiB)=|$player -get /pages" \
    "player -get /guestbook (512 KiB)=|$player -get /guestbook" \
    "ssh small=$work/request-small|${ssh_base[*]} -s tivra@127.0.0.1 tivra" \
    "ssh 64 KiB=$work/request-64k|${ssh_base[*]} -s tivra@127.0.0.1 tivra" \
    "ssh 512 KiB=$work/request-512k|${ssh_base[*]} -s tivra@127.0.0.1 tivra"
  stop_server
fi

/usr/bin/python3 - "$RESULTS" "$work/answer-512k.json" <<'EOF'
import os, sys
rows = {}
for line in open(sys.argv[1]):
    title, rest = line.split(" ", 1)
    words = rest.rsplit(" ", 2)
    rows[(title, words[0])] = (float(words[1]), float(words[2]))
def ratio(goal, what, a, b, limit, column):
    if a not in rows or b not in rows:
        return
    value = rows[a][column] / rows[b][column]
    print(f"  {what:62s} {value:5.2f}  goal <= {limit}: {'met' if value <= limit else 'MISSED'}")
print("\nratios")
cpu, wall = 1, 0
ratio(1, "CPU, player / ssh default, against sshd", ("sshd", "player -get /"), ("sshd", "ssh small"), 0.1, cpu)
ratio(1, "CPU, player / ssh forced to the same exchange, against sshd", ("sshd", "player -get /"), ("sshd", "ssh forced small"), 0.6, cpu)
ratio(1, "CPU, player / ssh forced to the same exchange, demo reader", ("demo", "player -get /"), ("demo", "ssh forced small"), 0.6, cpu)
ratio(1, "wall, player / ssh without its Nagle stall, demo reader", ("demo", "player -get /"), ("demo", "ssh small nodelay"), 0.8, wall)
ratio(1, "wall, player / ssh forced, without its Nagle stall, demo reader", ("demo", "player -get /"), ("demo", "ssh forced small nodelay"), 0.8, wall)
ratio(1, "wall, player / ssh forced, without its Nagle stall, sshd", ("sshd", "player -get /"), ("sshd", "ssh forced small nodelay"), 0.8, wall)
size = os.path.getsize(sys.argv[2]) // 1000
ratio(3, f"CPU, player: a {size} KB answer / a small one", ("sshd-scale", "player -get /guestbook (512 KiB)"), ("sshd-scale", "player -get /"), 1.2, cpu)
EOF
