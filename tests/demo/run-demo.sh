#!/usr/bin/env bash
# Runs the demo (http, https, or https-signed) in a session of its own on an X server of its own,
# with the build under test, and checks that the product came back as 1.1, that the window was on
# screen, and that nothing the demo started is left running; signed, also that the same release
# published unsigned was refused without an install.
#   tests/demo/run-demo.sh http|https|https-signed      (BUILD_DIR: the build folder)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mode=$1
work=$(mktemp -d /tmp/demo-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
case "$mode" in
  http) options=() ;;
  https) options=(--https) ;;
  https-signed) options=(--https --signed) ;;
  *) echo "usage: tests/demo/run-demo.sh http|https|https-signed" >&2; exit 2 ;;
esac

status=0
DISPLAY="" DEMO_WORK=$work/demo DEMO_NO_BUILD=1 \
  setsid bash -c 'echo $$ >"$1"; shift; exec "$@"' _ "$work/session" \
  "$root/scripts/demo.sh" "${options[@]}" >"$work/output" 2>&1 || status=$?
cat "$work/output"

fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the demo ended with $status"
grep -q "Demo Product before: 1.0; after: 1.1" "$work/output" || fail "no 1.1 in the summary"
grep -q "updater exit code: 0" "$work/output" || fail "the updater did not end with 0"
grep -q "Demo Product 1.1 started again by the updater (arguments: --demo-argument)" \
  "$work/demo/logs/product.log" || fail "the product did not say it is 1.1"
grep -q "installed with: /VERYSILENT /NORESTART" "$work/demo/logs/installer.log" ||
  fail "the installer did not run silently"
[ -s "$work/demo/screenshot.png" ] || fail "no screenshot"
if [ "$mode" = https-signed ]; then
  grep -q "updater-signed-demo (holds its public key): the signed release verified and installed" \
    "$work/output" || fail "the signed release was not installed by updater-signed-demo"
  refused="Demo Product 1.1 started again by the updater (arguments: --demo-argument --disable-auto-update)"
  grep -qF "$refused" "$work/demo/logs/product.log" ||
    fail "the unsigned release did not end with --disable-auto-update"
  grep -q "No signature for " "$work/demo/logs/updater.log" || fail "no missing signature logged"
  [ "$(grep -c "installed with:" "$work/demo/logs/installer.log")" -eq 1 ] ||
    fail "the unsigned release was installed"
fi
# The relaunched product has a session of its own and ends at once. Ended processes whose parent
# is gone may stay as zombies where the machine's first process does not reap them: not running.
sleep 0.5
left=$(ps -o pid=,stat=,args= -s "$(cat "$work/session")" | awk '$2 !~ /^Z/' || true)
[ -z "$left" ] || fail "left running: $left"
echo "demo ($mode): ok"
