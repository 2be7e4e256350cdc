#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer): each target of tests/fuzz for SECONDS on its own working corpus,
# grown from tests/fuzz/corpus/<target> and kept between runs in the build folder; JOBS targets
# at a time. Prints per target the executions, executions per second, the final coverage and the
# crashes; exit 1 when any target crashed, hung (over TIMEOUT seconds on one input) or ran out of
# memory. A failing input is left in tests/fuzz/findings/<target>/.
#
#   bench/fuzz.sh [SECONDS]        # 60 by default; JOBS=2, TIMEOUT=10, BUILD_DIR=build-fuzz,
#                                  # TARGETS="zip_extraction pe_version" for some only
set -euo pipefail

seconds=${1:-60}
jobs=${JOBS:-2}
timeout=${TIMEOUT:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
all_targets="resources_reply confirm_file scanner_file registry_file pe_version http_headers
  command_line_words zip_extraction chunked_body proxy_variables user_dirs log_settings url_for_log
  download_file_name release_signature"
targets=${TARGETS:-$all_targets}

"$root/scripts/install-deps.sh" libfuzzer-14-dev
cmake -S "$root" -B "$build" -G Ninja -DKORVANE_FUZZ=ON -DKORVANE_SANITIZER=address \
  -DKORVANE_BUILD_WINDOW=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
build_targets=()
for target in $targets; do
  build_targets+=("fuzz_$target")
done
cmake --build "$build" -j"$(nproc)" --target "${build_targets[@]}"

# The targets write their files many thousand times a second: a memory file system keeps the
# disk out of the measure.
tmp=${TMPDIR:-/tmp}
[ -w /dev/shm ] && tmp=/dev/shm
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_target() {
  local target=$1 corpus="$build/fuzz-corpus/$1" findings="$root/tests/fuzz/findings/$1"
  mkdir -p "$corpus" "$findings"
  local seed
  for seed in "$root/tests/fuzz/corpus/$target"/*; do
    [ -e "$corpus/${seed##*/}" ] || cp "$seed" "$corpus/"
  done
  local status=0
  (cd "$logs" && TMPDIR=$tmp "$build/tests/fuzz/fuzz_$target" "$corpus" \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -error_exitcode=77 -timeout_exitcode=78 -artifact_prefix="$findings/" \
    >"$logs/$target.log" 2>&1) || status=$?
  echo "$status" >"$logs/$target.status"
  rmdir "$findings" "$root/tests/fuzz/findings" 2>/dev/null || true
}

echo "Fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, $jobs at a time"
for target in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

failed=0
printf '%-20s %12s %9s %6s %8s\n' target executions exec/s cov crashes
for target in $targets; do
  log="$logs/$target.log"
  status=$(cat "$logs/$target.status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -1 | cut -d' ' -f2)
  crashes=0
  if [ "$status" -ne 0 ]; then
    crashes=1
    failed=1
  fi
  printf '%-20s %12s %9s %6s %8s\n' "$target" "${executions:-?}" "${rate:-?}" "${cov:-?}" "$crashes"
  if [ "$status" -ne 0 ]; then
    grep -E '(^==[0-9]+== ?ERROR|^SUMMARY|runtime error|ALARM|Test unit written)' "$log" | head -5 |
      sed 's/^/    /'
  fi
done
exit "$failed"
