#!/usr/bin/env bash
# Soak run: a thousand still generate/export/delete cycles (and a few video ones) through the
# studio against the fake providers, with memory and open file descriptors noted at the start
# and the end. Takes several minutes; never part of ./test.sh.
#
#   bench/soak.sh                  1000 stills, 20 videos
#   bench/soak.sh --stills 200 --videos 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DVELUMEN_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target velumen-soak velumen-fake-providers
exec "$build/tests/soak/velumen-soak" "$@"
