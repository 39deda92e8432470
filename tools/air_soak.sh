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
# stay in $KESA_BUILD/air_soak/ (console.txt, gwLog.txt); the soak's own progress lines ("air
# soak: ...": each round's attach and release, the figures of every minute) also reach the
# terminal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

case "${1:-}" in
    -h | --help)
        echo "usage: tools/air_soak.sh [minutes] [devices] [rounds]"
        echo "  minutes  of the soak round (default 2)"
        echo "  devices  simulated devices (default 0: the most the shipped map serves in"
        echo "           metering mode, 18; up to 1,001: those past the 1,000 RNTIs are refused)"
        echo "  rounds   2 (default): a first round without faults, then the soak round; 1: the"
        echo "           soak round alone"
        echo "Progress on the terminal; the stack's console in \$KESA_BUILD/air_soak/console.txt."
        exit 0
        ;;
esac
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
# Standard error (the stack's console and the soak's progress) into console.txt; the progress
# lines also to the terminal. The result line stays on standard output.
exec 3>&1
set +e
AIR_SOAK_LOG="$out/gwLog.txt" "$program" "$minutes" "$devices" "$rounds" 2>&1 1>&3 3>&- |
    tee "$out/console.txt" | grep --line-buffered '^air soak: ' >&2
status=${PIPESTATUS[0]}
exit "$status"
