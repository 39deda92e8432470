#!/usr/bin/env bash
# Builds and runs every test: tools/test.sh [preset] (default: default).
# CMAKE_BUILD_PARALLEL_LEVEL names the build's jobs and CTEST_PARALLEL_LEVEL the tests run at
# once; each defaults to all cores.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
kinds=(native)
[ "$preset" = armv7 ] && kinds+=(cross)
tools/setup.sh "${kinds[@]}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --preset "$preset" -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
