// kesagw's PDCP task on the stand-in board: started with its console command; with no device
// attached it holds no context.
#include <gtest/gtest.h>

#include <string>

#include "kesagw_run.h"

namespace {

constexpr int kTimeoutMs = 120000;

TEST(KesagwPdcp, ConsoleShowsTheTaskWithoutDevices) {
    KesagwRun run;
    ASSERT_EQ(run.Start(), 0);
    ChildProcess& p = run.Proc();
    int seen = p.WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
    ASSERT_EQ(seen, 0) << p.Output();
    size_t from = p.Output().size();
    ASSERT_EQ(p.Write("pdcp\n"), 0);
    ASSERT_TRUE(p.WaitFor(" pdcp info\n", kTimeoutMs, from)) << p.Output();
    ASSERT_TRUE(p.WaitFor("    reorder_pdu: Size=", kTimeoutMs, from)) << p.Output();
    EXPECT_TRUE(p.WaitFor("    size=0\n", kTimeoutMs, from)) << p.Output();
    ASSERT_EQ(p.Write("quit\n"), 0);
    EXPECT_EQ(p.WaitExit(kTimeoutMs), 0) << p.Output();
}

}  // namespace
