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

// Notes whether a benchmark ended with an error.
class ErrorNote {
public:
    void Note(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
        for (const benchmark::BenchmarkReporter::Run& run : runs)
            failed_ = failed_ || run.error_occurred;
    }
    bool Failed() const { return failed_; }

private:
    bool failed_ = false;
};

// The console's report, in columns of its counters.
class ErrorNotingConsole : public benchmark::ConsoleReporter {
public:
    ErrorNotingConsole(OutputOptions options, ErrorNote* note)
        : benchmark::ConsoleReporter(options), note_(note) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        note_->Note(runs);
        benchmark::ConsoleReporter::ReportRuns(runs);
    }

private:
    ErrorNote* note_;
};

// Another report of the library's (--benchmark_format=json or csv), passed each call.
class ErrorNotingOther : public benchmark::BenchmarkReporter {
public:
    ErrorNotingOther(benchmark::BenchmarkReporter* other, ErrorNote* note)
        : other_(other), note_(note) {}

    bool ReportContext(const Context& context) override { return other_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        note_->Note(runs);
        other_->ReportRuns(runs);
    }
    void Finalize() override { other_->Finalize(); }

private:
    benchmark::BenchmarkReporter* other_;
    ErrorNote* note_;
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
    ErrorNote note;
    // The library's choice by --benchmark_format (the library keeps it). The console's report is
    // ours, in columns (in colour at a terminal), with the run's context above it. JSON and CSV
    // are the library's, their lines alone: the context goes where the library puts it, inside
    // the JSON report or on standard error.
    benchmark::BenchmarkReporter* chosen = benchmark::CreateDefaultDisplayReporter();
    ErrorNotingConsole console(isatty(report_fd) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                      : benchmark::ConsoleReporter::OO_Tabular,
                               &note);
    ErrorNotingOther other(chosen, &note);
    benchmark::BenchmarkReporter* reporter = &console;
    if (dynamic_cast<benchmark::ConsoleReporter*>(chosen) == nullptr) {
        chosen->SetOutputStream(&report);
        reporter = &other;
    } else {
        console.SetErrorStream(&report);
    }
    reporter->SetOutputStream(&report);
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return note.Failed() ? 1 : 0;
}
