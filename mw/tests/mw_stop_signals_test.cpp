// The stop signals: each of SIGTERM, SIGINT and SIGHUP reaches the waiting thread by its name,
// and a write to a pipe nobody reads fails with EPIPE instead of ending the program.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "mw_stop_signals.h"

namespace {

std::atomic<const char*> g_stopped{nullptr};

void on_stop(const char* name) {
    g_stopped = name;
}

// Each case in a process of its own: the waiting thread takes only the first signal.
TEST(MwStopSignalsTest, EachStopSignalReachesTheWaitingThreadByName) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                mw_block_stop_signals();
                if (mw_start_stop_signal_thread(on_stop) != 0)
                    _exit(2);
                kill(getpid(), c.sig);
                for (int i = 0; i < 5000 && g_stopped.load() == nullptr; i++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const char* name = g_stopped.load();
                _exit(name != nullptr && std::string(name) == c.name ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST(MwStopSignalsTest, AWriteToAClosedPipeFailsAndEndsNothing) {
    EXPECT_EXIT(
        {
            mw_block_stop_signals();
            int fds[2];
            if (pipe(fds) != 0)
                _exit(2);
            close(fds[0]);
            const ssize_t w = write(fds[1], "x", 1);
            _exit(w < 0 && errno == EPIPE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
