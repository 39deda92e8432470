// app's middleware start-up: the same singletons without debug records, and app's shell table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_init.h"
#include "mw_shell.h"

namespace {

// Both tests bring the middleware up through MwInit::Instance() and then look at the shell, one at
// its command table and one at the output of a command.
TEST(MwAppInit, RegistersTheReportsButNoDebugCommand) {
    testing::internal::CaptureStdout();
    ASSERT_NE(nullptr, MwInit::Instance());
    testing::internal::GetCapturedStdout();
    MwShell* shell = MwShell::Instance();
    std::vector<std::string> names;
    for (int i = 0; i < shell->GetCommandCount(); i++)
        names.push_back(shell->GetCommand(i)->_commandString);
    // Whole vectors are compared, so an extra command or a changed registration order fails too.
    const std::vector<std::string> expected = {"help", "history", "abm", "apm", "adm",
                                               "apdm", "sds",     "ii",  "mbp", "tmr"};
    EXPECT_EQ(expected, names);
}

TEST(MwAppInit, MbpReportsAppsPool) {
    MwInit::Instance();
    testing::internal::CaptureStdout();
    MwShell::InputCommandProc("mbp");
    std::string out = testing::internal::GetCapturedStdout();
    // Both numbers must read 256 with this exact spacing, so a block still held from the pool
    // could fail the test.
    EXPECT_NE(std::string::npos, out.find("  MSG_BLK_POOL    [   256 /    256]\n")) << out;
    EXPECT_NE(std::string::npos, out.find("  MDB_ALLOC_POOL  [   256 /    256]\n")) << out;
}

}  // namespace
