#!/usr/bin/env bash
# Engine benchmark, with tools/update-product against an nginx of our own on 127.0.0.1:
#  - CPU used while an installer runs: a whole update whose installer sleeps 10 s; user+system
#    time over wall time (target under 1% of one core);
#  - time from process start to the first request reaching the server, against curl's to the
#    same URL in the same run (target under 100 ms), over PAIRS alternating pairs.
#
#   bench/engine-bench.sh               # PAIRS=9 by default; RUNS=3 installs; BUILD_DIR=build-bench
set -euo pipefail

PAIRS=${PAIRS:-9}
RUNS=${RUNS:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
. "$root/scripts/local-servers.sh"

start_nginx() {
  port=$(free_port)
  write_nginx_conf <<CONF
  log_format arrival '\$msec \$request_uri';
  access_log $work/access.log arrival;
  default_type application/json;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
CONF
  run_nginx "http://127.0.0.1:$port/"
}

# The moment (s) the server logged a request for $1 after line $2 of its log.
arrival() {
  local uri=$1 after=$2 tries=0 line
  while [ $tries -lt 100 ]; do
    line=$(tail -n +"$((after + 1))" "$work/access.log" | awk -v uri="$uri" '$2 == uri { print $1; exit }')
    [ -z "$line" ] || { echo "$line"; return; }
    tries=$((tries + 1))
    sleep 0.05
  done
  echo "no request for $uri" >&2
  return 1
}

# Seconds from starting the command (the rest of the arguments) to its first request for $1.
time_to_request() {
  local uri=$1 lines start
  shift
  lines=$(wc -l <"$work/access.log")
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  echo "$(arrival "$uri" "$lines") $start" | awk '{ printf "%.6f\n", $1 - $2 }'
}

install_tools nginx curl time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target update-product -j2 >/dev/null
tool=$build/tools/update-product

trap cleanup EXIT
work=$(mktemp -d /tmp/engine-bench.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/www/dl" "$work/www/api/resources/soft/BENCH/windows" "$work/downloads"
touch "$work/access.log"
start_nginx
printf '#!/bin/sh\nsleep 10\n' >"$work/www/dl/setup.sh"
printf '{"resources":[{"product_sku":"BENCH","name":"Bench","permalink":"http://127.0.0.1:%s/dl/setup.sh","version":"2.0","resources_site_link":"http://127.0.0.1/"}]}' \
  "$port" >"$work/www/api/resources/soft/BENCH/windows/latest"
chmod -R a+rX "$work/www"
export HOME=$work KORVANE_FOLDER_ROOT=$work
server=http://127.0.0.1:$port
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0

cpu=()
for ((run = 0; run < RUNS; run++)); do
  rm -f "$work/downloads/setup.sh"*
  figures=$({ /usr/bin/time -f '%U %S %e' "$tool" --product-sku BENCH --server "$server" \
    --downloads "$work/downloads" >/dev/null; } 2>&1 | tail -n 1)
  cpu+=("$(echo "$figures" | awk '{ printf "%.5f\n", ($1 + $2) / $3 }')")
done
printf '%s\n' "${cpu[@]}" | sort -g | awk -v runs="$RUNS" '
  { v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]
    printf "CPU while a 10 s installer runs: %.2f%% of one core (median of %d, %.2f..%.2f%%)  target < 1%%  %s\n",
      m * 100, runs, v[1] * 100, v[NR] * 100, m < 0.01 ? "ok" : "MISSED"
    exit m < 0.01 ? 0 : 1 }' || failed=1

ours=() theirs=()
for ((pair = 0; pair < PAIRS; pair++)); do
  ours_cmd=("$tool" --product-sku NONE --server "$server")
  curl_cmd=(curl -s -o /dev/null "$server/api/resources/soft/NONE/windows/latest")
  if [ $((pair % 2)) -eq 0 ]; then
    ours+=("$(time_to_request /api/resources/soft/NONE/windows/latest "${ours_cmd[@]}")")
    theirs+=("$(time_to_request /api/resources/soft/NONE/windows/latest "${curl_cmd[@]}")")
  else
    theirs+=("$(time_to_request /api/resources/soft/NONE/windows/latest "${curl_cmd[@]}")")
    ours+=("$(time_to_request /api/resources/soft/NONE/windows/latest "${ours_cmd[@]}")")
  fi
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
curl_median=$(printf '%s\n' "${theirs[@]}" | median)
ratios=$(for i in "${!ours[@]}"; do echo "${ours[$i]} ${theirs[$i]}" | awk '{ print $1 / $2 }'; done | sort -g)
echo "$ours_median $curl_median $(echo "$ratios" | head -n 1) $(echo "$ratios" | tail -n 1) $(echo "$ratios" | median)" |
  awk -v pairs="$PAIRS" '{
    printf "start to first request: %.1f ms, curl %.1f ms; ratio %.2fx (%.2f..%.2f over %d pairs)  target < 100 ms  %s\n",
      $1 * 1000, $2 * 1000, $5, $3, $4, pairs, $1 < 0.1 ? "ok" : "MISSED"
    exit $1 < 0.1 ? 0 : 1 }' || failed=1

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
