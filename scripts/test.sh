#!/usr/bin/env bash
# Installs, builds and runs the whole suite; exits non-zero on any failure.
# The suite runs three times: a plain build, AddressSanitizer with UndefinedBehaviorSanitizer,
# and ThreadSanitizer. KORVANE_SANITIZER=none|address|thread runs one of them only.
# The address suite is built by clang 14, the others by gcc, so both compilers stay checked.
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
  local sanitizer="$1" build_dir="build" args=()
  case "$sanitizer" in
    none) ;;
    address)
      # Its own folder: CMake will not switch an existing folder's compiler.
      build_dir="build-address-clang"
      args+=(-DKORVANE_SANITIZER=address -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
      ;;
    thread)
      build_dir="build-thread"
      args+=(-DKORVANE_SANITIZER=thread)
      ;;
    *)
      echo "KORVANE_SANITIZER must be none, address or thread, not '$sanitizer'" >&2
      return 2
      ;;
  esac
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
