#!/usr/bin/env bash
# Builds the updater and runs it with the given arguments (none: it prints its usage).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh build >/dev/null
exec build/app/updater "$@"
