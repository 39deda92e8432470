#include "bench_report.h"

#include <benchmark/benchmark.h>

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <ostream>
#include <streambuf>
#include <vector>

namespace {

// An output stream on a file descriptor, unbuffered.
class FdOut : public std::streambuf {
public:
    explicit FdOut(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return WriteAll(&ch, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return WriteAll(s, static_cast<size_t>(n)) ? n : 0;
    }

private:
    bool WriteAll(const char* s, size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd_, s, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            s += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int fd_;
};

// The console's report, which notes whether a benchmark ended with an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            failed_ = failed_ || run.error_occurred;
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

}  // namespace

int bench_run(int argc, char** argv, const char* name) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fflush(stdout);
    const int report_fd = dup(STDOUT_FILENO);
    if (report_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        fprintf(stderr, "%s: standard output: ", name);
        perror(nullptr);
        return 1;
    }
    FdOut report_buf(report_fd);
    std::ostream report(&report_buf);
    ErrorNotingReporter reporter(isatty(report_fd) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                        : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
