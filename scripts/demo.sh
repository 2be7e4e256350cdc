#!/usr/bin/env bash
# A whole update, as a user meets it: a sample product at 1.0 starts the real updater, which
# finds release 1.1 on a site published by tools/publish-releases and served by an nginx of our
# own on 127.0.0.1, downloads and verifies its installer, installs it silently with the window
# on screen, and starts the product again, now 1.1.
#
#   scripts/demo.sh [--https] [--signed]
#
# --https: the same over HTTPS, with a certificate from a CA made for the demo and trusted
# through SSL_CERT_FILE. --signed: the release is signed with the build folder's demo key and
# updated by updater-signed-demo, which requires that signature; then the same catalog is
# published again unsigned, and the product, started once more, must come back without an
# install and with --disable-auto-update. Without a DISPLAY the window runs on an Xvfb of its
# own and a screenshot is saved. Everything lives in the work folder (DEMO_WORK, default
# build/demo), which each run clears first; BUILD_DIR (default build) holds the build, and
# DEMO_NO_BUILD=1 takes it as it is (the test suite's run). Exit 0 when the product came back as
# 1.1 (and, with --signed, the unsigned release was refused).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
work=$(realpath -m "${DEMO_WORK:-$root/build/demo}")
scheme=http
signed=""
for word in "$@"; do
  case "$word" in
    --https) scheme=https ;;
    --signed) signed=1 ;;
    *) echo "usage: scripts/demo.sh [--https] [--signed]" >&2; exit 2 ;;
  esac
done
. "$root/scripts/local-servers.sh"

say() { printf '\n== %s\n' "$*"; }

if [ -z "${DEMO_NO_BUILD:-}" ]; then
  say "Installing what is needed and building the updater and the publisher ($build)"
  install_tools
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target updater updater-signed-demo publish-releases
fi
updater=$build/app/updater
publisher=$build/tools/publish-releases
signing_options=()
if [ -n "$signed" ]; then
  # A key pair of the build folder's own: the signed updater holds its public half.
  updater=$build/app/updater-signed-demo
  signing_key=$build/demo-release-keys/signing-key.pem
  signing_options=(--signing-key "$signing_key")
fi

rm -rf "$work"
mkdir -p "$work/catalog" "$work/product" "$work/logs" "$work/home"
trap stop_servers EXIT
port=$(free_port)
server="$scheme://127.0.0.1:$port"

say "A sample catalog: demo-product 1.0 and 1.1 ($work/catalog)"
# The installers accept only a silent install, take a moment, and install their version into the
# product's folder. 1.1's is padded so that its download can be watched (the shell never reads
# past the exit).
write_installer() {
  local version=$1 padding=$2
  {
    cat <<SCRIPT
#!/bin/sh
silent="" norestart=""
for word in "\$@"; do
  case "\$word" in
    /VERYSILENT) silent=1 ;;
    /NORESTART) norestart=1 ;;
  esac
done
if [ -z "\$silent" ] || [ -z "\$norestart" ]; then
  echo "demo installer: expected /VERYSILENT and /NORESTART" >&2
  exit 2
fi
sleep 2
echo $version > '$work/product/VERSION'
echo "\$(date +%T) demo-product $version installed with: \$*" >> '$work/logs/installer.log'
exit 0
SCRIPT
    printf '#'
    head -c "$padding" /dev/zero | tr '\0' '#'
    echo
  } >"$work/catalog/demo-product-setup-$version.sh"
  cat >"$work/catalog/demo-product-$version.json" <<JSON
{
  "product_sku": "demo-product",
  "name": "Demo Product",
  "type": "soft",
  "platform": "windows",
  "version": "$version",
  "file": "demo-product-setup-$version.sh",
  "release_notes_html": "<p>Demo Product $version</p>"
}
JSON
}
write_installer 1.0 0
write_installer 1.1 $((6 * 1024 * 1024))

# The product: started by hand it asks the updater for a newer release and exits; started again
# by the updater it says which version it is now.
echo 1.0 >"$work/product/VERSION"
cat >"$work/product/demo-product" <<PRODUCT
#!/bin/sh
version=\$(cat '$work/product/VERSION')
if [ "\$1" = "--after-update" ]; then
  shift
  echo "\$(date +%T) Demo Product \$version started again by the updater (arguments: \$*)" >> '$work/logs/product.log'
  echo "\$version \$*" > '$work/product/started-again'
  exit 0
fi
echo "\$(date +%T) Demo Product \$version started; asking the updater for a newer release" >> '$work/logs/product.log'
(
  KORVANE_LOG=window:info '$updater' --product-sku demo-product --server '$server' \\
    -- "\$0" --after-update "\$@" >> '$work/logs/updater.log' 2>&1
  echo \$? > '$work/logs/updater.exit'
) &
exit 0
PRODUCT
chmod +x "$work/product/demo-product"

tls_options=()
if [ "$scheme" = https ]; then
  say "A CA made for the demo, and a certificate for 127.0.0.1 ($work/tls)"
  mkdir -p "$work/tls"
  (
    cd "$work/tls"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
      -subj "/CN=Demo Product CA" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.pem 2>/dev/null
  )
  tls_options=(--tls-certificate "$work/tls/server.pem" --tls-key "$work/tls/server.key")
  export SSL_CERT_FILE=$work/tls/ca.pem
fi

publish() {
  "$publisher" --catalog "$work/catalog" --out "$work/site" --base-url "$server" \
    "${tls_options[@]}" "$@"
}
say "Publishing the catalog for $server ($work/site)${signed:+, signed with $signing_key}"
publish "${signing_options[@]}"

say "Serving the site with nginx on 127.0.0.1:$port ($work/nginx)"
nginx_dir=$work/nginx
# 2 MB/s, so that the download shows in the window for a few seconds.
write_nginx_conf <<CONF
  access_log $work/nginx/access.log;
  limit_rate 2m;
  include $work/site/nginx-site.conf;
CONF
run_nginx "$server/api/resources/soft/demo-product/windows/latest"

screenshot=""
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  screenshot=$work/screenshot.png
  say "No DISPLAY: the window runs on an X server of our own ($DISPLAY)"
fi

wait_for_file() {  # wait_for_file FILE SECONDS
  local tries=0
  until [ -s "$1" ]; do
    tries=$((tries + 1))
    [ $tries -lt $(($2 * 20)) ] || return 1
    sleep 0.05
  done
}
# Until the updater has ended and the product it started again has said so.
wait_for_relaunch() {
  wait_for_file "$work/logs/updater.exit" 300 || echo "the updater did not end" >&2
  wait_for_file "$work/product/started-again" 10 || true
}

say "Starting Demo Product 1.0"
HOME=$work/home "$work/product/demo-product" --demo-argument

if [ -n "$screenshot" ]; then
  # The window shows once the download has begun; an update that cannot begin shows none.
  until grep -q "Message: Downloading" "$work/logs/updater.log" 2>/dev/null ||
    [ -s "$work/logs/updater.exit" ]; do sleep 0.05; done
  if grep -q "Message: Downloading" "$work/logs/updater.log"; then
    sleep 1.5
    shoot_window "$screenshot" || screenshot=""
  else
    screenshot=""
  fi
fi
wait_for_relaunch
after=$(cut -d' ' -f1 "$work/product/started-again" 2>/dev/null || echo "not started")
updater_exit=$(cat "$work/logs/updater.exit" 2>/dev/null || echo "none")

refused=""
if [ -n "$signed" ]; then
  say "Publishing the same catalog again without signatures; starting Demo Product $after"
  publish
  rm -f "$work/logs/updater.exit" "$work/product/started-again"
  HOME=$work/home "$work/product/demo-product" --demo-argument
  wait_for_relaunch
  # Started again with --disable-auto-update: the updater refused the download.
  again=$(cat "$work/product/started-again" 2>/dev/null || true)
  if [ "$again" = "$after --demo-argument --disable-auto-update" ]; then
    refused="refused ($(grep -o "No signature for .*" "$work/logs/updater.log" | head -n 1))"
  fi
fi
stop_servers

say "What happened"
cat "$work/logs/product.log" "$work/logs/installer.log" 2>/dev/null | sort | sed 's/^/  /'
cat <<SUMMARY

  Demo Product before: 1.0; after: $after
  updater exit code: $updater_exit
  served over: $scheme (nginx on 127.0.0.1:$port, stopped)
SUMMARY
if [ -n "$signed" ]; then
  verified=$([ "$after" = 1.1 ] && echo "verified and installed" || echo "NOT installed")
  cat <<SIGNED
  signed with: $signing_key
  $(basename "$updater") (holds its public key): the signed release $verified
  the same release unsigned: ${refused:-NOT refused}
  updater exit code then: $(cat "$work/logs/updater.exit" 2>/dev/null || echo "none")
SIGNED
fi
cat <<SUMMARY

  catalog:    $work/catalog
  site:       $work/site (nginx server block: $work/site/nginx-site.conf)
  downloads:  $work/home/Downloads
  logs:       $work/logs (updater.log, installer.log, product.log), $work/nginx (access.log, error.log)
SUMMARY
[ -z "$screenshot" ] || echo "  screenshot: $screenshot"
[ "$after" = 1.1 ] && { [ -z "$signed" ] || [ -n "$refused" ]; }
