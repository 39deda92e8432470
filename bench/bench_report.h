// The benchmarks' report on standard output, alone: what the code under test prints moves to
// standard error, so that the results are not buried in the stack's console.
#pragma once

// Runs the benchmarks that the command line names (Google Benchmark's flags) with the report on
// standard output, in the form --benchmark_format names (console, json or csv): 0, or 1 when an
// argument is not the library's, standard output cannot be moved (said on standard error with
// `name`) or a benchmark ended with an error.
int bench_run(int argc, char** argv, const char* name);
