#!/usr/bin/env bash
# A smoke run of every benchmark: each benchmark of each bench_* program once, briefly, with
# its smallest arguments (the first of its family the program lists), so that a benchmark that
# checks what it measures fails the run when it finds a fault. No figure of it means anything.
# Usage: tools/bench-smoke.sh [build-dir]   (default build/ of the repo, already built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shopt -s nullglob
programs=("$build"/bench/bench_*)
if [ ${#programs[@]} -eq 0 ]; then
    echo "bench-smoke.sh: no benchmark programs in $build/bench (build the tree first;" \
        "they need libbenchmark-dev)" >&2
    exit 2
fi
failed=0
ran=0
for program in "${programs[@]}"; do
    [ -x "$program" ] || continue
    name="$(basename "$program")"
    # The first instance of each family: the family is the name up to its first '/'.
    mapfile -t picked < <("$program" --benchmark_list_tests 2>/dev/null |
        awk -F/ '!seen[$1]++')
    if [ ${#picked[@]} -eq 0 ]; then
        echo "bench-smoke.sh: $name lists no benchmark" >&2
        failed=$((failed + 1))
        continue
    fi
    filter="^($(printf '%s\n' "${picked[@]}" | sed 's/[][\\.*^$+?(){}|]/\\&/g' | paste -sd'|'))\$"
    echo "== $name: ${#picked[@]} benchmarks =="
    if "$program" --benchmark_filter="$filter" --benchmark_min_time=0.05 \
        --benchmark_repetitions=1 2>"$build/bench/$name.smoke.err"; then
        ran=$((ran + ${#picked[@]}))
    else
        echo "bench-smoke.sh: $name failed; what it printed besides its report:" >&2
        tail -n 40 "$build/bench/$name.smoke.err" >&2
        failed=$((failed + 1))
    fi
done
echo "bench smoke: $ran benchmarks ran, $failed programs failed"
[ "$failed" -eq 0 ]
