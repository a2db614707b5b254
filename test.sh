#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#
#   ./test.sh              the suite, then the library and studio tests again under
#                          AddressSanitizer and UndefinedBehaviorSanitizer, then each
#                          fuzz target for 15 seconds (fuzz/run.sh runs them longer)
#   ./test.sh --sanitize   the whole suite under the sanitizers only (tests labelled
#                          "sanitize" are the ones known to run clean there)
#   ./test.sh -R NAME      extra arguments go to ctest (for example a test name filter)
#
# It first checks the formatting of the C++ files and stops there when one is not formatted;
# VELUMEN_SKIP_FORMAT=1 leaves the check out.
set -euo pipefail
cd "$(dirname "$0")"

sanitize_all=false
if [ "${1:-}" = "--sanitize" ]; then
  sanitize_all=true
  shift
fi

./scripts/install-deps.sh

# First, as it takes seconds and a build takes minutes.
[ "${VELUMEN_SKIP_FORMAT:-}" = 1 ] || scripts/check-format.sh

# The tests with gcc, batched as a user builds; the benchmarks are left out (no step runs them).
# Line tables keep a crash's backtrace readable at a fifth less compile time than full -g.
configure_test() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DBUILD_TESTING=ON -DVELUMEN_BENCH=OFF -DVELUMEN_WERROR=ON >/dev/null
}

run_ctest() { # build-dir ctest-args...
  local dir=$1
  shift
  tests/support/session.sh ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"

# One clang build under the sanitizers serves both the sanitizer tests and the fuzzers.
if $sanitize_all; then
  scripts/configure-sanitize.sh build/sanitize
  cmake --build build/sanitize -j2
  run_ctest build/sanitize "$@"
  exit 0
fi

configure_test
cmake --build build/test -j2
run_ctest build/test "$@"

scripts/configure-sanitize.sh build/sanitize
cmake --build build/sanitize -j2 --target velumen_sanitize_tests velumen_fuzzers
run_ctest build/sanitize -L sanitize-core "$@"

# A finding fails the run and leaves the input in build/sanitize/artifacts/<target>/.
fuzz/run.sh 15
