#!/usr/bin/env bash
# Screenshots of the real updater window on a virtual X server, against an nginx of our own on
# 127.0.0.1: during the download, during the install, and after a failed install.
#
#   scripts/window-screenshots.sh [OUT_DIR]      # default docs/; BUILD_DIR=build
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/docs}")
build=${BUILD_DIR:-$root/build}
. "$root/scripts/local-servers.sh"

install_tools nginx curl
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target updater >/dev/null
mkdir -p "$out"

work=$(mktemp -d)
trap cleanup EXIT

# Two products: DEMO installs in a few seconds, FAIL's installer exits with 3. DEMO's installer
# is padded to 3 MB, which nginx sends at 1 MB/s, so the download can be seen.
mkdir -p "$work/www/files" "$work/home"
{
  printf '#!/bin/sh\nsleep 4\nexit 0\n#'
  head -c 3000000 /dev/zero | tr '\0' '#'
  echo
} >"$work/www/files/demo-setup.sh"
printf '#!/bin/sh\nexit 3\n' >"$work/www/files/fail-setup.sh"

port=$(free_port)
for sku in DEMO FAIL; do
  lower=$(echo "$sku" | tr 'A-Z' 'a-z')
  mkdir -p "$work/www/api/resources/soft/$sku/windows"
  cat >"$work/www/api/resources/soft/$sku/windows/latest" <<JSON
{"resources":[{"product_sku":"$sku","name":"Demo product","version":"1.1",
  "permalink":"http://127.0.0.1:$port/files/$lower-setup.sh","resources_site_link":"http://127.0.0.1:$port/"}]}
JSON
done
write_nginx_conf <<CONF
  access_log off;
  default_type application/json;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /files/ { limit_rate 1m; default_type application/octet-stream; }
  }
CONF
run_nginx "http://127.0.0.1:$port/"

start_xvfb

wait_for() {  # wait_for FILE TEXT: until the updater has logged TEXT
  local tries=0
  until grep -qF "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { echo "never saw: $2" >&2; exit 1; }
    sleep 0.05
  done
}

shot() {  # shot NAME: the window as $out/NAME.png
  shoot_window "$out/$1.png"
  echo "$out/$1.png"
}

updater() {  # updater SKU LOG
  HOME="$work/home" KORVANE_LOG=window:info \
    "$build/app/updater" --product-sku "$1" --server "http://127.0.0.1:$port" >"$2" 2>&1 &
}

updater DEMO "$work/demo.log"
demo=$!
wait_for "$work/demo.log" "Message: Downloading latest version..."
sleep 1.5
shot window-downloading
wait_for "$work/demo.log" "Message: Install in progress..."
sleep 1
shot window-installing
wait "$demo"

updater FAIL "$work/fail.log"
fail=$!
wait_for "$work/fail.log" "Message: Install failed."
sleep 0.5
shot window-install-failed
eval "$(xdotool getwindowgeometry --shell "$(xdotool search --onlyvisible --name '^Auto Update$' | head -n 1)")"
xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + HEIGHT - 40)) click 1  # "Quit"
wait "$fail"
