#!/usr/bin/env bash
# The air soak: kesagw's layers in real time with simulated devices on the chip model's air
# port, metering mode, seeded radio faults, for a number of minutes.
# Usage: tools/air_soak.sh [minutes] [devices] [rounds]   (default 2 minutes, the most the
# shipped map serves in metering mode, 2 rounds; rounds 1 leaves out the first attach, for
# many devices: 1,001 take about 2,100 s to attach; the soak waits 150 + 3 s a device)
# The program comes from $KESA_BUILD (default build/ of the repo), built there first when that
# is the repo's default build. It makes its own network namespace (as root, or in a user
# namespace). It prints one line, "air soak: minutes=M devices=N intervals_lost=I ...", and exits
# 0 only when no AM data was lost and the pools came back; what the stack printed and its log
# stay in $KESA_BUILD/air_soak/ (console.txt, gwLog.txt).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESA_BUILD:-$root/build}"
minutes="${1:-2}"
devices="${2:-0}"
rounds="${3:-2}"

if [ "$build" = "$root/build" ]; then
    (cd "$root" && cmake --preset default >/dev/null && cmake --build build -j6 --target air_soak)
fi
program="$build/tests/air_soak"
if [ ! -x "$program" ]; then
    echo "air_soak.sh: no $program (build the air_soak target)" >&2
    exit 2
fi
out="$build/air_soak"
mkdir -p "$out"
AIR_SOAK_LOG="$out/gwLog.txt" "$program" "$minutes" "$devices" "$rounds" 2>"$out/console.txt"
