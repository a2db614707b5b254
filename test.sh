#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#
#   ./test.sh              the suite, then the library and studio tests again under
#                          AddressSanitizer and UndefinedBehaviorSanitizer, then each
#                          fuzz target for 15 seconds (fuzz/run.sh runs them longer)
#   ./test.sh --sanitize   the whole suite under the sanitizers only (tests labelled
#                          "sanitize" are the ones known to run clean there)
#   ./test.sh -R NAME      extra arguments go to ctest (for example a test name filter)
set -euo pipefail
cd "$(dirname "$0")"

sanitize_all=false
if [ "${1:-}" = "--sanitize" ]; then
  sanitize_all=true
  shift
fi

./scripts/install-deps.sh

configure() { # build-dir sanitize
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELUMEN_BENCH=ON \
        -DVELUMEN_SANITIZE="$2" >/dev/null
}

run_ctest() { # build-dir ctest-args...
  local dir=$1
  shift
  tests/support/session.sh ctest --test-dir "$dir" --output-on-failure -j2 "$@"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"

if $sanitize_all; then
  configure build/sanitize ON
  cmake --build build/sanitize -j2
  run_ctest build/sanitize "$@"
  exit 0
fi

configure build/test OFF
cmake --build build/test -j2
run_ctest build/test "$@"

configure build/sanitize ON
cmake --build build/sanitize -j2 --target velumen_sanitize_tests
run_ctest build/sanitize -L sanitize-core "$@"

# Built with clang into build/fuzz; a finding fails the run and leaves the input in
# build/fuzz/artifacts/<target>/.
fuzz/run.sh 15
