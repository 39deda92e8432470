#!/usr/bin/env bash
# The air soak: kesagw's layers in real time with simulated devices on the chip model's air
# port, metering mode, seeded radio faults, for a number of minutes.
# Usage: tools/air_soak.sh [minutes] [devices] [rounds]   (default 2 minutes, the most the
# shipped map serves in metering mode, 2 rounds; rounds 1 leaves out the first attach, for
# many devices: 1,001 take about 2,100 s to attach; the soak waits 150 + 3 s a device)
# The program comes from $KESA_BUILD_DIR (default build/ of the repo), built there first when
# that is the repo's default build, with CMAKE_BUILD_PARALLEL_LEVEL jobs (default: every core);
# what the build prints goes to $KESA_BUILD_DIR/air_soak/build.txt, off the soak's lines. It
# makes its own network namespace (as root, or in a user namespace). It prints the result line,
# "air soak: minutes=M devices=N intervals_lost=I ...", and exits 0 only when no AM data was lost
# and the pools came back; its last line says whether the run was healthy. What the stack printed
# and its log stay in $KESA_BUILD_DIR/air_soak/ (console.txt, gwLog.txt); the soak's own progress
# lines ("air soak: ...": each round's attach and release, the figures of every minute) also
# reach the terminal.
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
        echo "Progress on the terminal; the stack's console in \$KESA_BUILD_DIR/air_soak/console.txt."
        exit 0
        ;;
esac
build="${KESA_BUILD_DIR:-$root/build}"
minutes="${1:-2}"
devices="${2:-0}"
rounds="${3:-2}"
out="$build/air_soak"

if [ "$build" = "$root/build" ]; then
    mkdir -p "$out"
    echo "air soak: building air_soak in $build (its output in $out/build.txt)" >&2
    if ! (cd "$root" && cmake --preset default &&
        cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target air_soak) \
        >"$out/build.txt" 2>&1; then
        tail -n 30 "$out/build.txt" >&2
        echo "air soak: the build failed (all of it in $out/build.txt): nothing soaked" >&2
        exit 2
    fi
fi
program="$build/tests/air_soak"
if [ ! -x "$program" ]; then
    echo "air_soak.sh: no $program (build the air_soak target)" >&2
    exit 2
fi
mkdir -p "$out"
# Standard error (the stack's console and the soak's progress) into console.txt, the progress
# lines also to the terminal; the result lines (standard output) into result.txt, shown once the
# soak is over.
set +e
AIR_SOAK_LOG="$out/gwLog.txt" "$program" "$minutes" "$devices" "$rounds" 2>&1 \
    1>"$out/result.txt" | tee "$out/console.txt" | grep --line-buffered '^air soak: ' >&2
status=${PIPESTATUS[0]}
set -e
cat "$out/result.txt"
# What "not in real time" means for the figures above it.
if grep -q 'not in real time' "$out/result.txt"; then
    echo "air soak: (not in real time: this host did not run the PHY's 25 ms steps on time, so" \
        "some intervals were never served. Retransmissions and SPS losses then also count the" \
        "host's load, not only the radio faults; the AM data check holds all the same.)"
fi
if [ "$status" -eq 0 ]; then
    echo "air soak: healthy: no AM data lost, no unexpected data at DDC, every pool back"
else
    echo "air soak: NOT healthy (status $status): AM data lost, unexpected data at DDC or a pool" \
        "not back; the reasons are above and in $out/console.txt"
fi
exit "$status"
