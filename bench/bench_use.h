// Keeps a value alive for the optimiser through the read-only form of DoNotOptimize. The library's
// read-write form has a two-alternative in-out asm operand that GCC miscompiles for scalars in
// sanitizer builds (the variable's address reaches the code after it instead of its value).
#pragma once

#include <benchmark/benchmark.h>

template <typename T>
inline void bench_use(const T& value) {
    benchmark::DoNotOptimize(value);
}
