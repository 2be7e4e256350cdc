#!/usr/bin/env bash
# Download benchmark: our download job and its verification (MD5 alone, and MD5 with SHA-256)
# against curl and md5sum, on an nginx
# of our own on 127.0.0.1 serving a 1 GiB and a 100 MiB file of random bytes over HTTP and HTTPS.
#
#   bench/download-bench.sh              # PAIRS=9 by default; BUILD_DIR=build-bench;
#                                        # ONLY=verification for the two verification passes
#
# Every comparison alternates A and B (the order swapped on every other pair) and prints the
# median ratio with its spread over the pairs, and the load average before and after, so that a
# reader can judge a run on a busy machine. Exit status 1 when a target is missed.
set -euo pipefail

PAIRS=${PAIRS:-9}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
. "$root/scripts/local-servers.sh"

build_job() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=OFF \
    >/dev/null
  cmake --build "$build" --target download_job -j2 >/dev/null
  job=$build/bench/download_job
}

make_certificates() {
  local dir=$work/tls
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=download bench CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$dir/server.ext"
  openssl x509 -req -days 2 -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  mkdir -p "$dir/empty"
  ca=$dir/ca.pem
}

start_nginx() {
  http_port=$(free_port)
  https_port=$(free_port)
  while [ "$https_port" = "$http_port" ]; do https_port=$(free_port); done
  write_nginx_conf <<CONF
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 60;
  server {
    listen 127.0.0.1:$http_port;
    root $work/www;
  }
  server {
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $work/tls/server.pem;
    ssl_certificate_key $work/tls/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
CONF
  run_nginx "http://127.0.0.1:$http_port/small.bin"
}

# One hyperfine invocation timing A and B once each (B first when $3 is "swap"); prints "tA tB".
# Before each run the output goes, the disk is synced (no run pays for another's writes) and
# the served file is read once: this machine's memory may evict it from the page cache.
time_pair() {
  local a=$1 b=$2 order=$3 csv=$work/times.csv
  local prepare="sh -c 'rm -f $out; sync; cat $work/www/big.bin >/dev/null'"
  if [ "$order" = swap ]; then
    hyperfine -N --runs 1 --prepare "$prepare" --export-csv "$csv" "$b" "$a" >/dev/null 2>&1
    awk -F, 'NR == 2 { b = $2 } NR == 3 { a = $2 } END { print a, b }' "$csv"
  else
    hyperfine -N --runs 1 --prepare "$prepare" --export-csv "$csv" "$a" "$b" >/dev/null 2>&1
    awk -F, 'NR == 2 { a = $2 } NR == 3 { b = $2 } END { print a, b }' "$csv"
  fi
}

failed=0

# compare NAME A B KIND TARGET: KIND "speed" reports tB/tA (at least TARGET), "time" reports
# tA/tB (at most TARGET).
compare() {
  local name=$1 a=$2 b=$3 kind=$4 target=$5 pair times ratios=() order
  [[ "$name" == *"${ONLY:-}"* ]] || return 0
  for ((pair = 0; pair < PAIRS; pair++)); do
    order=plain
    [ $((pair % 2)) -eq 0 ] || order=swap
    if ! times=$(time_pair "$a" "$b" "$order"); then
      echo "$name: a run failed" >&2
      failed=1
      return
    fi
    ratios+=("$(echo "$times" | awk -v kind="$kind" '{ print kind == "speed" ? $2 / $1 : $1 / $2 }')")
    a_times+=("${times% *}")
  done
  printf '%s\n' "${ratios[@]}" | sort -g | awk -v name="$name" -v kind="$kind" -v target="$target" '
    { r[NR] = $1 }
    END {
      median = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      ok = kind == "speed" ? median >= target : median <= target
      printf "%-44s %5.2fx  (%.2f..%.2f)  target %s %.2f  %s\n", name, median, r[1], r[NR],
        kind == "speed" ? ">=" : "<=", target, ok ? "ok" : "MISSED"
      exit ok ? 0 : 1
    }' || failed=1
}

# Peak resident set of one whole job, in KiB, the largest of three runs.
peak_rss() {
  local url=$1 size=$2 sum=$3 peak=0 kib run
  for run in 1 2 3; do
    rm -f "$out"
    kib=$( { /usr/bin/time -f %M "$job" "$url" "$out" "$size" "$sum" >/dev/null; } 2>&1 | tail -n 1)
    [ "$kib" -le "$peak" ] || peak=$kib
  done
  echo "$peak"
}

install_tools nginx hyperfine time curl openssl
build_job
trap cleanup EXIT
work=$(mktemp -d /tmp/download-bench.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/www"
out=$work/out.bin
echo "Preparing 1 GiB and 100 MiB of random bytes, certificates and nginx in $work"
head -c 1073741824 /dev/urandom >"$work/www/big.bin"
head -c 104857600 /dev/urandom >"$work/www/medium.bin"
echo small >"$work/www/small.bin"
chmod 644 "$work/www/"*
big_size=1073741824
medium_size=104857600
big_sum=$(md5sum "$work/www/big.bin" | cut -d' ' -f1)
medium_sum=$(md5sum "$work/www/medium.bin" | cut -d' ' -f1)
make_certificates
start_nginx
export SSL_CERT_FILE=$ca SSL_CERT_DIR=$work/tls/empty
http=http://127.0.0.1:$http_port/big.bin
https=https://127.0.0.1:$https_port/big.bin

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$PAIRS pairs per comparison; ratios are medians with (min..max) over the pairs"
a_times=()
compare "download over HTTP, speed vs curl" "$job $http $out $big_size" \
  "curl -s -o $out $http" speed 0.9
http_times=("${a_times[@]}")
a_times=()
compare "download over HTTPS, speed vs curl" "$job $https $out $big_size" \
  "curl -s --cacert $ca -o $out $https" speed 0.9
a_times=()
compare "verification, speed vs md5sum" "$job --checksum $work/www/big.bin" \
  "md5sum $work/www/big.bin" speed 1.0
compare "verification with SHA-256, speed vs md5sum" "$job --digests $work/www/big.bin" \
  "md5sum $work/www/big.bin" speed 0.9
compare "download+verify over HTTP, time vs curl+md5sum" "$job $http $out $big_size $big_sum" \
  "sh -c 'curl -s -o $out $http && md5sum $out'" time 0.75
compare "download+verify over HTTPS, time vs curl+md5sum" "$job $https $out $big_size $big_sum" \
  "sh -c 'curl -s --cacert $ca -o $out $https && md5sum $out'" time 0.75

if [ -z "${ONLY:-}" ]; then
  printf '%s\n' "${http_times[@]}" | sort -g | awk -v size=$big_size '
    { t[NR] = $1 } END { printf "(our HTTP download of 1 GiB: median %.3f s, %.0f MiB/s)\n",
      t[int((NR + 1) / 2)], size / 1048576 / t[int((NR + 1) / 2)] }'

  medium_peak=$(peak_rss "http://127.0.0.1:$http_port/medium.bin" $medium_size "$medium_sum")
  big_peak=$(peak_rss "$http" $big_size "$big_sum")
  awk -v m="$medium_peak" -v b="$big_peak" 'BEGIN {
    ok = b < 32 * 1024 && b <= m + 2048
    printf "peak RSS of download+verify: 100 MiB %.1f MiB, 1 GiB %.1f MiB  target < 32 MiB, not growing  %s\n",
      m / 1024, b / 1024, ok ? "ok" : "MISSED"
    exit ok ? 0 : 1 }' || failed=1

fi

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
