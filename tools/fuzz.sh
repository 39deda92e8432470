#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (cmake preset "fuzz": clang with AddressSanitizer and
# UndefinedBehaviorSanitizer).
#   tools/fuzz.sh [target|all] [seconds]   each target for seconds (default 300), growing its
#                                          working corpus in build-fuzz/corpus/<target>/
#   tools/fuzz.sh --runs=N [target|all]    each target for N runs from its seeds (CI)
# A target is named as its source, fuzz/<target>_fuzz.cpp. Its seeds are fuzz/corpus/<target>/
# and its dictionary, if any, fuzz/<target>.dict. A finding stops that target with its input in
# build-fuzz/findings/ and makes the script fail; the runs made are printed per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
runs=""
if [[ "${1:-}" == --runs=* ]]; then
    runs="${1#--runs=}"
    shift
fi
which="${1:-all}"
seconds="${2:-300}"
tools/setup.sh fuzz
cmake --preset fuzz >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do
    name="$(basename "$src" _fuzz.cpp)"
    if [ "$which" = all ] || [ "$which" = "$name" ]; then
        targets+=("$name")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no target $which (one of: $(ls fuzz/*_fuzz.cpp | xargs -n1 basename | sed 's/_fuzz.cpp//' | tr '\n' ' '))" >&2
    exit 2
fi
cmake --build build-fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/findings
failed=0
for name in "${targets[@]}"; do
    args=(-print_final_stats=1 -max_len=8192 "-artifact_prefix=$root/build-fuzz/findings/$name-")
    [ -f "fuzz/$name.dict" ] && args+=("-dict=$root/fuzz/$name.dict")
    dirs=()
    if [ -n "$runs" ]; then
        # A bounded run from the seeds alone: nothing is written into the source tree.
        args+=("-runs=$runs")
        work="$(mktemp -d)"
        dirs=("$work" "$root/fuzz/corpus/$name")
    else
        args+=("-max_total_time=$seconds")
        work="$root/build-fuzz/corpus/$name"
        mkdir -p "$work"
        dirs=("$work" "$root/fuzz/corpus/$name")
    fi
    # Each target runs in a directory of its own: what the code under test writes lands there.
    run_dir="$root/build-fuzz/run/$name"
    mkdir -p "$run_dir"
    log="build-fuzz/fuzz-$name${runs:+-runs$runs}.log"
    echo "== fuzz $name =="
    if (cd "$run_dir" && "$root/build-fuzz/fuzz/fuzz_$name" "${args[@]}" "${dirs[@]}") >"$log" 2>&1; then
        echo "$name: $(grep -ao 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*') runs, no finding"
    else
        failed=1
        echo "$name: FINDING (log $log, input in build-fuzz/findings/)" >&2
        grep -aE 'FUZZ FINDING|ERROR|runtime error|SUMMARY' "$log" | head -5 >&2 || true
    fi
    [ -n "$runs" ] && rm -rf "$work"
done
exit "$failed"
