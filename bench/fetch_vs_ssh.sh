#!/usr/bin/env bash
# `player -get` beside OpenSSH's `ssh -s tivra` making the same exchange (the
# same request line, a throw-away login key, the host key checked strictly,
# no configuration), interleaved run by run, the clients pinned to one core
# and the server to another. Two readers, one after the other, each on a
# port the system picks:
#   1. the bundled demo reader (libssh's server);
#   2. a real OpenSSH sshd that this script sets up in a folder of its own,
#      with the build's host key, admitting any login key, and serving the
#      subsystem "tivra" by a small program that answers with recorded pages
#      of about 1 KiB and 512 KiB.
# The player is the build's test program (player_test_endpoint: the same
# program, whose endpoint may come from PLAYER_TEST_READER_ENDPOINT).
#
# ssh runs with its defaults and forced to the player's exchange
# (ecdh-sha2-nistp384, aes128-gcm, an ssh-ed25519 host key). Two stalls of
# about 40 ms each are not the exchange's own, and ssh has both:
#   - Nagle's: ssh turns TCP_NODELAY on only after the login, so its own
#     second small packet waits for the first one's acknowledgement. The
#     player sets TCP_NODELAY at the connect, and so does ssh in every row
#     named "nodelay" (a preloaded shim).
#   - the delayed acknowledgement: sshd sets no TCP_NODELAY for a subsystem,
#     so its second small packet waits until the client acknowledges the
#     first, which Linux delays. The player asks for quick acknowledgements
#     before each wait; the rows named "quickack" give ssh the same (the
#     shim sets TCP_QUICKACK before each poll), for comparison.
# The wall-time goals are taken against ssh without its own Nagle stall
# ("nodelay"); the second stall is the client's to avoid, as the player does.
# sshd makes every login step last a minimum time that it draws anew for
# each run; the script reports it, and the wall ratio without it.
#
#   bench/fetch_vs_ssh.sh [BUILD_DIR]         default: build/default
#   RUNS=100 CLIENT_CORE=1 SERVER_CORE=2 bench/fetch_vs_ssh.sh
#
# Goals, against sshd: wall of a small page at most 0.5x ssh forced to the
# same exchange and at most 0.3x ssh's default; CPU (user + system) at most
# 0.1x ssh's default; the CPU that a page of about 550 KB adds to the small
# one at most 2x what it adds to ssh forced.
# The sshd part needs root (sshd's privilege separation) and the build's
# private host key (a build paired with the demo reader); it adds the system
# user "tivra" (the player's fixed login name) if there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-100}
cores=$(nproc)
client_core=${CLIENT_CORE:-$((cores > 2 ? 1 : 0))}
server_core=${SERVER_CORE:-$((cores > 2 ? 2 : cores - 1))}
player=$build/app/player_test_endpoint
reader=$build/demo-reader/demo-reader
host_key=$build/demo-reader-host-key
for needed in "$player" "$reader" "$host_key"; do
  [ -e "$needed" ] || { echo "fetch_vs_ssh: $needed is missing; build the player and demo-reader first" >&2; exit 1; }
done
pinned=$(sed -n 's/^READER_HOST_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$pinned" = "$(cut -d' ' -f2 "$host_key.pub")" ] ||
  { echo "fetch_vs_ssh: $build pins another key than $host_key; build it paired with the demo reader" >&2; exit 1; }

with_sshd=yes
if [ "$(id -u)" -ne 0 ]; then
  echo "fetch_vs_ssh: not root, so no sshd part (it needs a system user and sshd's privilege separation)"
  with_sshd=no
elif ! [ -x /usr/sbin/sshd ]; then
  scripts/setup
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

wait_for_server() {  # PORT
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

ssh-keygen -q -t ed25519 -N "" -C bench -f "$work/id"

# The preloaded shims: TCP_NODELAY on every socket that connects; and that,
# plus TCP_QUICKACK before every poll.
cat >"$work/shim.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return real(fd, address, length);
}
#ifdef QUICKACK
static void quickack(struct pollfd* fds, nfds_t count) {
  int on = 1;
  for (nfds_t i = 0; i < count; ++i) setsockopt(fds[i].fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static int (*real)(struct pollfd*, nfds_t, int);
  if (!real) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  quickack(fds, count);
  return real(fds, count, timeout);
}
int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
  if (!real) real = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(RTLD_NEXT, "ppoll");
  quickack(fds, count);
  return real(fds, count, timeout, mask);
}
#endif
EOF
cc -O2 -shared -fPIC -o "$work/nodelay.so" "$work/shim.c" -ldl
cc -O2 -shared -fPIC -DQUICKACK -o "$work/quickack.so" "$work/shim.c" -ldl

# Recorded answers for sshd: a German page with links, about 1 KiB and
# 512 KiB of main text.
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
for name, size in (("small", 1024), ("large", 524288)):
    with open(f"{sys.argv[1]}/answer-{name}.json", "w", encoding="utf-8") as out:
        out.write(page(size) + "\n")
EOF
# The subsystem: one request line in, the recorded answer for its path out.
# A program, as a reader is, which sshd starts through the user's shell. (A
# shell script running cat made every page view 3.3 ms slower for both
# clients.)
cat >"$work/answer.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char line[8192];
  size_t have = 0;
  ssize_t got;
  while (have < sizeof line && (got = read(0, line + have, sizeof line - have)) > 0) {
    have += (size_t)got;
    if (memchr(line, '\n', have)) break;
  }
  const char* wanted = "\"path\":\"/guestbook\"";
  int answer = open(argv[memmem(line, have, wanted, strlen(wanted)) ? 2 : 1], O_RDONLY);
  char block[65536];
  while ((got = read(answer, block, sizeof block)) > 0) {
    for (ssize_t written = 0, put; written < got; written += put) {
      if ((put = write(1, block + written, (size_t)(got - written))) <= 0) return 1;
    }
  }
  return got < 0;
}
EOF
cc -O2 -o "$work/answer" "$work/answer.c"
large_kb=$(($(stat -c %s "$work/answer-large.json") / 1000))

# measure TITLE PORT CLIENT... : each client as "NAME=STDIN-FILE|ARGV WORDS";
# a name ending in "nodelay" or "quickack" runs with that shim. The clients
# inherit the client core from the measuring process.
measure() {
  local title=$1 port=$2; shift 2
  taskset -c "$client_core" /usr/bin/python3 - "$runs" "$title" "$work" "$port" "$@" <<'EOF'
import json, os, statistics, subprocess, sys, time

runs, title, work, port = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
clients = []
for client in sys.argv[5:]:
    name, rest = client.split("=", 1)
    stdin, argv = rest.split("|", 1)
    env = dict(os.environ, PLAYER_TEST_READER_ENDPOINT=f"127.0.0.1:{port}")
    for shim in ("nodelay", "quickack"):
        if name.endswith(shim):
            env["LD_PRELOAD"] = f"{work}/{shim}.so"
    clients.append((name, stdin or os.devnull, argv.split(), env))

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
print(f"\n{title}: medians of {runs} interleaved runs             wall ms    CPU ms")
for name, *_ in clients:
    print(f"  {name:46s} {statistics.median(walls[name]) * 1000:8.2f}  {statistics.median(cpus[name]) * 1000:8.2f}")
# Every run's figures, in milliseconds: the large page's share is taken run by run.
with open(f"{work}/results", "a") as results:
    for name, *_ in clients:
        results.write(json.dumps({"title": title, "name": name, "wall": [w * 1000 for w in walls[name]],
                                  "CPU": [c * 1000 for c in cpus[name]]}) + "\n")
EOF
}

: >"$work/results"
ssh_base="ssh -F none -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$work/known_hosts"
ssh_base+=" -o GlobalKnownHostsFile=/dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i $work/id"
ssh_forced="-o KexAlgorithms=ecdh-sha2-nistp384 -o Ciphers=aes128-gcm@openssh.com -o HostKeyAlgorithms=ssh-ed25519"
request() {  # PORT PATH FILE
  printf '{"tivra":1,"method":"get","host":"127.0.0.1:%s","path":"%s"}\n' "$1" "$2" >"$3"
}
ssh_client() {  # NAME PORT REQUEST-FILE [OPTIONS...]
  local name=$1 port=$2 stdin=$3; shift 3
  echo "$name=$stdin|$ssh_base -p $port $* -s tivra@127.0.0.1 tivra"
}
# The clients of one reader: the player, and ssh with its defaults and
# forced, as it comes and with each shim.
clients() {  # PORT
  local port=$1
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$host_key.pub")" >"$work/known_hosts"
  request "$port" / "$work/request-small"
  echo "player -get /=|$player -get /"
  for shim in "" " nodelay" " quickack"; do
    ssh_client "ssh$shim" "$port" "$work/request-small"
    ssh_client "ssh forced$shim" "$port" "$work/request-small" "$ssh_forced"
  done
}

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "fetch_vs_ssh: $(date +%F), $model, $cores cores, $(ssh -V 2>&1)"
echo "fetch_vs_ssh: clients on core $client_core, server on core $server_core, $runs runs"
taskset -c "$server_core" "$reader" -listen 127.0.0.1:0 -hostkey "$host_key" >"$work/reader.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q . "$work/reader.log" && break; sleep 0.05; done
demo_port=$(head -1 "$work/reader.log" | sed -n 's/^127\.0\.0\.1:\([0-9]*\)$/\1/p')
[ -n "$demo_port" ] && wait_for_server "$demo_port" ||
  { echo "fetch_vs_ssh: the demo reader did not start: $(cat "$work/reader.log")" >&2; exit 1; }
mapfile -t demo_clients < <(clients "$demo_port")
measure demo "$demo_port" "${demo_clients[@]}"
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
  # The port goes on the command line: sshd draws its minimum time per login
  # step from its host keys and the text of its configuration, which thus
  # stays the same for every sshd of a run.
  cat >"$work/sshd_config" <<EOF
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
Subsystem tivra $work/answer $work/answer-small.json $work/answer-large.json
LogLevel ERROR
MaxStartups 100:30:200
EOF
  start_sshd() {  # LOG [OPTIONS...]: sets sshd_port; a port may be taken between the pick and the bind
    local log=$1
    shift
    for _ in 1 2 3 4 5; do
      sshd_port=$(free_port)
      taskset -c "$server_core" /usr/sbin/sshd -D -e -f "$work/sshd_config" -p "$sshd_port" "$@" >"$log" 2>&1 &
      server_pid=$!
      wait_for_server "$sshd_port" && return 0
      stop_server
    done
    echo "fetch_vs_ssh: sshd did not start: $(cat "$log")" >&2
    exit 1
  }
  # OpenSSH makes every login step of a user take a minimum time, against
  # the guessing of user names: 5 ms and up to 4.2 ms more, drawn from the
  # host keys and the configuration text. An sshd that logs its debugging
  # lines tells it; it changes from run to run (the configuration names this
  # run's folder), and both clients wait it three times.
  start_sshd "$work/probe.log" -o LogLevel=DEBUG3
  PLAYER_TEST_READER_ENDPOINT="127.0.0.1:$sshd_port" "$player" -get / >/dev/null ||
    { echo "fetch_vs_ssh: the player failed against sshd: $(tail -n 5 "$work/probe.log")" >&2; exit 1; }
  stop_server
  sed -n 's/.*ensure_minimum_time_since: .*(requested \([0-9.]*\)ms).*/\1/p' "$work/probe.log" | head -1 >"$work/login_step"
  start_sshd "$work/sshd.log"
  mapfile -t sshd_clients < <(clients "$sshd_port")
  request "$sshd_port" /guestbook "$work/request-large"
  measure sshd "$sshd_port" "${sshd_clients[@]}" \
    "player -get /guestbook ($large_kb KB)=|$player -get /guestbook" \
    "$(ssh_client "ssh forced $large_kb KB nodelay" "$sshd_port" "$work/request-large" "$ssh_forced")"
  stop_server
fi

login_step=$(cat "$work/login_step" 2>/dev/null || true)
/usr/bin/python3 - "$work/results" "$large_kb" "${login_step:-}" <<'EOF'
import json, statistics, sys
samples = {}
for line in open(sys.argv[1]):
    row = json.loads(line)
    samples[(row["title"], row["name"])] = row
rows = {key: {column: statistics.median(row[column]) for column in ("wall", "CPU")} for key, row in samples.items()}
large = f"{sys.argv[2]} KB"

def show(what, value, limit=None):
    verdict = f"goal <= {limit}: {'met' if value <= limit else 'MISSED'}" if limit is not None else ""
    print(f"  {what:70s} {value:5.2f}  {verdict}")

def ratio(title, column, player, other, limit=None):
    if (title, player) in rows and (title, other) in rows:
        show(f"{column}, {player} / {other}, {title}",
             rows[(title, player)][column] / rows[(title, other)][column], limit)

# What the large page adds: the median of the differences within each run,
# where both answers were fetched close together.
def added(title, large_name, small_name):
    pairs = zip(samples[(title, large_name)]["CPU"], samples[(title, small_name)]["CPU"])
    return statistics.median(big - small for big, small in pairs)

print("\nratios")
ratio("sshd", "wall", "player -get /", "ssh forced nodelay", 0.5)
ratio("sshd", "wall", "player -get /", "ssh nodelay", 0.3)
ratio("sshd", "CPU", "player -get /", "ssh", 0.1)
if ("sshd", f"player -get /guestbook ({large})") in rows:
    player_added = added("sshd", f"player -get /guestbook ({large})", "player -get /")
    ssh_added = added("sshd", f"ssh forced {large} nodelay", "ssh forced nodelay")
    print(f"  CPU that the {large} page adds: player {player_added:.2f} ms, ssh forced {ssh_added:.2f} ms")
    show(f"CPU added by the {large} page, player / ssh forced, sshd", player_added / ssh_added, 2)
print("for comparison")
if sys.argv[3] and ("sshd", "player -get /") in rows and ("sshd", "ssh forced nodelay") in rows:
    step = float(sys.argv[3])
    print(f"  sshd's minimum time per login step in this run: {step:.2f} ms, three steps for each client")
    show("wall less 3 login minimums, player -get / / ssh forced nodelay, sshd",
         (rows[("sshd", "player -get /")]["wall"] - 3 * step) / (rows[("sshd", "ssh forced nodelay")]["wall"] - 3 * step))
ratio("sshd", "CPU", "player -get /", "ssh forced")
ratio("sshd", "wall", "player -get /", "ssh forced quickack")
ratio("sshd", "wall", "player -get /", "ssh quickack")
ratio("sshd", "wall", "player -get /", "ssh forced")
ratio("demo", "wall", "player -get /", "ssh forced nodelay")
ratio("demo", "wall", "player -get /", "ssh nodelay")
ratio("demo", "CPU", "player -get /", "ssh forced")
ratio("demo", "CPU", "player -get /", "ssh")
EOF
