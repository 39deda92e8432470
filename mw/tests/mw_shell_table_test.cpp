/*
 * Fills the shared command table up to MW_MAX_COMMANDS and checks that one more registration is
 * refused with its own message while the count stays the same.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include "mw_shell.h"
#include "support/mw_output_capture.h"

namespace {
void noop(void*, int, char**) {}
}  // namespace

TEST(MwShellTable, HoldsAtMost120Commands) {
    MwShell* shell = MwShell::Instance();
    MwOutputCapture out;
    int added = 0;
    char name[16];
    // Starts from what the table already holds; the running number keeps the names c0, c1 and so
    // on distinct, since a repeated name is refused.
    while (shell->GetCommandCount() < MW_MAX_COMMANDS) {
        snprintf(name, sizeof(name), "c%d", added++);
        ASSERT_EQ(shell->SetCommand(nullptr, noop, 0, name, "c"), 0);
    }
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(shell->SetCommand(nullptr, noop, 0, "onemore", "c"), -1);
    EXPECT_EQ(out.Text(), "SetCommand Error 1!\n");
    EXPECT_EQ(shell->GetCommandCount(), MW_MAX_COMMANDS);
}
