#!/usr/bin/env bash
# Builds the fuzz targets and runs them, as many at once as there are cores.
#
#   fuzz/run.sh [seconds-per-target] [target...]
#
# Default: 600 seconds for every target. New inputs go to build/sanitize/corpus/<target> (the
# committed seeds in fuzz/corpus/<target> are read, never written); a crashing input lands in
# build/sanitize/artifacts/<target>/ and stops that target with a failure. The figures of each
# run are in build/sanitize/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(catalog openai gemini update picture media)

# The clang build ./test.sh also runs the sanitizer tests from.
build=build/sanitize
scripts/configure-sanitize.sh "$build"
cmake --build "$build" -j2 --target velumen_fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp"

# One fuzzer process uses one core, so as many targets run at once as there are cores
# (FUZZ_JOBS sets another number); each still gets its full time.
jobs_max=${FUZZ_JOBS:-$(nproc)}

run_target() { # target: runs it, prints its outcome and leaves it in logs/<target>.status
  local target=$1
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target log=$build/logs/$target.log
  local status=$build/logs/$target.status
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local dict=()
  [ -f "fuzz/dicts/$target.dict" ] && dict=(-dict="fuzz/dicts/$target.dict")
  echo "fuzz_$target: ${seconds}s"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
       -rss_limit_mb=4096 -artifact_prefix="$artifacts/" "${dict[@]}" "$corpus" "fuzz/corpus/$target" \
       >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -P '^#\d+\s+DONE' "$log" | tail -1)"
    echo ok >"$status"
  else
    echo "fuzz_$target FAILED: see $log and $artifacts/"
    grep -E 'ERROR|SUMMARY|invariant broken' "$log" | head -5 || true
    echo failed >"$status"
  fi
}

for target in "${targets[@]}"; do
  rm -f "$build/logs/$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  [ "$(cat "$build/logs/$target.status" 2>/dev/null)" = ok ] || failed+=("$target")
done
[ ${#failed[@]} -eq 0 ] || { echo "Failed: ${failed[*]}"; exit 1; }
