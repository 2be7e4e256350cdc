#!/usr/bin/env bash
# Installs, builds and runs the whole suite; exits non-zero on any failure.
# The suite runs three times: a plain build, AddressSanitizer with UndefinedBehaviorSanitizer,
# and ThreadSanitizer. KORVANE_SANITIZER=none|address|thread runs one of them only.
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
  local sanitizer="$1" build_dir="build" args=()
  if [ "$sanitizer" != none ]; then
    build_dir="build-$sanitizer"
    args+=("-DKORVANE_SANITIZER=$sanitizer")
  fi
  echo "== suite: $sanitizer"
  scripts/build.sh "$build_dir" "${args[@]}"
  ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
}

if [ -n "${KORVANE_SANITIZER:-}" ]; then
  run_suite "$KORVANE_SANITIZER"
else
  for sanitizer in none address thread; do
    run_suite "$sanitizer"
  done
fi
