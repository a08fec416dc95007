#!/usr/bin/env bash
# Load on the player's local server, measured with wrk on this machine:
#   - requests per second for the icon route (204, no fetch),
#   - requests per second for a page request, each with its reader exchange
#     against the demo reader, through the two fetch slots (two connections),
#   - nginx answering "return 204" in the same run, as the yardstick,
#   - the player's resident memory when idle and at its peak under the load.
# Everything listens on 127.0.0.1 on ports the system picks, and ends with
# the script.
#
#   bench/server_load.sh [BUILD_DIR]     (default: build/default)
#   DURATION=10s CONNECTIONS=32 bench/server_load.sh build/default
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-32}
player_binary=$build/app/player_test_endpoint
reader_binary=$build/demo-reader/demo-reader
for binary in "$player_binary" "$reader_binary"; do
  [ -x "$binary" ] || { echo "server_load: $binary is missing; build $build first" >&2; exit 1; }
done

# The load tools are needed here only, so they are installed here only.
need=()
command -v wrk >/dev/null 2>&1 || need+=(wrk)
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ "${#need[@]}" -gt 0 ]; then
  echo "server_load: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_binary=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The first line a background program prints, within ten seconds.
first_line() {
  local file=$1 line=""
  for _ in $(seq 100); do
    line=$(head -n 1 "$file" 2>/dev/null || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
  done
  echo "server_load: nothing printed to $file" >&2
  return 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

"$reader_binary" -listen 127.0.0.1:0 >"$work/reader.out" 2>"$work/reader.err" &
started+=($!)
reader_endpoint=$(first_line "$work/reader.out")

PLAYER_TEST_READER_ENDPOINT=$reader_endpoint "$player_binary" -local >"$work/player.out" 2>"$work/player.err" &
player_pid=$!
started+=("$player_pid")
player_url=$(first_line "$work/player.out")

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 204; }
  }
}
EOF
"$nginx_binary" -e "$work/nginx/logs/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
started+=($!)
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  sleep 0.1
done

# One page first, so that the idle figure includes a server that has served.
curl -s -o /dev/null "${player_url}"
sleep 1
idle_kib=$(resident_kib "$player_pid")

peak_file=$work/peak
echo 0 >"$peak_file"
sample_peak() {
  local peak=0 now
  while kill -0 "$player_pid" 2>/dev/null; do
    now=$(resident_kib "$player_pid" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$peak" ] && { peak=$now; echo "$peak" >"$peak_file"; }
    sleep 0.2
  done
}
sample_peak &
sampler=$!
started+=("$sampler")

# Runs wrk and prints "requests-per-second non-success-count".
load() {
  local url=$1 count=$2 out
  out=$(wrk -t 2 -c "$count" -d "$duration" --latency "$url")
  echo "$out" >>"$work/wrk.log"
  local rate failed
  rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  failed=$(awk '/Non-2xx or 3xx responses:/ { print $5 }' <<<"$out")
  echo "$rate ${failed:-0}"
}

read -r nginx_rate nginx_failed < <(load "http://127.0.0.1:$nginx_port/favicon.ico" "$connections")
read -r icon_rate icon_failed < <(load "${player_url}favicon.ico" "$connections")
read -r page_rate page_failed < <(load "${player_url}" 2)
read -r crowd_rate crowd_refused < <(load "${player_url}" 16)
peak_kib=$(cat "$peak_file")

# The stop request ends the player as a user's browser would.
player_host=${player_url#http://}
player_host=${player_host%/}
curl -s -o /dev/null -X POST -H "Origin: http://$player_host" "${player_url}beenden" || true

ratio=$(awk -v a="$icon_rate" -v b="$nginx_rate" 'BEGIN { printf "%.2f", a / b }')
cat <<EOF
server_load ($(nproc) cores, wrk -t 2 -d $duration)
  nginx "return 204"      $nginx_rate requests/s  ($connections connections, $nginx_failed not 2xx)
  player /favicon.ico     $icon_rate requests/s  ($connections connections, $icon_failed not 2xx)
  player page "/"         $page_rate requests/s  (2 connections, one fetch each, $page_failed not 2xx)
  player page, 16 clients $crowd_rate requests/s  ($crowd_refused answered 429 or otherwise not 2xx)
  icon / nginx            $ratio
  player resident memory  idle $((idle_kib / 1024)) MiB ($idle_kib KiB), peak under load $((peak_kib / 1024)) MiB ($peak_kib KiB)
EOF
