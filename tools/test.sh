#!/usr/bin/env bash
# Builds and runs every test: tools/test.sh [preset] (default: default).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
kinds=(native)
[ "$preset" = armv7 ] && kinds+=(cross)
tools/setup.sh "${kinds[@]}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
