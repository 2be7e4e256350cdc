#!/usr/bin/env bash
# Installs, builds and runs the whole suite; exits non-zero on any failure.
# KORVANE_SANITIZER=address|thread runs it in a sanitizer build of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="build"
cmake_args=()
if [ -n "${KORVANE_SANITIZER:-}" ]; then
  build_dir="build-${KORVANE_SANITIZER}"
  cmake_args+=("-DKORVANE_SANITIZER=${KORVANE_SANITIZER}")
fi

scripts/build.sh "$build_dir" "${cmake_args[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
