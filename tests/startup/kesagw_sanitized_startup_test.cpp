// kesagw's start-up and a few seconds of operation as one process, for the sanitizer builds:
// the start, the mask and report commands while every thread runs, and the quit. In the
// ThreadSanitizer build a race anywhere in that run fails the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kesagw_run.h"

namespace {

// Modem initialisation over the bit-banged bus is slow under the sanitizers.
constexpr int kTimeoutMs = 240000;
// How long the stack runs on its own after start-up.
constexpr useconds_t kOperationUs = 3000000;
// Every report a command writes ends before the next prompt.
const char kPrompt[] = "GW> ";

}  // namespace

TEST(KesagwSanitizedStartup, StartsRunsTheReportsAndQuitsWithoutAFinding) {
    KesagwRun run;
    // Findings are reported and the run goes on; a finding makes the exit status 66.
    ASSERT_EQ(run.Start({}, {"TSAN_OPTIONS=halt_on_error=0 exitcode=66 report_signal_unsafe=0",
                             "UBSAN_OPTIONS=print_stacktrace=1 halt_on_error=1"}),
              0);
    ChildProcess& p = run.Proc();
    ASSERT_TRUE(p.WaitFor(kPrompt, kTimeoutMs)) << p.Output();
    // A few seconds of the running stack (the PHY loop ticks the timers) before the commands.
    usleep(kOperationUs);
    for (const char* line :
         {"apm PHY/MAC DBG 1", "abm MAC 1", "apm X X 0", "abm", "tmr", "mbp", "sds X 32"}) {
        const size_t from = p.Output().size();
        ASSERT_EQ(p.Write(std::string(line) + "\n"), 0);
        ASSERT_TRUE(p.WaitFor(kPrompt, kTimeoutMs, from)) << line << "\n" << p.Output();
    }
    EXPECT_NE(p.Output().find("===================== Show Timer ===================="),
              std::string::npos);
    EXPECT_NE(p.Output().find("  MSG_BLK_POOL    ["), std::string::npos);
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
    EXPECT_EQ(p.Output().find("ThreadSanitizer"), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("runtime error"), std::string::npos) << p.Output();
}
