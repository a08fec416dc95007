#!/usr/bin/env bash
# Times `player -get /` beside OpenSSH's `ssh -s` doing the same exchange
# (same request line, same demo reader, a throw-away login key, the host key
# checked strictly, no configuration), many runs each, and prints the medians
# of wall time and of whole-process CPU time (user + system).
#
#   bench/fetch_vs_ssh.sh [BUILD_DIR]      default: build/default
#   RUNS=300 bench/fetch_vs_ssh.sh
#
# Goals: the player's CPU time at most 0.1x and its wall time at most 0.5x
# those of ssh. Needs the player and demo-reader targets built, port 4242
# free (the player's compiled-in endpoint), ssh, ssh-keygen and python3;
# hyperfine is used as well when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-200}
player=$build/app/player
reader=$build/demo-reader/demo-reader
host_key=$build/demo-reader-host-key
for needed in "$player" "$reader" "$host_key"; do
  [ -e "$needed" ] || { echo "fetch_vs_ssh: $needed is missing; build the player and demo-reader first" >&2; exit 1; }
done

work=$(mktemp -d)
reader_pid=
cleanup() {
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$reader" -listen 127.0.0.1:4242 -hostkey "$host_key" &
reader_pid=$!
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/4242) 2>/dev/null && break
  kill -0 "$reader_pid" 2>/dev/null || { echo "fetch_vs_ssh: the demo reader did not start" >&2; exit 1; }
  sleep 0.05
done

ssh-keygen -q -t ed25519 -N "" -C bench -f "$work/id"
echo "[127.0.0.1]:4242 $(cut -d' ' -f1,2 "$host_key.pub")" >"$work/known_hosts"
printf '%s\n' '{"tivra":1,"method":"get","host":"127.0.0.1:4242","path":"/"}' >"$work/request"

player_command=("$player" -get /)
ssh_command=(ssh -F none -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$work/known_hosts"
  -o GlobalKnownHostsFile=/dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i "$work/id"
  -p 4242 -s tivra@127.0.0.1 tivra)

# Both must do the whole exchange before anything is timed.
"${player_command[@]}" >/dev/null
"${ssh_command[@]}" <"$work/request" | grep -q '"status":"ok"'

if command -v hyperfine >/dev/null; then
  hyperfine --style basic --warmup 10 --runs "$runs" \
    --command-name "player -get /" "${player_command[*]}" \
    --command-name "ssh -s tivra" "${ssh_command[*]} <$work/request"
fi

# Medians per run, from each child's own resource usage (microseconds).
python3 - "$runs" "$work/request" "${#player_command[@]}" "${player_command[@]}" "${ssh_command[@]}" <<'EOF'
import os, statistics, subprocess, sys, time

runs, request, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
player, ssh = sys.argv[4:4 + count], sys.argv[4 + count:]

def measure(argv, stdin_path):
    walls, cpus = [], []
    for _ in range(runs):
        with open(stdin_path if stdin_path else os.devnull, "rb") as stdin:
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            walls.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"fetch_vs_ssh: {argv[0]} failed")
        cpus.append(usage.ru_utime + usage.ru_stime)
    return statistics.median(walls) * 1000, statistics.median(cpus) * 1000

player_wall, player_cpu = measure(player, None)
ssh_wall, ssh_cpu = measure(ssh, request)
print(f"\nmedians of {runs} runs each      wall ms    CPU ms")
print(f"  player -get /              {player_wall:8.2f}  {player_cpu:8.2f}")
print(f"  ssh -s tivra               {ssh_wall:8.2f}  {ssh_cpu:8.2f}")
wall_ratio, cpu_ratio = player_wall / ssh_wall, player_cpu / ssh_cpu
print(f"  player / ssh               {wall_ratio:8.2f}x {cpu_ratio:8.2f}x")
print(f"  goal wall <= 0.5x: {'met' if wall_ratio <= 0.5 else 'missed'}; "
      f"goal CPU <= 0.1x: {'met' if cpu_ratio <= 0.1 else 'missed'}")
EOF
