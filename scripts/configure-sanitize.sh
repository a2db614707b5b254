#!/usr/bin/env bash
# Configures the one clang build that test.sh and fuzz/run.sh share: everything under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests and the libFuzzer targets.
#
#   scripts/configure-sanitize.sh [build-dir]     default build/sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
# File by file, unlike the batched gcc build, so that each source is shown to compile alone; line
# tables are all that symbolized sanitizer reports need. A warning fails it, as it fails the test
# build: clang warns of things gcc does not.
cmake -S . -B "${1:-build/sanitize}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DCMAKE_UNITY_BUILD=OFF \
      -DBUILD_TESTING=ON -DVELUMEN_FUZZ=ON -DVELUMEN_SANITIZE=OFF -DVELUMEN_BENCH=OFF -DVELUMEN_WERROR=ON >/dev/null
