#!/usr/bin/env bash
# Window benchmark: the real updater on an X server of our own (Xvfb), against an nginx of our
# own on 127.0.0.1:
#  - start of the updater to its window on screen, against xlogo's start to its window in the
#    same run, over PAIRS alternating pairs (both found the same way, by polling xdotool);
#  - peak resident memory of the updater through a whole update whose installer is 100 MiB,
#    against curl fetching the same file (target under 64 MiB), median of RUNS.
#
#   bench/window-bench.sh               # PAIRS=9, RUNS=3 by default; BUILD_DIR=build-bench
set -euo pipefail

PAIRS=${PAIRS:-9}
RUNS=${RUNS:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
. "$root/scripts/local-servers.sh"

install_tools nginx curl time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target updater -j2 >/dev/null
updater=$build/app/updater

trap cleanup EXIT
work=$(mktemp -d /tmp/window-bench.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/www/dl" "$work/home"
port=$(free_port)
write_nginx_conf <<CONF
  access_log off;
  default_type application/json;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /slow/ { alias $work/www/dl/; limit_rate 100k; }
  }
CONF
run_nginx "http://127.0.0.1:$port/"
start_xvfb

# BIG installs at once from a 100 MiB installer (a script padded after its exit); SLOW is the
# same file sent slowly, so its window stays up while it is timed.
{
  printf '#!/bin/sh\nexit 0\n#'
  head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' '#'
} >"$work/www/dl/setup.sh"
for product in BIG:dl SLOW:slow; do
  sku=${product%%:*}
  mkdir -p "$work/www/api/resources/soft/$sku/windows"
  printf '{"resources":[{"product_sku":"%s","name":"Bench","permalink":"http://127.0.0.1:%s/%s/setup.sh","version":"2.0","resources_site_link":"http://127.0.0.1/"}]}' \
    "$sku" "$port" "${product##*:}" >"$work/www/api/resources/soft/$sku/windows/latest"
done
chmod -R a+rX "$work/www"
export HOME=$work/home KORVANE_FOLDER_ROOT=$work
server=http://127.0.0.1:$port
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0

# Seconds from starting the command (the rest of the arguments) to a visible window titled $1.
time_to_window() {
  local title=$1 start pid
  shift
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do :; done
  echo "$(date +%s.%N) $start" | awk '{ printf "%.6f\n", $1 - $2 }'
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$HOME/Downloads"
}

ours=() theirs=()
for ((pair = 0; pair < PAIRS; pair++)); do
  ours_cmd=("$updater" --product-sku SLOW --server "$server")
  if [ $((pair % 2)) -eq 0 ]; then
    ours+=("$(time_to_window "Auto Update" "${ours_cmd[@]}")")
    theirs+=("$(time_to_window xlogo xlogo)")
  else
    theirs+=("$(time_to_window xlogo xlogo)")
    ours+=("$(time_to_window "Auto Update" "${ours_cmd[@]}")")
  fi
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
xlogo_median=$(printf '%s\n' "${theirs[@]}" | median)
ratios=$(for i in "${!ours[@]}"; do echo "${ours[$i]} ${theirs[$i]}" | awk '{ print $1 / $2 }'; done | sort -g)
spread=$(printf '%s\n' "${ours[@]}" | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { printf "%.1f..%.1f", a * 1000, b * 1000 }')
echo "$ours_median $xlogo_median $(echo "$ratios" | head -n 1) $(echo "$ratios" | tail -n 1) $(echo "$ratios" | median)" |
  awk -v pairs="$PAIRS" -v spread="$spread" '{
    printf "start to window on screen: %.1f ms (%s), xlogo %.1f ms; ratio %.2fx (%.2f..%.2f over %d pairs)\n",
      $1 * 1000, spread, $2 * 1000, $5, $3, $4, pairs }'

ours=() theirs=()
for ((run = 0; run < RUNS; run++)); do
  rm -rf "$HOME/Downloads" "$work/curl.out"
  figures=$({ /usr/bin/time -f '%x %M' "$updater" --product-sku BIG --server "$server" >/dev/null; } 2>&1 | tail -n 1)
  [ "${figures%% *}" = 0 ] || { echo "the 100 MiB update did not succeed: $figures" >&2; exit 1; }
  ours+=("${figures##* }")
  theirs+=("$({ /usr/bin/time -f '%M' curl -s -o "$work/curl.out" "$server/dl/setup.sh"; } 2>&1 | tail -n 1)")
done
echo "$(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${theirs[@]}" | median)" |
  awk -v runs="$RUNS" '{
    printf "peak RSS through a 100 MiB update: %.1f MiB (median of %d), curl %.1f MiB  target < 64 MiB  %s\n",
      $1 / 1024, runs, $2 / 1024, $1 < 64 * 1024 ? "ok" : "MISSED"
    exit $1 < 64 * 1024 ? 0 : 1 }' || failed=1

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
