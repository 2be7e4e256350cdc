# Shared by the benchmarks and the screenshot script: Debian tools installed on demand, a free
# loopback port, an nginx and an X server of their own.
# Sourced; expects $root (the repository).

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# install_tools PACKAGE...: the project's own dependencies, then the Debian packages named.
install_tools() {
  "$root/scripts/install-deps.sh"
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # A freshly installed nginx would start on port 80 with the system's config; keep it down.
  local policy=/usr/sbin/policy-rc.d made=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod +x "$policy"
    made=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
  [ -z "$made" ] || $sudo rm -f "$policy"
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Writes $work/nginx.conf: one worker of our own, in the foreground, its files under $work, and
# an http block holding the text read from standard input.
write_nginx_conf() {
  mkdir -p "$work/tmp"
  local user=""
  [ "$(id -u)" -ne 0 ] || user="user root;"
  {
    cat <<HEAD
$user
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
HEAD
    cat
    echo "}"
  } >"$work/nginx.conf"
}

# Starts nginx on $work/nginx.conf in the background (nginx_pid) and waits until $1 answers.
run_nginx() {
  local probe=$1 tries=0
  # In the foreground of a background job, so this shell reaps it.
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
  nginx_pid=$!
  until curl -s -o /dev/null "$probe"; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "nginx did not start" >&2; cat "$work/error.log" >&2; exit 1; }
    sleep 0.1
  done
}

# Starts an X server of our own (Xvfb, 1024x768) on a free display number; sets DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  until [ -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# Stops nginx and Xvfb and removes $work; for trap ... EXIT.
cleanup() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "${work:-}" ]; then
    if [ -n "${nginx_pid:-}" ]; then
      kill "$nginx_pid" 2>/dev/null || true
      wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  fi
}
