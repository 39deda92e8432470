// The benchmarks' main as a child process of the test's: its report on standard output in the
// form --benchmark_format names, what the code under test prints on standard error, and its
// status 1 when a benchmark ended with an error, whatever the form.
#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_report.h"

namespace {

// Prints as the stack does, on standard output.
void BM_ReportTiny(benchmark::State& state) {
    printf("stack console line\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_ReportTiny)->Iterations(10);

void BM_ReportFault(benchmark::State& state) {
    for (auto _ : state)
        state.SkipWithError("fault found");
}
BENCHMARK(BM_ReportFault)->Iterations(1);

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

// bench_run with these flags in a child of its own: it moves the child's standard output.
Outcome run_bench(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "bench_report_test");
    std::vector<char*> argv;
    for (std::string& f : flags)
        argv.push_back(&f[0]);
    argv.push_back(nullptr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    Outcome o;
    if (out == nullptr || err == nullptr)
        return o;
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        const int rc =
            bench_run(static_cast<int>(argv.size()) - 1, argv.data(), "bench_report_test");
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        o.status = WEXITSTATUS(status);
    o.out = read_all(out);
    o.err = read_all(err);
    return o;
}

TEST(BenchReport, EachFormatOnStandardOutputTheStackOnStandardError) {
    const struct {
        const char* format;  // empty: none asked for
        const char* head;    // the report's first line begins so
        const char* row;     // and a line of it so
    } cases[] = {
        {"", "", "BM_ReportTiny/iterations:10 "},
        {"console", "", "BM_ReportTiny/iterations:10 "},
        {"json", "{", "      \"name\": \"BM_ReportTiny/iterations:10\","},
        {"csv", "name,iterations,real_time,cpu_time,", "\"BM_ReportTiny/iterations:10\",10,"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> flags = {"--benchmark_filter=BM_ReportTiny"};
        if (*c.format != '\0')
            flags.push_back(std::string("--benchmark_format=") + c.format);
        const Outcome o = run_bench(flags);
        EXPECT_EQ(0, o.status) << c.format << "\n" << o.err;
        EXPECT_EQ(0u, o.out.find(c.head)) << c.format << "\n" << o.out;
        EXPECT_NE(std::string::npos, o.out.find(std::string("\n") + c.row)) << c.format << "\n"
                                                                            << o.out;
        EXPECT_EQ(std::string::npos, o.out.find("stack console line")) << c.format;
        EXPECT_NE(std::string::npos, o.err.find("stack console line\n")) << c.format;
        // Each form is its own: the console's columns are not in the others.
        if (*c.head != '\0') {
            EXPECT_EQ(std::string::npos, o.out.find("Benchmark ")) << c.format << "\n" << o.out;
        }
    }
    // The JSON report is whole: its benchmarks' list is closed, and so is the report.
    const Outcome json = run_bench({"--benchmark_filter=BM_ReportTiny", "--benchmark_format=json"});
    EXPECT_NE(std::string::npos, json.out.find("\"benchmarks\": [")) << json.out;
    const std::string end = "\n  ]\n}\n";
    ASSERT_GT(json.out.size(), end.size()) << json.out;
    EXPECT_EQ(end, json.out.substr(json.out.size() - end.size())) << json.out;
}

TEST(BenchReport, AFaultEndsWithStatusOneInEachFormat) {
    for (const char* format : {"console", "json", "csv"}) {
        const Outcome o = run_bench(
            {"--benchmark_filter=BM_Report", std::string("--benchmark_format=") + format});
        EXPECT_EQ(1, o.status) << format << "\n" << o.out << o.err;
        EXPECT_NE(std::string::npos, o.out.find("fault found")) << format << "\n" << o.out;
    }
}

}  // namespace
