/*
 * Checks that asking for the start-up singleton also brings up the debug, CRC and shell singletons
 * and registers the console commands in a fixed order. It then runs several report commands
 * through the shell and looks for their headings in captured output. Both tests work on
 * process-wide singletons, so each asks for the instance first and neither depends on the other
 * having run.
 */
#include "mw_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_crc.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "support/mw_output_capture.h"

TEST(MwInit, CreatesTheSingletonsAndRegistersTheCommandsInOrder) {
    MwInit* init = MwInit::Instance();
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(MwInit::Instance(), init);
    EXPECT_NE(MwDebug::Instance(), nullptr);
    EXPECT_NE(MwCRC::Instance(), nullptr);

    MwShell* shell = MwShell::Instance();
    std::vector<std::string> names;
    for (int i = 0; i < shell->GetCommandCount(); i++)
        names.push_back(shell->GetCommand(i)->_commandString);
    const std::vector<std::string> expected = {"help", "abm", "apm", "adm", "apdm",
                                               "sds",  "ii",  "mbp", "tmr", "debug"};
    EXPECT_EQ(names, expected);
    // Index 9 is the last of the ten names above, "debug", so a command added or moved earlier
    // breaks this check too.
    EXPECT_STREQ(shell->GetCommand(9)->_commentString, "show debug log");
    EXPECT_STREQ(shell->GetCommandStr(), "cmd> ");
    // Only block 0 is on at start.
    EXPECT_EQ(MwPrintMask::GetBlkMask(), 1u);
}

TEST(MwInit, ReportCommandsRun) {
    MwInit::Instance();
    MwOutputCapture out;
    MwShell::InputCommandProc("debug");
    EXPECT_NE(out.Text().find(" ==  MW_ERROR  ==\n"), std::string::npos);
    out.Clear();
    MwShell::InputCommandProc("tmr extra words");
    EXPECT_NE(out.Text().find("Show Timer"), std::string::npos) << out.Text();
    out.Clear();
    MwShell::InputCommandProc("mbp");
    EXPECT_NE(out.Text().find("MSG_BLK_POOL"), std::string::npos) << out.Text();
    out.Clear();
    MwShell::InputCommandProc("ii");
    EXPECT_NE(out.Text().find("Show Thread Status"), std::string::npos) << out.Text();
}
