#!/usr/bin/env bash
# Load on the player's local server beside nginx, measured with wrk. Each
# program has a core of its own: wrk on one, nginx's single worker on
# another, the player (all its threads) on a third, the demo reader on a
# fourth. Reported:
#   - requests per second for the routes that never fetch: the icon (204),
#     a target that is no reader path (404) and a foreign Host (the guard's
#     403), each beside nginx answering the same status on the same core;
#   - page requests, each with its reader exchange, through the two fetch
#     slots;
#   - the player's resident memory after the first page view and after 100.
# Everything listens on 127.0.0.1 on ports the system picks, and ends with
# the script.
#
#   bench/server_load.sh [BUILD_DIR]     (default: build/default)
#   DURATION=10s CONNECTIONS=32 ROUNDS=3 bench/server_load.sh build/default
#
# Goals: every route that never fetches at least 0.6x nginx's rate; resident
# memory after 100 page views within 10 % of that after the first.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-32}
cores=$(nproc)
if [ "$cores" -lt 4 ]; then
  echo "server_load: needs 4 cores for wrk, nginx, the player and the reader apart; this machine has $cores" >&2
  exit 1
fi
wrk_core=${WRK_CORE:-1}
nginx_core=${NGINX_CORE:-2}
player_core=${PLAYER_CORE:-3}
reader_core=${READER_CORE:-0}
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

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

taskset -c "$reader_core" "$reader_binary" -listen 127.0.0.1:0 >"$work/reader.out" 2>"$work/reader.err" &
started+=($!)
reader_endpoint=$(first_line "$work/reader.out")

PLAYER_TEST_READER_ENDPOINT=$reader_endpoint taskset -c "$player_core" "$player_binary" -local \
  >"$work/player.out" 2>"$work/player.err" &
player_pid=$!
started+=("$player_pid")
player_url=$(first_line "$work/player.out")
player_host=${player_url#http://}
player_host=${player_host%/}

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
    location = /favicon.ico { return 204; }
    location = /verboten { return 403; }
    location / { return 404; }
  }
}
EOF
# nginx's master stays in the foreground; master and worker share the core.
taskset -c "$nginx_core" "$nginx_binary" -e "$work/nginx/logs/error.log" -p "$work/nginx" \
  -c "$work/nginx/nginx.conf" -g 'daemon off;' &
started+=($!)
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$nginx_port/favicon.ico" && break
  sleep 0.1
done

# Runs wrk and prints "requests-per-second status-of-a-sample".
load() {
  local url=$1 count=$2 out
  shift 2
  out=$(taskset -c "$wrk_core" wrk -t 1 -c "$count" -d "$duration" "$@" "$url")
  echo "$out" >>"$work/wrk.log"
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}
status_of() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

# The first page view, then 99 more, one after the other.
[ "$(status_of "$player_url")" = 200 ] || { echo "server_load: the player did not serve its page" >&2; exit 1; }
sleep 0.5
first_kib=$(resident_kib "$player_pid")
for _ in $(seq 99); do status_of "$player_url" >/dev/null; done
sleep 0.5
hundred_kib=$(resident_kib "$player_pid")

# Each route's player and nginx loads alternate, ROUNDS times; the medians
# count, so that a slow moment of the machine falls on both alike.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
pair() {  # NAME PLAYER-URL NGINX-URL [wrk options for the player]
  local name=$1 player=$2 nginx=$3 rounds=${ROUNDS:-3}
  shift 3
  : >"$work/$name.player"
  : >"$work/$name.nginx"
  for _ in $(seq "$rounds"); do
    load "$nginx" "$connections" >>"$work/$name.nginx"
    load "$player" "$connections" "$@" >>"$work/$name.player"
  done
}
foreign=(-H "Host: localhost:${player_host##*:}")
pair icon "${player_url}favicon.ico" "http://127.0.0.1:$nginx_port/favicon.ico"
pair missing "${player_url}nirgends" "http://127.0.0.1:$nginx_port/nirgends"
pair refused "${player_url}" "http://127.0.0.1:$nginx_port/verboten" "${foreign[@]}"
for name in icon missing refused; do
  declare "$name=$(median <"$work/$name.player")"
  declare "nginx_$name=$(median <"$work/$name.nginx")"
done
page=$(load "${player_url}" 2)
after_load_kib=$(resident_kib "$player_pid")
checks="icon $(status_of "${player_url}favicon.ico"), missing $(status_of "${player_url}nirgends"), guard $(status_of "${foreign[@]}" "$player_url")"

# The stop request ends the player as a user's browser would.
curl -s -o /dev/null -X POST -H "Origin: http://$player_host" "${player_url}beenden" || true

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r >= g ? "met" : "MISSED") }'; }
memory_ratio=$(awk -v a="$hundred_kib" -v b="$first_kib" 'BEGIN { printf "%.3f", a / b }')
memory_verdict=$(awk -v r="$memory_ratio" 'BEGIN { print (r <= 1.10 ? "met" : "MISSED") }')
cat <<EOF
server_load (wrk -t 1 -c $connections -d $duration, medians of ${ROUNDS:-3} alternating rounds; cores: wrk $wrk_core, nginx $nginx_core, player $player_core, reader $reader_core)
  statuses seen: $checks
                         player req/s    nginx req/s   player / nginx (goal >= 0.6)
  icon (204)             $(printf '%12s   %12s' "$icon" "$nginx_icon")   $(ratio "$icon" "$nginx_icon") $(verdict "$(ratio "$icon" "$nginx_icon")" 0.6)
  no reader path (404)   $(printf '%12s   %12s' "$missing" "$nginx_missing")   $(ratio "$missing" "$nginx_missing") $(verdict "$(ratio "$missing" "$nginx_missing")" 0.6)
  foreign Host (403)     $(printf '%12s   %12s' "$refused" "$nginx_refused")   $(ratio "$refused" "$nginx_refused") $(verdict "$(ratio "$refused" "$nginx_refused")" 0.6)
  page "/" (2 clients, a reader exchange each)   $page req/s
  resident memory: after 1 page view $first_kib KiB, after 100 $hundred_kib KiB ($memory_ratio, goal <= 1.10: $memory_verdict), after the load $after_load_kib KiB
EOF
