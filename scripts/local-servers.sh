# Sourced by the benchmarks, the demo and the screenshot script: Debian tools installed on demand,
# a free loopback port, an nginx and an X server of their own.
# Sourced; expects $root (the repository).

# install_tools PACKAGE...: the project's own dependencies and the Debian packages named.
install_tools() {
  "$root/scripts/install-deps.sh" "$@"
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

# Writes $nginx_dir/nginx.conf ($nginx_dir: $work unless set): one worker of our own, in the
# foreground, its pid file, logs and temporary files under $nginx_dir, and an http block holding
# the text read from standard input.
write_nginx_conf() {
  nginx_dir=${nginx_dir:-$work}
  mkdir -p "$nginx_dir/tmp"
  local user=""
  [ "$(id -u)" -ne 0 ] || user="user root;"
  {
    cat <<HEAD
$user
daemon off;
worker_processes 1;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log warn;
events { worker_connections 64; }
http {
  client_body_temp_path $nginx_dir/tmp/body;
  proxy_temp_path $nginx_dir/tmp/proxy;
  fastcgi_temp_path $nginx_dir/tmp/fastcgi;
  uwsgi_temp_path $nginx_dir/tmp/uwsgi;
  scgi_temp_path $nginx_dir/tmp/scgi;
HEAD
    cat
    echo "}"
  } >"$nginx_dir/nginx.conf"
}

# Starts nginx on $nginx_dir/nginx.conf in the background (nginx_pid) and waits until $1 answers
# (any answer: the probe does not judge certificates).
run_nginx() {
  local probe=$1 tries=0
  # In the foreground of a background job, so this shell reaps it.
  /usr/sbin/nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" &
  nginx_pid=$!
  until curl -sk -o /dev/null "$probe"; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "nginx did not start" >&2; cat "$nginx_dir/error.log" >&2; exit 1; }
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

# shoot_window PNG: the updater's window and a margin around it, from the screen of $DISPLAY.
shoot_window() {
  local window X Y WIDTH HEIGHT
  window=$(xdotool search --sync --onlyvisible --name '^Auto Update$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 |
    pamcut $((X - 16)) $((Y - 16)) $((WIDTH + 32)) $((HEIGHT + 32)) | pnmtopng >"$1"
}

# Stops the nginx and the Xvfb started here.
stop_servers() {
  local pid
  for pid in ${xvfb_pid:-} ${nginx_pid:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  xvfb_pid="" nginx_pid=""
}

# Stops the servers and removes $work; for trap ... EXIT.
cleanup() {
  stop_servers
  [ -z "${work:-}" ] || rm -rf "$work"
}
